#ifndef XMSKIT_PLATFORM_DOS_CALLREGISTERS_H
#define XMSKIT_PLATFORM_DOS_CALLREGISTERS_H

#include <stdint.h>

namespace dos {

// The registers of one interrupt call: the general ones whole (32 bits), ES,
// and the flags that come back.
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

}

#endif
