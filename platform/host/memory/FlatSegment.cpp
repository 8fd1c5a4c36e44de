#include "FlatSegment.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "AddressSpace.h"
#include "EmulatedXmsDriver.h"

namespace host {

namespace {

constexpr uint32_t a20Bit = 0x100000;
constexpr uint32_t realModeLimit = 0xFFFF;

// With the gate shut an address loses bit 20, so a run of bytes is split
// where bit 20 would carry: each piece lands in one place. each(gated, done,
// piece) is handed a piece's address past the gate, how many bytes came
// before it, and its length.
template <class Each>
void gatedPieces(bool a20, uint32_t linear, uint32_t count, Each each) {
    for (uint32_t done = 0; done < count;) {
        uint32_t piece = a20Bit - (linear & (a20Bit - 1));
        if (piece > count - done) piece = count - done;
        each(a20 ? linear : linear & ~a20Bit, done, piece);
        linear += piece;
        done += piece;
    }
}

}

FlatSegment::FlatSegment(bool v86, AddressSpace& memory, XmsDriver& xms)
    : v86_(v86), flat_(false), memory_(memory), xms_(xms) {}

bool FlatSegment::raiseLimits() {
    if (v86_) return false;
    flat_ = true;
    return true;
}

void FlatSegment::stop(const char* why) {
    fprintf(stderr, "The emulated PC stopped: %s\n", why);
    fflush(stderr);
    _Exit(faultStatus);
}

void FlatSegment::checkLimit(uint32_t linear, uint32_t count) const {
    if (flat_ || count == 0) return;
    uint64_t last = static_cast<uint64_t>(linear) + count - 1;
    if (last <= realModeLimit) return;
    char why[160];
    snprintf(why, sizeof why,
             "general protection fault (exception 0Dh): %u bytes at %08Xh through a segment with a 64 KB limit%s",
             count, linear, v86_ ? " (in V86 mode)" : "");
    stop(why);
}

uint8_t* FlatSegment::bytes(uint32_t gated, uint32_t count) {
    if (gated >= AddressSpace::memoryEnd) return xms_.extendedMemory(gated, count);
    uint8_t* low = memory_.lowMemory(gated, count);
    if (low != nullptr || gated + count > AddressSpace::memoryEnd) return low;
    // The program's own data lies there, in host memory that the address
    // does not name any more than a real machine's would: a real PC corrupts
    // it silently, the emulated one says so.
    char why[160];
    snprintf(why, sizeof why, "%u bytes through the flat segment at %08Xh reach the program's own data%s", count,
             gated, memory_.a20Enabled() ? "" : " (the A20 line is off)");
    stop(why);
}

// A read of conventional memory harms nothing on a real PC (a driver checker
// reads there on purpose): where the program's data lies, the emulated
// memory beneath it is read.
const uint8_t* FlatSegment::bytesToRead(uint32_t gated, uint32_t count) {
    if (gated >= AddressSpace::memoryEnd) return xms_.extendedMemory(gated, count);
    return memory_.lowMemoryBeneath(gated, count);
}

void FlatSegment::read(uint32_t linear, void* out, uint32_t count) {
    checkLimit(linear, count);
    uint8_t* to = static_cast<uint8_t*>(out);
    gatedPieces(memory_.a20Enabled(), linear, count, [&](uint32_t gated, uint32_t done, uint32_t piece) {
        const uint8_t* from = bytesToRead(gated, piece);
        if (from != nullptr) {
            memcpy(to + done, from, piece);
        } else {
            // Across the end of one kind of memory, or where none is.
            for (uint32_t i = 0; i < piece; ++i) {
                const uint8_t* byte = bytesToRead(gated + i, 1);
                to[done + i] = byte != nullptr ? *byte : 0xFF;
            }
        }
    });
}

void FlatSegment::write(uint32_t linear, const void* in, uint32_t count) {
    checkLimit(linear, count);
    const uint8_t* from = static_cast<const uint8_t*>(in);
    gatedPieces(memory_.a20Enabled(), linear, count, [&](uint32_t gated, uint32_t done, uint32_t piece) {
        uint8_t* to = bytes(gated, piece);
        if (to != nullptr) {
            memmove(to, from + done, piece);
        } else {
            for (uint32_t i = 0; i < piece; ++i) {
                uint8_t* byte = bytes(gated + i, 1);
                if (byte != nullptr) *byte = from[done + i];
            }
        }
    });
}

}
