#ifndef XMSKIT_PLATFORM_DOS_DOSCALL_H
#define XMSKIT_PLATFORM_DOS_DOSCALL_H

#include <stdint.h>

#include "CallRegisters.h"

// Interrupt calls of the real machine, for the platform layer itself. The
// general registers go in and come back whole (32 bits); ES goes in and comes
// back through the struct (an ES of 0 going in stands for our own segment);
// DS stays ours, since every caller's data lives in the one segment.
namespace dos {

// ES and the flags cross the call through these, since the general registers
// are all taken by the call itself.
extern "C" uint16_t dosCallEs;
extern "C" uint16_t dosCallFlags;

uint16_t dataSegment();

// The compiled code relies on ES = DS, so ES is put back after the call; EBP
// is saved around it because a service may use it.
template <uint8_t Vector>
inline void raise(CallRegisters& r) {
    dosCallEs = r.es == 0 ? dataSegment() : r.es;
    asm volatile(
        "pushl %%ebp\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw dosCallEs, %%es\n\t"
        "int %[vector]\n\t"
        "pushfw\n\t"
        "popw %%cs:dosCallFlags\n\t"
        "movw %%es, %%cs:dosCallEs\n\t"
        "popw %%es\n\t"
        "popw %%ds\n\t"
        "popl %%ebp"
        : "+a"(r.eax), "+b"(r.ebx), "+c"(r.ecx), "+d"(r.edx), "+S"(r.esi), "+D"(r.edi)
        : [vector] "i"(Vector)
        : "memory", "cc");
    r.es = dosCallEs;
    r.flags = dosCallFlags;
}

inline CallRegisters dosFunction(uint16_t ax) {
    CallRegisters r;
    r.eax = ax;
    return r;
}

// An interrupt vector, as segment:offset (the segment in the high word):
// read with function 35h, set with function 25h.
uint32_t interruptVector(uint8_t vector);
void setInterruptVector(uint8_t vector, uint32_t handler);

// Closes handles 1 and 2 (function 3Eh), as every end of a program does
// before 4Ch.
void closeStandardStreams();

// Ends the process with the status in AL (function 4Ch), standard output and
// error closed first. Every end of a compiled program comes through here.
[[noreturn]] void terminate(uint8_t status);

}

#endif
