#include "FarMemory.h"

#include "DosCall.h"

namespace platform {

// Everything of the program is in its one segment, so a near address is the
// offset of a far one in DS.
FarPointer farPointerTo(const void* data, uint16_t) {
    return FarPointer(dos::dataSegment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(data)));
}

// FS is free in the compiled code, so it carries the foreign segment.
uint8_t farReadByte(FarPointer at) {
    uint8_t value;
    uint32_t offset = at.offset();
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(static_cast<uint32_t>(at.segment())), "r"(offset)
                 : "memory");
    return value;
}

void farWriteByte(FarPointer at, uint8_t value) {
    uint32_t offset = at.offset();
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
                 :
                 : "r"(static_cast<uint32_t>(at.segment())), "r"(offset), "q"(value)
                 : "memory");
}

}
