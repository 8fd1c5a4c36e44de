#ifndef XMSKIT_PLATFORM_LINEARADDRESS_H
#define XMSKIT_PLATFORM_LINEARADDRESS_H

#include <stdint.h>

// A 32-bit physical address of the machine's memory, as a lock of an
// extended memory block gives it: no segment, reached only through a flat
// segment (FlatMemory.h) or the driver.
class LinearAddress {
public:
    constexpr LinearAddress() : value_(0) {}
    constexpr explicit LinearAddress(uint32_t value) : value_(value) {}

    constexpr uint32_t value() const { return value_; }
    constexpr bool isNull() const { return value_ == 0; }
    constexpr LinearAddress plus(uint32_t n) const { return LinearAddress(value_ + n); }

    constexpr bool operator==(const LinearAddress& other) const { return value_ == other.value_; }
    constexpr bool operator!=(const LinearAddress& other) const { return !(*this == other); }

private:
    uint32_t value_;
};

#endif
