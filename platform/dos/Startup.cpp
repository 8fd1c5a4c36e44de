// The start of every program: DOS enters a .COM file at offset 100h with CS,
// DS, ES and SS all the program's segment and SP near the top of it.
#include <stddef.h>
#include <stdint.h>

#include "BreakEnd.h"
#include "DosCall.h"
#include "DosHeap.h"
#include "FarCall.h"
#include "FarMemory.h"
#include "Program.h"

namespace dos {
void runExitFunctions();
}

extern "C" {
extern char __bss_start[];
extern char __bss_end[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
[[noreturn]] void dosStart(uint32_t stackTop);
}

// The compiled code is 32-bit code with size prefixes: it needs a 386. The
// first instructions therefore use the 8086's instruction set alone and find
// out whether the processor is a 386 or later from the flags register: an
// 8086 or 80186 keeps bits 12 to 15 set whatever is popped into them, and a
// 286 in real mode keeps bits 12 to 14 (NT and IOPL) clear. On anything older
// than a 386 the program says so on standard error and ends with status 3.
//
// Then, since DOS leaves the upper half of ESP undefined and the compiled code
// addresses the stack through ESP, SP is zero-extended before anything else
// runs.
asm(".section .text.dosentry,\"ax\",@progbits\n"
    ".code16\n"
    ".globl _start\n"
    "_start:\n"
    "    pushfw\n"
    "    popw %ax\n"
    "    movw %ax, %cx\n"
    "    andw $0x0FFF, %ax\n"
    "    pushw %ax\n"
    "    popfw\n"
    "    pushfw\n"
    "    popw %ax\n"
    "    andw $0xF000, %ax\n"
    "    cmpw $0xF000, %ax\n"
    "    je .Lbefore386\n"
    "    movw %cx, %ax\n"
    "    orw $0x7000, %ax\n"
    "    pushw %ax\n"
    "    popfw\n"
    "    pushfw\n"
    "    popw %ax\n"
    "    pushw %cx\n"
    "    popfw\n"
    "    testw $0x7000, %ax\n"
    "    jnz .L386\n"
    ".Lbefore386:\n"
    "    pushw %cx\n"
    "    popfw\n"
    "    movw $0x4000, %ax\n"
    "    movw $2, %bx\n"
    "    movw $.Lneeds386End - .Lneeds386, %cx\n"
    "    movw $.Lneeds386, %dx\n"
    "    int $0x21\n"
    // Standard output and error closed first, as at every end
    // (dos::terminate).
    "    movw $0x3E00, %ax\n"
    "    movw $1, %bx\n"
    "    int $0x21\n"
    "    movw $0x3E00, %ax\n"
    "    movw $2, %bx\n"
    "    int $0x21\n"
    "    movw $0x4C03, %ax\n"
    "    int $0x21\n"
    ".Lneeds386:\n"
    "    .ascii \"This program needs an 80386 or later processor.\\r\\n\"\n"
    ".Lneeds386End:\n"
    ".L386:\n"
    ".code16gcc\n"
    "    movzwl %sp, %esp\n"
    "    cld\n"
    "    pushl %esp\n"
    "    calll dosStart\n"
    ".text\n");

namespace {

// Room kept for the stack below the top of the segment; the heap ends there.
constexpr uint32_t stackReserve = 4096;

constexpr int maxArguments = 32;
char commandTail[128];
char programName[80];
char* argumentList[maxArguments + 1];

void writeRaw(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    dos::CallRegisters r = dos::dosFunction(0x4000);
    r.ebx = 2;
    r.ecx = n;
    r.edx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(text));
    dos::raise<0x21>(r);
}

// DOS 3 and later put the program's full path after the environment's last
// string (a double NUL) and a word count. That path is argv[0], as DOS gives
// it ("C:\PRNCHECK.COM"); without it argv[0] is empty.
uint8_t pspByte(uint16_t offset) { return platform::farReadByte(FarPointer(dos::dataSegment(), offset)); }

void findProgramName() {
    uint16_t environment = static_cast<uint16_t>(pspByte(0x2C) | (pspByte(0x2D) << 8));
    programName[0] = '\0';
    if (environment == 0) return;
    FarPointer at(environment, 0);
    // The environment is at most 32 KB; give up beyond that.
    uint16_t i = 0;
    for (; i < 0x8000u; ++i) {
        if (platform::farReadByte(at.plus(i)) == 0 && platform::farReadByte(at.plus(i + 1)) == 0) break;
    }
    if (i >= 0x8000u) return;
    i = static_cast<uint16_t>(i + 2);
    uint16_t count = static_cast<uint16_t>(platform::farReadByte(at.plus(i)) |
                                           (platform::farReadByte(at.plus(i + 1)) << 8));
    if (count == 0) return;
    i = static_cast<uint16_t>(i + 2);
    size_t n = 0;
    for (; n + 1 < sizeof programName; ++n) {
        char c = static_cast<char>(platform::farReadByte(at.plus(static_cast<uint16_t>(i + n))));
        if (c == '\0') break;
        programName[n] = c;
    }
    programName[n] = '\0';
}

// The command tail at offset 80h of the program segment prefix: a length
// byte, then the text, ended by CR. Words are split at blanks and tabs; DOS
// knows no quoting.
int splitCommandTail() {
    size_t length = pspByte(0x80);
    if (length > 126) length = 126;
    for (size_t i = 0; i < length; ++i) {
        char c = static_cast<char>(pspByte(static_cast<uint16_t>(0x81 + i)));
        if (c == '\r') {
            length = i;
            break;
        }
        commandTail[i] = c;
    }
    commandTail[length] = '\0';

    int argc = 0;
    argumentList[argc++] = programName;
    char* p = commandTail;
    while (argc < maxArguments) {
        while (*p == ' ' || *p == '\t') *p++ = '\0';
        if (*p == '\0') break;
        argumentList[argc++] = p;
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    }
    argumentList[argc] = nullptr;
    return argc;
}

}

extern "C" [[noreturn]] void dosStart(uint32_t stackTop) {
    for (char* p = __bss_start; p < __bss_end; ++p) *p = 0;
    // The segment that the driver calls take DS and ES back from.
    dosFarCallSave.segment = dos::dataSegment();

    uint32_t dataEnd = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__bss_end));
    if (stackTop < dataEnd + stackReserve) {
        writeRaw("Not enough memory\r\n");
        dos::terminate(255);
    }
    dos::heapSetUp(__bss_end, reinterpret_cast<void*>(static_cast<uintptr_t>(stackTop - stackReserve)));

    findProgramName();
    int argc = splitCommandTail();
    // Before any constructor: a global object may take extended memory.
    dos::catchBreaks();

    for (void (**constructor)() = __init_array_start; constructor != __init_array_end; ++constructor) {
        (*constructor)();
    }
    int status = programMain(argc, argumentList);
    dos::runExitFunctions();
    dos::terminate(static_cast<uint8_t>(status));
}
