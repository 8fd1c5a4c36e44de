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

// A far call to a driver's control function (the XMS entry point). DS:SI is
// passed as given in regs; on the real machine DS is the program's own data
// segment, so callers pass a near address as SI with DS from farPointerTo.
void callFar(FarPointer entry, Registers& regs);

// BIOS printer service, interrupt 17h: AH command, AL character, DX port.
void printerInterrupt(Registers& regs);

}

#endif
