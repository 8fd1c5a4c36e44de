#ifndef XMSKIT_XMS_XMSDRIVER_H
#define XMSKIT_XMS_XMSDRIVER_H

#include <stdint.h>

#include "FarPointer.h"
#include "Registers.h"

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

// BL as the last driver call left it: after a refusal, the driver's error
// code. Only the caller knows whether the call was refused.
extern uint8_t xmsErrorBL;

// 00h: the XMS version (BCD, 0300h for 3.0) in AX; the driver's revision in
// BX and whether an HMA exists (DX = 1) through the pointers, each may be null.
uint16_t xmsGetVersion(uint16_t* revision, uint16_t* hmaExists);
// 0Eh: AX; the lock count (BH), the free handles (BL) and the block's size
// in KB (DX) through the pointers when AX = 0001h.
uint16_t xmsHandleInfo(uint16_t handle, uint8_t* lockCount, uint8_t* freeHandles, uint16_t* kb);

// The 32-bit functions of XMS 3.0 drivers; a 2.0 driver has none of them.
// 88h: the largest free block in KB (EAX); the total (EDX) and the highest
// address of any memory the driver manages (ECX) through the pointers.
// Refused when BL holds an error code (80h and above).
uint32_t xmsQueryAnyFree(uint32_t* totalKB, uint32_t* highestAddress);
// 89h: EDX = kb; the new handle from DX, 0 when refused.
uint16_t xmsAllocAny(uint32_t kb);
// 8Eh: AX; the lock count (BH), the free handles (CX) and the size in KB
// (EDX) through the pointers when AX = 0001h.
uint16_t xmsHandleInfoAny(uint16_t handle, uint8_t* lockCount, uint16_t* freeHandles, uint32_t* kb);
// 8Fh: DX = handle, EBX = kb; AX.
uint16_t xmsReallocAny(uint16_t handle, uint32_t kb);

// Any function: AH of regs, the registers as loaded; regs holds the answer.
void xmsCall(Registers& regs);

#endif
