#ifndef XMSKIT_PLATFORM_FARPOINTER_H
#define XMSKIT_PLATFORM_FARPOINTER_H

#include <stdint.h>

// A real-mode segment:offset address. Packed, it is the 32-bit far address
// with the offset in the low word and the segment in the high word, which is
// how the XMS move record and the driver's entry point carry it. In memory it
// is laid out the same way, offset first, so that a far call can go through
// the object itself.
class FarPointer {
public:
    constexpr FarPointer() : offset_(0), segment_(0) {}
    constexpr explicit FarPointer(uint16_t segment, uint16_t offset)
        : offset_(offset), segment_(segment) {}

    static constexpr FarPointer fromPacked(uint32_t packed) {
        return FarPointer(static_cast<uint16_t>(packed >> 16), static_cast<uint16_t>(packed & 0xFFFFu));
    }

    constexpr uint16_t segment() const { return segment_; }
    constexpr uint16_t offset() const { return offset_; }
    constexpr uint32_t packed() const { return (static_cast<uint32_t>(segment_) << 16) | offset_; }
    constexpr bool isNull() const { return segment_ == 0 && offset_ == 0; }

    // Segment x 16 + offset, before any A20 wrap: FFFF:FFFF gives 10FFEFh.
    constexpr uint32_t linear() const { return (static_cast<uint32_t>(segment_) << 4) + offset_; }

    // The same segment, the offset moved on by n (wrapping inside the segment,
    // as real-mode offsets do).
    constexpr FarPointer plus(uint16_t n) const {
        return FarPointer(segment_, static_cast<uint16_t>(offset_ + n));
    }

    constexpr bool operator==(const FarPointer& other) const {
        return segment_ == other.segment_ && offset_ == other.offset_;
    }
    constexpr bool operator!=(const FarPointer& other) const { return !(*this == other); }

private:
    uint16_t offset_;
    uint16_t segment_;
};

#endif
