#include "FlatMemory.h"

#include <vector>

#include "Machine.h"
#include "memory/FlatSegment.h"

namespace platform {

namespace {

host::FlatSegment& segment() { return host::Machine::instance().flatSegment(); }

}

int flatMemoryReady() { return segment().raiseLimits() ? 1 : 0; }

void flatRead(FarPointer to, LinearAddress from, uint16_t count) {
    std::vector<uint8_t> bytes(count);
    segment().read(from.value(), bytes.data(), count);
    segment().write(to.linear(), bytes.data(), count);
}

void flatWrite(LinearAddress to, FarPointer from, uint16_t count) {
    std::vector<uint8_t> bytes(count);
    segment().read(from.linear(), bytes.data(), count);
    segment().write(to.value(), bytes.data(), count);
}

void flatLoadBytes(LinearAddress at, void* value, unsigned count) { segment().read(at.value(), value, count); }

void flatStoreBytes(LinearAddress at, const void* value, unsigned count) {
    segment().write(at.value(), value, count);
}

}
