#ifndef XMSKIT_PLATFORM_XMSMOVE_H
#define XMSKIT_PLATFORM_XMSMOVE_H

#include <stdint.h>

// The record that the driver's move function reads: 16 bytes, little-endian,
// no gaps. The one layout of it for both ends: the library writes it, the
// emulated PC's driver reads it. With handle 0 an offset field holds a real-mode far address, the
// offset in its low word and the segment in its high word.
struct __attribute__((packed)) XMSMove {
    uint32_t Length;
    uint16_t SourceHandle;
    uint32_t SourceOffset;
    uint16_t DestHandle;
    uint32_t DestOffset;
};

static_assert(sizeof(XMSMove) == 16, "the driver reads a 16-byte move record");

#endif
