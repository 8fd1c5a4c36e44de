/*
 * Passes each far-memory call to the address space of the current machine, making that machine
 * first if none exists yet.
 */
#include "FarMemory.h"

#include "memory/AddressSpace.h"
#include "Machine.h"

namespace platform {

FarPointer farPointerTo(const void* data, uint16_t length) {
    return host::Machine::instance().memory().map(data, length);
}

uint8_t farReadByte(FarPointer at) { return host::Machine::instance().memory().read(at); }

void farWriteByte(FarPointer at, uint8_t value) { host::Machine::instance().memory().write(at, value); }

}
