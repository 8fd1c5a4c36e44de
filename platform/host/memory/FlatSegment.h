#ifndef XMSKIT_HOST_FLATSEGMENT_H
#define XMSKIT_HOST_FLATSEGMENT_H

#include <stdint.h>

namespace host {

class AddressSpace;
class XmsDriver;

// The emulated PC's processor as far as a flat segment goes: a 386 whose
// segment limits real mode keeps, which a moment in protected mode raises to
// 4 GB (the program's FlatMemory.h). It behaves as a real PC does where a
// program can go wrong:
// - with the A20 line off, bit 20 of every address is 0: a block's bytes at
//   129800h are looked for at 029800h, and a write there lands in
//   conventional memory;
// - an access that ends past 64 KB while the limits are real mode's raises
//   the processor's general protection fault, which a real-mode program
//   cannot survive: the machine stops (a message on standard error and
//   faultStatus);
// - with v86 (v86=on) a memory manager runs DOS in virtual 8086 mode: the
//   limits cannot be raised, and the set-up is refused.
// Linear addresses reach conventional memory and the HMA (AddressSpace) and
// the driver's extended memory above 110000h, allocated or not. One that
// lands in the program's own data (a region of AddressSpace), which only a
// wrap or a wrong address can do, stops the machine too: on the host those
// bytes are the process's.
class FlatSegment {
public:
    static constexpr int faultStatus = 123;

    FlatSegment(bool v86, AddressSpace& memory, XmsDriver& xms);
    FlatSegment(const FlatSegment&) = delete;
    FlatSegment& operator=(const FlatSegment&) = delete;

    // Stops the machine: the message on standard error, then faultStatus.
    [[noreturn]] static void stop(const char* why);

    // Raises the limits; false in V86 mode, where they stay as they are.
    // The process's end is the program's: nothing lowers them again.
    bool raiseLimits();

    // count bytes from a linear address, through the gate as it stands. Bytes
    // that no memory backs read FFh and take no write.
    void read(uint32_t linear, void* out, uint32_t count);
    void write(uint32_t linear, const void* in, uint32_t count);

private:
    void checkLimit(uint32_t linear, uint32_t count) const;
    // The host bytes of count bytes from a linear address past the gate, all
    // in one kind of memory; null when they are not.
    uint8_t* bytes(uint32_t gated, uint32_t count);
    // The pieces of count bytes from a linear address, each in one place.
    template <typename Move>
    void eachPiece(uint32_t linear, uint32_t count, Move move);

    bool v86_;
    bool flat_;
    AddressSpace& memory_;
    XmsDriver& xms_;
};

}

#endif
