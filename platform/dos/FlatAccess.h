#ifndef XMSKIT_PLATFORM_DOS_FLATACCESS_H
#define XMSKIT_PLATFORM_DOS_FLATACCESS_H

#include "../LinearAddress.h"

// One value through the flat segment, inline at the caller: one move with a
// GS override and a 32-bit address. GS is the flat segment (base 0, limit
// 4 GB) once flatMemoryReady has said so: the compiled code never loads GS,
// and the driver's moves and the BIOS's reset the limits of DS and ES only.
// No C++ object lies where a block is (above the HMA), so the compiler may
// keep values in registers across these; the string copies (flatRead,
// flatWrite) are volatile too and keep their order with them.
namespace platform {

template <typename T>
inline T flatLoad(LinearAddress at) {
    T value;
    asm volatile("mov %%gs:(%1), %0" : "=q"(value) : "r"(at.value()));
    return value;
}

template <typename T>
inline void flatStore(LinearAddress at, T value) {
    asm volatile("mov %1, %%gs:(%0)" : : "r"(at.value()), "q"(value));
}

}

#endif
