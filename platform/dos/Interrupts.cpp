#include "Interrupts.h"

#include "BreakEnd.h"
#include "DosCall.h"
#include "FarCall.h"
#include "FlatEnd.h"

extern "C" {
uint16_t dosCallEs;
uint16_t dosCallFlags;
}

DosFarCallSave dosFarCallSave;

namespace {

dos::CallRegisters load(const Registers& regs) {
    dos::CallRegisters r;
    r.eax = regs.eax();
    r.ebx = regs.ebx();
    r.ecx = regs.ecx();
    r.edx = regs.edx();
    r.esi = regs.si;
    r.edi = regs.di;
    r.es = regs.es;
    return r;
}

void store(const dos::CallRegisters& r, Registers& regs) {
    regs.setEax(r.eax);
    regs.setEbx(r.ebx);
    regs.setEcx(r.ecx);
    regs.setEdx(r.edx);
    regs.si = static_cast<uint16_t>(r.esi);
    regs.di = static_cast<uint16_t>(r.edi);
    regs.ds = dos::dataSegment();
    regs.es = r.es;
}

}

// The control function is reached with a 16-bit far call through a 16:16
// pointer in memory, and returns with a 16-bit far return.
extern "C" uint32_t callFarTarget;
uint32_t callFarTarget;

namespace dos {

uint16_t dataSegment() {
    uint16_t ds;
    asm volatile("movw %%ds, %0" : "=r"(ds));
    return ds;
}

uint32_t interruptVector(uint8_t vector) {
    CallRegisters r = dosFunction(static_cast<uint16_t>(0x3500u | vector));
    raise<0x21>(r);
    return (static_cast<uint32_t>(r.es) << 16) | static_cast<uint16_t>(r.ebx);
}

// Function 25h takes the handler as DS:DX, and DS is ours everywhere else.
void setInterruptVector(uint8_t vector, uint32_t handler) {
    uint32_t eax = 0x2500u | vector;
    uint32_t edx = handler & 0xFFFFu;
    asm volatile(
        "pushw %%ds\n\t"
        "movw %w[segment], %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds"
        : "+a"(eax), "+d"(edx)
        : [segment] "r"(handler >> 16)
        : "memory", "cc");
}

// Standard output and error are closed (function 3Eh) before 4Ch, so that
// DOS's own end of the program finds no open file on handles 1 and 2.
// DOSBox-X, as built for web pages (the suite's second machine), can crash
// when it pauses inside that last close of a file that the program wrote to
// (a redirected standard output, PROG > FILE, or a standard error that the
// parent made a file), and loses the whole machine; a close by the program
// itself before 4Ch never crashed it. Everything written is in the file by
// then: nothing of ours buffers it.
void closeStandardStreams() {
    for (uint32_t handle = 1; handle <= 2; ++handle) {
        CallRegisters r = dosFunction(0x3E00);
        r.ebx = handle;
        raise<0x21>(r);
    }
}

void (*endFlatMemory)() = nullptr;

void terminate(uint8_t status) {
    if (endFlatMemory != nullptr) endFlatMemory();
    // DOS would leave INT 1Bh pointing into memory that is no longer ours.
    releaseCtrlBreak();
    closeStandardStreams();
    asm volatile("int $0x21" : : "a"(0x4C00u | status) : "memory");
    __builtin_unreachable();
}

}

namespace platform {

void multiplexInterrupt(Registers& regs) {
    dos::CallRegisters r = load(regs);
    dos::raise<0x2F>(r);
    store(r, regs);
}

// The handler gets ES our own segment, like every interrupt call of ours; EBP,
// DS and ES come back as the driver calls take them back (FarCall.h).
MultiplexAnswer multiplex(uint16_t ax) {
    uint32_t eax = ax, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
    asm volatile(
        "movl %%ebp, dosFarCallSave\n\t"
        "int $0x2F\n\t"
        "movw %%es, %%cx\n\t"
        "ldsl %%cs:dosFarCallSave, %%ebp\n\t"
        "lesl dosFarCallSave, %%edx"
        : "+a"(eax), "+b"(ebx), "+c"(ecx), "+d"(edx), "+S"(esi), "+D"(edi)
        :
        : "memory", "cc");
    return MultiplexAnswer{static_cast<uint16_t>(eax), static_cast<uint16_t>(ebx), static_cast<uint16_t>(ecx)};
}

void printerInterrupt(Registers& regs) {
    dos::CallRegisters r = load(regs);
    dos::raise<0x17>(r);
    store(r, regs);
}

// The driver gets AX, BX, CX, DX, SI and DI as given, with DS and ES our own
// segment (a move record is a near address in it). It may change any of the
// general registers and ES; all of them come back in regs, ES among them, and
// ES and EBP are put back for the compiled code.
void callFar(FarPointer entry, Registers& regs) {
    callFarTarget = entry.packed();
    dos::CallRegisters r = load(regs);
    asm volatile(
        "pushl %%ebp\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "lcallw *%%cs:callFarTarget\n\t"
        "movw %%es, %%cs:dosCallEs\n\t"
        "popw %%es\n\t"
        "popw %%ds\n\t"
        "popl %%ebp"
        : "+a"(r.eax), "+b"(r.ebx), "+c"(r.ecx), "+d"(r.edx), "+S"(r.esi), "+D"(r.edi)
        :
        : "memory", "cc");
    r.es = dosCallEs;
    store(r, regs);
}

}
