#ifndef XMSKIT_PLATFORM_DOS_BIOSDATA_H
#define XMSKIT_PLATFORM_DOS_BIOSDATA_H

#include <stdint.h>

#include "FarMemory.h"

// Words of the BIOS data area, segment 0040h: the keyboard buffer's head and
// tail (the offsets of its next key and of the next free slot) and the
// bounds of the buffer itself.
namespace dos {

constexpr uint16_t keyboardHead = 0x1A;
constexpr uint16_t keyboardTail = 0x1C;
constexpr uint16_t keyboardStart = 0x80;
constexpr uint16_t keyboardEnd = 0x82;

inline uint16_t biosDataWord(uint16_t offset) {
    FarPointer at(0x0040, offset);
    return static_cast<uint16_t>(platform::farReadByte(at) | (platform::farReadByte(at.plus(1)) << 8));
}

inline void setBiosDataWord(uint16_t offset, uint16_t value) {
    FarPointer at(0x0040, offset);
    platform::farWriteByte(at, static_cast<uint8_t>(value));
    platform::farWriteByte(at.plus(1), static_cast<uint8_t>(value >> 8));
}

}

#endif
