#include "Holdings.h"

#include "XMSCodes.h"
#include "XMSDriver.h"

namespace holdings {

namespace {

uint16_t owned[mostBlocks];
unsigned ownedCount = 0;
// 32 bits: the counting checks take the line past 65,535 local enables.
uint32_t localCount = 0;
bool globalOn = false, hma = false;

using xmsError::badHandle;

}

Registers call(uint8_t function, uint16_t dx, uint16_t bx) {
    Registers r;
    r.setAh(function);
    r.dx = dx;
    r.bx = bx;
    xmsCall(r);
    return r;
}

uint16_t own(uint16_t handle) {
    if (handle != 0 && ownedCount < mostBlocks) owned[ownedCount++] = handle;
    return handle;
}

void disown(uint16_t handle) {
    for (unsigned i = 0; i < ownedCount; ++i) {
        if (owned[i] == handle) {
            owned[i] = owned[--ownedCount];
            return;
        }
    }
}

uint16_t allocate(uint16_t kb) {
    Registers r = call(xmsFunction::allocate, kb);
    return r.ax == 1 ? own(r.dx) : 0;
}

Registers release(uint16_t handle) {
    Registers r = call(xmsFunction::release, handle);
    if (r.ax == 1 || r.bl() == badHandle) disown(handle);
    return r;
}

// At most 256 unlocks, so that no loop over the blocks goes on for ever.
void giveBack(uint16_t handle) {
    if (handle == 0) return;
    for (unsigned i = 0; i < 256 && call(xmsFunction::unlock, handle).ax == 1; ++i) {
    }
    release(handle);
    disown(handle);
}

unsigned blockCount() { return ownedCount; }
uint16_t block(unsigned i) { return owned[i]; }

void giveBackBlocks() {
    while (ownedCount > 0) giveBack(owned[ownedCount - 1]);
}

Registers localEnable() {
    Registers r = call(xmsFunction::localEnableA20);
    if (r.ax == 1) ++localCount;
    return r;
}

// A refused disable (94h) lowers the count all the same: the line stays on
// for another enable, not for this one.
Registers localDisable() {
    Registers r = call(xmsFunction::localDisableA20);
    if (localCount != 0) --localCount;
    return r;
}

unsigned localEnables() { return localCount; }

Registers globalEnable() {
    Registers r = call(xmsFunction::globalEnableA20);
    if (r.ax == 1) globalOn = true;
    return r;
}

Registers globalDisable() {
    Registers r = call(xmsFunction::globalDisableA20);
    globalOn = false;
    return r;
}

void giveBackGlobalEnable() {
    if (globalOn) globalDisable();
}

Registers requestHma() {
    Registers r = call(xmsFunction::requestHma, 0xFFFF);
    if (r.ax == 1) hma = true;
    return r;
}

Registers releaseHma() {
    Registers r = call(xmsFunction::releaseHma);
    if (r.ax == 1) hma = false;
    return r;
}

bool hmaHeld() { return hma; }

// The line before the blocks: a block read at its address (0Ch's) is read
// with the line held on, and is let go of only when nothing reads it.
void giveBackAll() {
    while (localCount > 0) localDisable();
    giveBackGlobalEnable();
    giveBackBlocks();
    if (hma && releaseHma().ax != 1) hma = false;
}

}
