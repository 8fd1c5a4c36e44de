#ifndef XMSKIT_XMS_XMSDRIVER_H
#define XMSKIT_XMS_XMSDRIVER_H

#include <stdint.h>

#include "FarPointer.h"

// The binding to the resident XMS driver: the only code that calls it. Each
// operation loads the registers of one driver function, calls the control
// function far and hands back the one result its caller needs. Every
// operation but xmsDetect may be called only after xmsDetect returned 1.

struct XMSMove;

// The driver's control function; null until a successful xmsDetect.
extern FarPointer xmsEntry;

int xmsDetect();
uint16_t xmsRequestHMA();
uint16_t xmsReleaseHMA();
uint16_t xmsGlobalEnableA20();
uint16_t xmsGlobalDisableA20();
uint16_t xmsLocalEnableA20();
uint16_t xmsLocalDisableA20();
uint16_t xmsQueryA20();
// Selector 1 (low byte): the largest free block in KB; any other: the total.
uint16_t xmsQueryFree(uint16_t selector);
uint16_t xmsAlloc(uint16_t kb);
uint16_t xmsFree(uint16_t handle);
uint16_t xmsMove(const XMSMove* move);
// The block's 32-bit linear address, or FFFFFFFFh when refused.
uint32_t xmsLock(uint16_t handle);
uint16_t xmsUnlock(uint16_t handle);
uint16_t xmsRealloc(uint16_t handle, uint16_t kb);

#endif
