#ifndef XMSKIT_PLATFORM_DOS_FARCALL_H
#define XMSKIT_PLATFORM_DOS_FARCALL_H

#include <stdint.h>

#include "../FarPointer.h"
#include "../Interrupts.h"

// The far calls of a driver's control function that load only the registers
// a call needs, inline at the caller: the call itself, with nothing copied
// on the way in or out.
//
// Entry names the far pointer in static storage that the call goes through
// (a template argument, so that the call always addresses it absolutely).
// The driver gets AX, BX, DX (or DS:SI) as given and DS and ES our own
// segment. It may change every general register, whole (EAX to EDI, EBP),
// DS, ES and the flags: EBP is kept in dosFarCallSave, beside our segment, so
// that one LDS after the call gives back EBP and DS together and one LES
// gives back ES; the compiler is told that EAX, EBX, ECX, EDX, ESI and EDI
// are lost. The start-up code sets the segment before any compiled code can
// reach a driver. The place is one for the program: nothing of ours calls a
// driver from an interrupt (the break handlers that run inside one only note
// the break; the one that gives back what the program holds runs as INT 23h,
// inside a DOS call, never inside a driver call).
struct __attribute__((packed)) DosFarCallSave {
    uint32_t ebp;
    uint16_t segment;
};
extern "C" DosFarCallSave dosFarCallSave;

// The text of every far call here: EBP kept, the call through Entry, then
// EBP with DS and ES with ECX (which the call has lost anyway) loaded back.
#define XMSKIT_DOS_FAR_CALL                 \
    "movl %%ebp, dosFarCallSave\n\t"      \
    "lcallw *%c[entry]\n\t"               \
    "ldsl %%cs:dosFarCallSave, %%ebp\n\t" \
    "lesl dosFarCallSave, %%ecx"

namespace platform {

// AX and BX loaded; DX comes back as the driver left it.
template <const FarPointer& Entry>
inline __attribute__((always_inline)) FarCallAnswer farCall(uint16_t ax, uint16_t bx) {
    uint16_t dx;
    asm volatile(
        XMSKIT_DOS_FAR_CALL
        : "+a"(ax), "+b"(bx), "=d"(dx)
        : [entry] "i"(&Entry)
        : "ecx", "esi", "edi", "memory", "cc");
    return FarCallAnswer{ax, bx, dx};
}

// AX, BX and DX loaded.
template <const FarPointer& Entry>
inline __attribute__((always_inline)) FarCallAnswer farCall(uint16_t ax, uint16_t bx, uint16_t dx) {
    asm volatile(
        XMSKIT_DOS_FAR_CALL
        : "+a"(ax), "+b"(bx), "+d"(dx)
        : [entry] "i"(&Entry)
        : "ecx", "esi", "edi", "memory", "cc");
    return FarCallAnswer{ax, bx, dx};
}

// AX loaded and DS:SI the length bytes at record, which lie in our own data
// (statics, heap or stack, all in DS).
template <const FarPointer& Entry>
inline __attribute__((always_inline)) FarCallAnswer farCallWithRecord(uint16_t ax, const void* record,
                                                                      uint16_t) {
    uint16_t bx, dx;
    uint16_t si = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(record));
    asm volatile(
        XMSKIT_DOS_FAR_CALL
        : "+a"(ax), "=b"(bx), "=d"(dx), "+S"(si)
        : [entry] "i"(&Entry)
        : "ecx", "edi", "memory", "cc");
    return FarCallAnswer{ax, bx, dx};
}

}

#endif
