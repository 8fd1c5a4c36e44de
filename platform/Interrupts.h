#ifndef XMSKIT_PLATFORM_INTERRUPTS_H
#define XMSKIT_PLATFORM_INTERRUPTS_H

#include "FarPointer.h"
#include "Registers.h"

// The machine's services that are reached through registers. Each call loads
// the registers it is given, runs the service and writes back what the service
// left in them.
namespace platform {

// DOS multiplex interrupt 2Fh.
void multiplexInterrupt(Registers& regs);

// What a multiplex handler answers in: AX, BX and ES as it left them.
struct MultiplexAnswer {
    uint16_t ax;
    uint16_t bx;
    uint16_t es;
};

// Interrupt 2Fh with AX as given and the other general registers 0: the
// same call as multiplexInterrupt, for a caller that reads no more than AX,
// BX and ES.
MultiplexAnswer multiplex(uint16_t ax);

// A far call to a driver's control function (the XMS entry point). DS:SI is
// passed as given in regs; on the real machine DS is the program's own data
// segment, so callers pass a near address as SI with DS from farPointerTo.
void callFar(FarPointer entry, Registers& regs);

// What a driver's control function answers in: AX, BX and DX as it left
// them. The far calls that load only these registers (FarCall.h, one for
// each machine) hand it back.
struct FarCallAnswer {
    uint16_t ax;
    uint16_t bx;
    uint16_t dx;
};

// BIOS printer service, interrupt 17h: AH command, AL character, DX port.
void printerInterrupt(Registers& regs);

}

#endif
