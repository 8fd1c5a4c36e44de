#ifndef XMSKIT_TESTS_DOSCONSOLE_DOSCALL_H
#define XMSKIT_TESTS_DOSCONSOLE_DOSCALL_H

#include <stdint.h>

// The DOS runtime's interrupt calls, served by a test's own machine: the DOS
// console code compiled for the host calls dos::fakeInterrupt where the real
// machine would raise the interrupt. The registers are those of
// platform/dos/DosCall.h.
namespace dos {

struct CallRegisters {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
    uint32_t esi = 0;
    uint32_t edi = 0;
    uint16_t es = 0;
    uint16_t flags = 0;

    bool carry() const { return (flags & 0x0001u) != 0; }
    bool zero() const { return (flags & 0x0040u) != 0; }
    uint16_t ax() const { return static_cast<uint16_t>(eax); }
    uint8_t al() const { return static_cast<uint8_t>(eax); }
    uint8_t ah() const { return static_cast<uint8_t>(eax >> 8); }
};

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
