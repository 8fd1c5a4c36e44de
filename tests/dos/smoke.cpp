// SMOKE.COM: shows what the start-up code and the runtime give a program:
// the arguments, global construction and destruction around the entry
// function, the free store and its exhaustion, text and printer streams and
// the exit status.
#include <stddef.h>
#include <stdint.h>

#include <string.h>

#include "ConsoleStream.h"
#include "DosCall.h"
#include "FarMemory.h"
#include "Heap.h"
#include "Interrupts.h"
#include "Program.h"
#include "XMSCodes.h"

namespace {

struct Announcer {
    const char* name;
    explicit Announcer(const char* n) : name(n) { consoleOut << "construct " << name << "\n"; }
    ~Announcer() { consoleOut << "destroy " << name << "\n"; }
};

Announcer first("first");
Announcer second("second");
int zeroed[64];

}

// Standard input's bytes up to a line feed or its end (shown as "end").
void showLine() {
    consoleOut << "line";
    for (int i = 0; i < 16; ++i) {
        int c = platform::readInput();
        if (c < 0) {
            consoleOut << " end";
            break;
        }
        consoleOut << " " << c;
        if (c == '\n') break;
    }
    consoleOut << "\n";
}

// "SMOKE keys": the keyboard, standard input (typed lines, edited with
// Backspace) and the printer service.
int keyboardAndPrinter(char** argv) {
    consoleOut << "name " << argv[0] << "\n";
    consoleOut << "waiting " << (platform::keyWaiting() ? 1 : 0) << "\n";
    int k1 = platform::readKey();
    int k2 = platform::readKey();
    int k3 = platform::readKey();
    consoleOut << "keys " << k1 << " " << k2 << " " << k3 << "\n";
    // An extended key of the cursor block comes as E0h and its scan code.
    int g1 = platform::readKey();
    int g2 = platform::readKey();
    consoleOut << "grey " << g1 << " " << g2 << "\n";
    // Half of an extended key is read; the flush must drop the other half.
    consoleOut << "half " << platform::readKey() << "\n";
    consoleOut << "echoed " << platform::flushAndReadEchoed() << "\n";
    showLine();
    showLine();
    long value = 0;
    consoleIn >> value;
    consoleOut << "typed " << value << "\n";
    // A program that polls for a key gets the one typed while it waits.
    while (!platform::keyWaiting()) {
    }
    consoleOut << "polled " << platform::readKey() << "\n";
    for (unsigned port = 0; port < 2; ++port) {
        Registers regs;
        regs.ax = 0x0200;
        regs.dx = static_cast<uint16_t>(port);
        platform::printerInterrupt(regs);
        consoleOut << "printer " << port << " " << hexByte(regs.ah()) << "\n";
    }
    return 7;
}

// "SMOKE xms": the multiplex interrupt, the far call of the XMS driver and
// far bytes at FFFF:0010, which reach the HMA only while A20 is on and wrap
// to 0000:0000 while it is off.
int driverAndHighMemory() {
    Registers regs;
    regs.ax = xmsMultiplex::installationCheck;
    platform::multiplexInterrupt(regs);
    consoleOut << "installed " << hexByte(regs.al()) << "\n";
    if (regs.al() != xmsMultiplex::installed) return 1;
    regs = Registers();
    regs.ax = xmsMultiplex::controlFunction;
    platform::multiplexInterrupt(regs);
    FarPointer entry(regs.es, regs.bx);
    consoleOut << "entry " << (entry.isNull() ? "null" : "set") << "\n";

    regs = Registers();
    regs.ax = xmsFunction::queryFree << 8;
    platform::callFar(entry, regs);
    consoleOut << "free " << regs.ax << " " << regs.dx << "\n";

    FarPointer high(0xFFFF, 0x0010);
    FarPointer low(0x0000, 0x0000);
    static const uint16_t enableThenDisable[] = {xmsFunction::globalEnableA20 << 8, xmsFunction::globalDisableA20 << 8};
    for (uint16_t function : enableThenDisable) {
        regs = Registers();
        regs.ax = function;
        platform::callFar(entry, regs);
        regs = Registers();
        regs.ax = xmsFunction::queryA20 << 8;
        platform::callFar(entry, regs);
        unsigned on = regs.ax;
        uint8_t saved = platform::farReadByte(low);
        platform::farWriteByte(high, static_cast<uint8_t>(saved ^ 0x5A));
        bool wrapped = platform::farReadByte(low) != saved;
        platform::farWriteByte(low, saved);
        consoleOut << "a20 " << on << (wrapped ? " wraps\n" : " reaches the HMA\n");
    }
    return 0;
}

// "SMOKE busy": DOS calls that read no key (function 19h, the current
// drive), one after another for six timer ticks. A DOS with BREAK=ON asks
// the keyboard service at each of them whether Ctrl-C is waiting; no one
// waits for a key.
int busyWithDos() {
    FarPointer ticks(0x0040, 0x006C);
    uint8_t start = platform::farReadByte(ticks);
    unsigned long calls = 0;
    while (static_cast<uint8_t>(platform::farReadByte(ticks) - start) < 6) {
        dos::CallRegisters r = dos::dosFunction(0x1900);
        dos::raise<0x21>(r);
        ++calls;
    }
    consoleOut << (calls > 0 ? "busy 6 ticks\n" : "no call\n");
    return 0;
}

