#ifndef XMSKIT_TESTS_DOSCONSOLE_DOSCALL_H
#define XMSKIT_TESTS_DOSCONSOLE_DOSCALL_H

#include <stdint.h>

#include "CallRegisters.h"

// The DOS runtime's interrupt calls, served by a test's own machine: the DOS
// console code compiled for the host calls dos::fakeInterrupt where the real
// machine would raise the interrupt, with the runtime's own registers.
namespace dos {

void fakeInterrupt(uint8_t vector, CallRegisters& r);

template <uint8_t Vector>
inline void raise(CallRegisters& r) {
    fakeInterrupt(Vector, r);
}

inline CallRegisters dosFunction(uint16_t ax) {
    CallRegisters r;
    r.eax = ax;
    return r;
}

[[noreturn]] void terminate(uint8_t status);

}

#endif
