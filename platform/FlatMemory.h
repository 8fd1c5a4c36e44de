#ifndef XMSKIT_PLATFORM_FLATMEMORY_H
#define XMSKIT_PLATFORM_FLATMEMORY_H

#include <stdint.h>

#include "FarPointer.h"
#include "LinearAddress.h"

// Every byte of the machine's memory, extended memory included, reached
// from real mode at the speed of a plain copy: a segment whose limit is
// raised to 4 GB with base 0 (the processor keeps a segment's limit when real
// mode loads it again, and checks offsets against it). It needs a 386 in
// real mode: under a V86 monitor (a memory manager that runs DOS in virtual
// 8086 mode) the limits cannot be raised, and trying stops the machine.
//
// What it does not do: hold the A20 line on (with the line off, an address
// of 100000h and above wraps to the bottom of memory and a write there
// corrupts it), nor keep a block where it is (only a lock does). The caller
// takes both from the XMS driver first. A program that loads GS with a
// limit of its own, or runs something that does, takes the flat segment
// away.
namespace platform {

// 1 when the flat segment is ready, set up on the first call; 0 for good
// where the machine cannot have one. Its normal 64 KB limits come back when
// the program ends, however it ends.
int flatMemoryReady();

// count bytes between a linear address and conventional memory (or the
// HMA), the A20 line held on by the caller; only after flatMemoryReady gave 1.
void flatRead(FarPointer to, LinearAddress from, uint16_t count);
void flatWrite(LinearAddress to, FarPointer from, uint16_t count);

}

// Each machine's inline loads and stores of one value:
//   template <typename T> T platform::flatLoad(LinearAddress at);
//   template <typename T> void platform::flatStore(LinearAddress at, T value);
// with T char, int16_t or int32_t, on the same terms as flatRead.
#include "FlatAccess.h"

#endif