// "SMOKE input": a key wait, then standard input read to its end before
// anything is written, so that a break typed at the key meets the program in
// a read of its input, not in a write.
int keyThenInput() {
    platform::readKey();
    unsigned long bytes = 0;
    while (platform::readInput() >= 0) ++bytes;
    consoleOut << "input " << bytes << " bytes\n";
    return 0;
}

// One text whose line ends fall on the last byte of the console's write
// buffer and just past it, where CR LF must be split across two writes.
void writeAcrossTheBuffer() {
    static char text[126 + 1 + 127 + 1 + 1];
    size_t n = 0;
    for (int i = 0; i < 126; ++i) text[n++] = 'a';
    text[n++] = '\n';
    for (int i = 0; i < 127; ++i) text[n++] = 'b';
    text[n++] = '\n';
    text[n++] = 'c';
    platform::writeText(platform::Stream::Output, text, n);
    consoleOut << "\n";
}

// The runtime's memory routines, called through pointers so that the
// compiler cannot put its own code in their place.
void* (*volatile copyBytes)(void*, const void*, size_t) = memcpy;
void* (*volatile moveBytes)(void*, const void*, size_t) = memmove;
void* (*volatile fillBytes)(void*, int, size_t) = memset;
int (*volatile compareBytes)(const void*, const void*, size_t) = memcmp;
size_t (*volatile textLength)(const char*) = strlen;

void memoryRoutines() {
    char up[11] = "0123456789";
    char down[11] = "0123456789";
    moveBytes(up + 2, up, 6);    // overlapping, to a higher address: backward
    moveBytes(down, down + 2, 6);  // overlapping, to a lower address: forward
    consoleOut << "memmove " << up << " " << down << "\n";
    char copied[11] = "..........";
    copyBytes(copied + 1, "abcd", 4);
    fillBytes(copied + 6, 'x', 3);
    consoleOut << "memcpy memset " << copied << " strlen " << static_cast<unsigned>(textLength(copied)) << " "
               << static_cast<unsigned>(textLength("")) << "\n";
    auto sign = [](int v) { return v < 0 ? "-" : v > 0 ? "+" : "0"; };
    consoleOut << "memcmp " << sign(compareBytes("abc", "abd", 3)) << sign(compareBytes("abd", "abc", 3))
               << sign(compareBytes("ab\x80", "ab\x01", 3)) << sign(compareBytes("abc", "abd", 2)) << "\n";
}

int programMain(int argc, char** argv) {
    if (argc == 2 && argv[1][0] == 'k') return keyboardAndPrinter(argv);
    if (argc == 2 && argv[1][0] == 'b') return busyWithDos();
    if (argc == 2 && argv[1][0] == 'x') return driverAndHighMemory();
    if (argc == 2 && argv[1][0] == 'i') return keyThenInput();
    consoleOut << "main argc=" << argc << "\n";
    for (int i = 1; i < argc; ++i) consoleOut << "argv[" << i << "]=<" << argv[i] << ">\n";

    bool clean = true;
    for (int v : zeroed) clean = clean && v == 0;
    consoleOut << (clean ? "bss clear\n" : "bss dirty\n");

    // The free store hands out distinct blocks, gives null when it is spent,
    // and takes blocks back for reuse.
    void* a = platform::heapAllocate(1000);
    void* b = platform::heapAllocate(1000);
    consoleOut << ((a != nullptr && b != nullptr && a != b) ? "heap two blocks\n" : "heap broken\n");
    consoleOut << (platform::heapAllocate(0xFFFF) == nullptr ? "heap refuses 65535\n" : "heap gave 65535\n");
    unsigned long total = 0;
    void* chain = nullptr;
    for (;;) {
        void** block = static_cast<void**>(platform::heapAllocate(512));
        if (block == nullptr) break;
        *block = chain;
        chain = block;
        total += 512;
    }
    consoleOut << (total > 20000 ? "heap exhausted to null\n" : "heap too small\n");
    while (chain != nullptr) {
        void* next = *static_cast<void**>(chain);
        platform::heapRelease(chain);
        chain = next;
    }
    platform::heapRelease(a);
    platform::heapRelease(b);
    platform::heapRelease(b);  // a second release is ignored
    void* big = platform::heapAllocate(static_cast<size_t>(total));
    consoleOut << (big != nullptr ? "heap merged again\n" : "heap fragmented\n");
    platform::heapRelease(big);

    // Far access reaches another segment: the word at 0040:0013 is the
    // conventional memory size in KB.
    unsigned kb = platform::farReadByte(FarPointer(0x0040, 0x0013)) |
                  (platform::farReadByte(FarPointer(0x0040, 0x0014)) << 8);
    consoleOut << "base memory " << kb << "\n";
    consoleOut << "line one\nline two\n";
    consoleOut << "printer " << platform::writePrinter("x\r\n", 3) << "\n";
    // The printer stream takes control bytes as they stand: raw mode (bit 5
    // of its device information).
    dos::CallRegisters r = dos::dosFunction(0x4400);
    r.ebx = 4;
    dos::raise<0x21>(r);
    consoleOut << "printer raw " << ((r.edx & 0x20u) != 0 ? 1 : 0) << "\n";
    writeAcrossTheBuffer();
    memoryRoutines();
    return argc + 40;
}
