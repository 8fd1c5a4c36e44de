#ifndef XMSKIT_PLATFORM_FARPOINTER_H
#define XMSKIT_PLATFORM_FARPOINTER_H

#include <stdint.h>

// A real-mode segment:offset address. Packed, it is the 32-bit far address
// with the offset in the low word and the segment in the high word, which is
// how the XMS move record and the driver's entry point carry it. The object
// holds it packed, so in memory it is laid out the same way, offset first,
// and a far call can go through the object itself.
class FarPointer {
public:
    constexpr FarPointer() : packed_(0) {}
    constexpr explicit FarPointer(uint16_t segment, uint16_t offset)
        : packed_((static_cast<uint32_t>(segment) << 16) | offset) {}

    static constexpr FarPointer fromPacked(uint32_t packed) {
        FarPointer at;
        at.packed_ = packed;
        return at;
    }

    constexpr uint16_t segment() const { return static_cast<uint16_t>(packed_ >> 16); }
    constexpr uint16_t offset() const { return static_cast<uint16_t>(packed_ & 0xFFFFu); }
    constexpr uint32_t packed() const { return packed_; }
    constexpr bool isNull() const { return packed_ == 0; }

    // Segment x 16 + offset, before any A20 wrap: FFFF:FFFF gives 10FFEFh.
    constexpr uint32_t linear() const { return (static_cast<uint32_t>(segment()) << 4) + offset(); }

    // The same segment, the offset moved on by n (wrapping inside the segment,
    // as real-mode offsets do).
    constexpr FarPointer plus(uint16_t n) const {
        return FarPointer(segment(), static_cast<uint16_t>(offset() + n));
    }

    constexpr bool operator==(const FarPointer& other) const { return packed_ == other.packed_; }
    constexpr bool operator!=(const FarPointer& other) const { return !(*this == other); }

private:
    // Offset in the low word, segment in the high word.
    uint32_t packed_;
};

#endif
