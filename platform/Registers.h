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
    // The upper halves of EAX, EBX, ECX and EDX, for the calls that take or
    // give 32-bit figures (the XMS 3.0 functions 88h to 8Fh). They go in as
    // given and come back as the service left them.
    uint16_t eaxHigh = 0;
    uint16_t ebxHigh = 0;
    uint16_t ecxHigh = 0;
    uint16_t edxHigh = 0;

    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t al() const { return static_cast<uint8_t>(ax & 0xFFu); }
    uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
    uint8_t bl() const { return static_cast<uint8_t>(bx & 0xFFu); }
    void setAh(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FFu) | (v << 8)); }
    void setAl(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00u) | v); }
    void setBh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FFu) | (v << 8)); }
    void setBl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00u) | v); }

    uint32_t eax() const { return wide(eaxHigh, ax); }
    uint32_t ebx() const { return wide(ebxHigh, bx); }
    uint32_t ecx() const { return wide(ecxHigh, cx); }
    uint32_t edx() const { return wide(edxHigh, dx); }
    void setEax(uint32_t v) { split(v, eaxHigh, ax); }
    void setEbx(uint32_t v) { split(v, ebxHigh, bx); }
    void setEcx(uint32_t v) { split(v, ecxHigh, cx); }
    void setEdx(uint32_t v) { split(v, edxHigh, dx); }

private:
    static uint32_t wide(uint16_t high, uint16_t low) { return (static_cast<uint32_t>(high) << 16) | low; }
    static void split(uint32_t v, uint16_t& high, uint16_t& low) {
        high = static_cast<uint16_t>(v >> 16);
        low = static_cast<uint16_t>(v & 0xFFFFu);
    }
};

#endif
