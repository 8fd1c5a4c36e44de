#include "Interrupts.h"

#include "FarCall.h"
#include "FarMemory.h"

#include <stdio.h>
#include <stdlib.h>

#include "Machine.h"
#include "faults/XmsControlChain.h"
#include "memory/EmulatedXmsDriver.h"

namespace platform {

void multiplexInterrupt(Registers& regs) {
    host::Machine& machine = host::Machine::instance();
    if (machine.interposers().multiplex) return machine.interposers().multiplex(regs);
    // No other resident program listens on 2Fh: what no device answers
    // comes back unchanged, as from an empty chain.
    machine.interrupt(host::interruptVector::multiplex, regs);
}

MultiplexAnswer multiplex(uint16_t ax) {
    Registers regs;
    regs.ax = ax;
    multiplexInterrupt(regs);
    return MultiplexAnswer{regs.ax, regs.bx, regs.es};
}

void callFar(FarPointer entry, Registers& regs) {
    host::Machine& machine = host::Machine::instance();
    machine.interposers().lastFarCallEntry = entry;
    if (machine.interposers().farCall) return machine.interposers().farCall(regs);
    if (machine.xms().installed() && entry == host::XmsDriver::entryPoint) return machine.xmsControl().call(regs);
    // A real machine would run whatever bytes lie there and most likely hang;
    // stopping with the address is kinder.
    fprintf(stderr, "emulated PC: far call to %04X:%04X, where no code lives\n", entry.segment(), entry.offset());
    fflush(stderr);
    abort();
}

FarCallAnswer farCallAt(const FarPointer& entry, uint16_t ax, uint16_t bx, uint16_t dx) {
    Registers regs;
    regs.ax = ax;
    regs.bx = bx;
    regs.dx = dx;
    callFar(entry, regs);
    return FarCallAnswer{regs.ax, regs.bx, regs.dx};
}

FarCallAnswer farCallWithRecordAt(const FarPointer& entry, uint16_t ax, const void* record, uint16_t length) {
    FarPointer at = farPointerTo(record, length);
    Registers regs;
    regs.ax = ax;
    regs.ds = at.segment();
    regs.si = at.offset();
    callFar(entry, regs);
    return FarCallAnswer{regs.ax, regs.bx, regs.dx};
}

void printerInterrupt(Registers& regs) { host::Machine::instance().interrupt(host::interruptVector::printer, regs); }

}
