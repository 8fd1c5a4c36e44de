/*
 * Moves bytes between the program's far addresses and linear addresses, using the machine's flat
 * segment for the linear side. Block copies go through a temporary buffer, so overlapping ranges
 * copy correctly. Single values go straight between the caller's variable and the segment.
 */
#include "FlatMemory.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "Machine.h"
#include "memory/AddressSpace.h"
#include "memory/FlatSegment.h"

namespace platform {

namespace {

host::FlatSegment& segment() { return host::Machine::instance().flatSegment(); }

// The conventional side of a copy: the program's data or the emulated
// memory, through the A20 gate, which the caller holds on.
uint8_t* conventional(FarPointer at, uint16_t count) {
    host::AddressSpace& memory = host::Machine::instance().memory();
    // FFFF:0010 is linear 100000h with the gate on, but wraps to 0 with it off.
    uint8_t* bytes = memory.resolve(memory.gatedLinear(at), count);
    // A null result is accepted for zero bytes, since there is nothing to reach.
    if (bytes == nullptr && count != 0) {
        char why[120];
        snprintf(why, sizeof why, "%u bytes at %04X:%04X are not the program's or the machine's", count,
                 at.segment(), at.offset());
        host::FlatSegment::stop(why);
    }
    return bytes;
}

}

int flatMemoryReady() { return segment().raiseLimits() ? 1 : 0; }

void flatRead(FarPointer to, LinearAddress from, uint16_t count) {
    std::vector<uint8_t> bytes(count);
    segment().read(from.value(), bytes.data(), count);
    if (count != 0) memcpy(conventional(to, count), bytes.data(), count);
}

void flatWrite(LinearAddress to, FarPointer from, uint16_t count) {
    std::vector<uint8_t> bytes(count);
    // The source is resolved and copied out before the flat segment is written.
    if (count != 0) memcpy(bytes.data(), conventional(from, count), count);
    segment().write(to.value(), bytes.data(), count);
}

void flatLoadBytes(LinearAddress at, void* value, unsigned count) { segment().read(at.value(), value, count); }

void flatStoreBytes(LinearAddress at, const void* value, unsigned count) {
    segment().write(at.value(), value, count);
}

}
