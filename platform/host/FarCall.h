#ifndef XMSKIT_PLATFORM_HOST_FARCALL_H
#define XMSKIT_PLATFORM_HOST_FARCALL_H

#include <stdint.h>

#include "../FarPointer.h"
#include "../Interrupts.h"

// The far calls of a driver's control function that load only the registers
// a call needs. On the emulated PC each is one callFar with those registers
// loaded and every other one 0, so that the machine and the tests' far-call
// handlers see the call as before.
namespace platform {

FarCallAnswer farCallAt(const FarPointer& entry, uint16_t ax, uint16_t bx, uint16_t dx);
FarCallAnswer farCallWithRecordAt(const FarPointer& entry, uint16_t ax, const void* record, uint16_t length);

// AX and BX loaded; DX comes back as the driver left it.
template <const FarPointer& Entry>
inline FarCallAnswer farCall(uint16_t ax, uint16_t bx) {
    return farCallAt(Entry, ax, bx, 0);
}

// AX, BX and DX loaded.
template <const FarPointer& Entry>
inline FarCallAnswer farCall(uint16_t ax, uint16_t bx, uint16_t dx) {
    return farCallAt(Entry, ax, bx, dx);
}

// AX loaded and DS:SI the length bytes at record, in the program's own data.
template <const FarPointer& Entry>
inline FarCallAnswer farCallWithRecord(uint16_t ax, const void* record, uint16_t length) {
    return farCallWithRecordAt(Entry, ax, record, length);
}

}

#endif
