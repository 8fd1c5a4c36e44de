#ifndef XMSKIT_TOOLS_HOLDINGS_H
#define XMSKIT_TOOLS_HOLDINGS_H

#include <stdint.h>

#include "Registers.h"

// What xmscheck holds at the driver at any moment: its blocks, its local
// enables of the A20 line, a global enable and the HMA. Every raw call that
// takes or gives back one of them goes through here, so that a break or the
// end of the run can give back exactly what is held, and nothing else.
namespace holdings {

constexpr unsigned mostBlocks = 300;

// Any driver function with DX and BX loaded.
Registers call(uint8_t function, uint16_t dx = 0, uint16_t bx = 0);

// 09h: a block of kb KB, held; 0 when refused.
uint16_t allocate(uint16_t kb);
// A handle that the driver granted some other way (89h, a refused call that
// made a block all the same), held from now on.
uint16_t own(uint16_t handle);
// The block is no longer ours (the driver freed it).
void disown(uint16_t handle);
// 0Ah of a held block; a driver that freed it already has it no more.
Registers release(uint16_t handle);
// Unlocks until the driver says it is not locked, then frees it; the block
// is given up either way.
void giveBack(uint16_t handle);
unsigned blockCount();
uint16_t block(unsigned i);
void giveBackBlocks();

Registers localEnable();
Registers localDisable();
unsigned localEnables();
Registers globalEnable();
Registers globalDisable();
// 04h only when our global enable is in force: another program's (DOS in
// the HMA) is none of ours to undo.
void giveBackGlobalEnable();
Registers requestHma();
Registers releaseHma();
bool hmaHeld();

// Everything above, given back: at the end of the run and on a break. The
// enables go first, then the blocks, locked or not (06h, 0Dh, 0Ah).
void giveBackAll();

}

#endif
