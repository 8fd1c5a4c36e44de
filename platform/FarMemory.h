#ifndef XMSKIT_PLATFORM_FARMEMORY_H
#define XMSKIT_PLATFORM_FARMEMORY_H

#include <stddef.h>
#include <stdint.h>

#include "FarPointer.h"

namespace platform {

// The far address of bytes in the program's own data (statics, heap, stack).
// length is how many bytes from data on the address names; the real machine
// needs only the address, the emulated one checks every access against it.
FarPointer farPointerTo(const void* data, uint16_t length);

// One byte at a far address, through the A20 gate as it stands.
uint8_t farReadByte(FarPointer at);
void farWriteByte(FarPointer at, uint8_t value);

}

#endif
