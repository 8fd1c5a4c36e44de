#ifndef XMSKIT_PLATFORM_REGISTERS_H
#define XMSKIT_PLATFORM_REGISTERS_H

#include <stdint.h>

// The 16-bit registers that an interrupt or a far call reads and answers in.
struct Registers {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    uint16_t si = 0;
    uint16_t di = 0;
    uint16_t ds = 0;
    uint16_t es = 0;

    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t al() const { return static_cast<uint8_t>(ax & 0xFFu); }
    uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
    uint8_t bl() const { return static_cast<uint8_t>(bx & 0xFFu); }
    void setAh(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FFu) | (v << 8)); }
    void setAl(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00u) | v); }
    void setBh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FFu) | (v << 8)); }
    void setBl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00u) | v); }
};

#endif
