#ifndef XMSKIT_HOST_BLOCKCOPY_H
#define XMSKIT_HOST_BLOCKCOPY_H

#include <stddef.h>
#include <stdint.h>

namespace host {

// Copies count bytes as memmove does (overlapping spans come out right in
// both directions), at the same speed wherever the two spans lie.
//
// The C library's copy of a large span runs at a sixteenth of its speed on
// the AMD machines here when the destination lies 16 bytes past the source
// modulo 4 KB, and at about two thirds 48 bytes past: its stores and its
// next loads then share the low twelve bits of their addresses, and the
// processor holds each load until it knows it does not read a store. This
// copy moves 32 bytes at a time with stores aligned to 32 and runs in the
// direction in which the loads never meet such a store: downwards when the
// destination lies less than half a page past the source modulo 4 KB,
// upwards otherwise (a real overlap decides the direction by itself).
void copyBlock(uint8_t* to, const uint8_t* from, size_t count);

}

#endif
