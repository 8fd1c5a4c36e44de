#ifndef XMSKIT_XMS_XMSDRIVER_H
#define XMSKIT_XMS_XMSDRIVER_H

#include <stdint.h>

#include "FarCall.h"
#include "FarPointer.h"
#include "Interrupts.h"
#include "Registers.h"
#include "XMSCodes.h"
#include "XMSMove.h"

// The binding to the resident XMS driver: the only code that calls it. Each
// operation loads the registers of one driver function, calls the control
// function far and hands back the one result its caller needs. Every
// operation but xmsDetect may be called only after xmsDetect returned 1.
// BL of every call is kept in xmsErrorBL.

// The driver's control function; null until a successful xmsDetect.
extern FarPointer xmsEntry;

// BL as the last driver call left it: after a refusal, the driver's error
// code. Only the caller knows whether the call was refused.
extern uint8_t xmsErrorBL;

// The operations that the manager calls on its every path are compiled into
// their callers: a call costs the far call and little more.
#define XMSKIT_ALWAYS_INLINE inline __attribute__((always_inline))

namespace xmsBinding {

// Every call's answer passes here, so that xmsErrorBL is always the last BL.
XMSKIT_ALWAYS_INLINE platform::FarCallAnswer storeErrorBL(platform::FarCallAnswer answer) {
    xmsErrorBL = static_cast<uint8_t>(answer.bx);
    return answer;
}

// AH the function, AL 0 and BL 0: the functions that answer with figures
// (07h, 08h) tell a refusal only by a code in BL.
XMSKIT_ALWAYS_INLINE platform::FarCallAnswer call(uint8_t function) {
    return storeErrorBL(platform::farCall<xmsEntry>(static_cast<uint16_t>(function << 8), 0));
}

XMSKIT_ALWAYS_INLINE platform::FarCallAnswer call(uint8_t function, uint16_t dx, uint16_t bx = 0) {
    return storeErrorBL(platform::farCall<xmsEntry>(static_cast<uint16_t>(function << 8), bx, dx));
}

}

int xmsDetect();
XMSKIT_ALWAYS_INLINE uint16_t xmsRequestHMA() {
    return xmsBinding::call(xmsFunction::requestHma, 0xFFFF).ax;  // an application program asks for the whole area
}
XMSKIT_ALWAYS_INLINE uint16_t xmsReleaseHMA() { return xmsBinding::call(xmsFunction::releaseHma).ax; }
XMSKIT_ALWAYS_INLINE uint16_t xmsGlobalEnableA20() { return xmsBinding::call(xmsFunction::globalEnableA20).ax; }
XMSKIT_ALWAYS_INLINE uint16_t xmsGlobalDisableA20() { return xmsBinding::call(xmsFunction::globalDisableA20).ax; }
XMSKIT_ALWAYS_INLINE uint16_t xmsLocalEnableA20() { return xmsBinding::call(xmsFunction::localEnableA20).ax; }
XMSKIT_ALWAYS_INLINE uint16_t xmsLocalDisableA20() { return xmsBinding::call(xmsFunction::localDisableA20).ax; }
XMSKIT_ALWAYS_INLINE uint16_t xmsQueryA20() { return xmsBinding::call(xmsFunction::queryA20).ax; }
// Selector 1 (low byte): the largest free block in KB; any other: the total.
XMSKIT_ALWAYS_INLINE uint16_t xmsQueryFree(uint16_t selector) {
    platform::FarCallAnswer answer = xmsBinding::call(xmsFunction::queryFree);
    return (selector & 0xFFu) == 1 ? answer.ax : answer.dx;
}
XMSKIT_ALWAYS_INLINE uint16_t xmsAlloc(uint16_t kb) {
    platform::FarCallAnswer answer = xmsBinding::call(xmsFunction::allocate, kb);
    return answer.ax == 0x0001 ? answer.dx : 0;
}
XMSKIT_ALWAYS_INLINE uint16_t xmsFree(uint16_t handle) { return xmsBinding::call(xmsFunction::release, handle).ax; }
// The driver reads the record as DS:SI, a near address in our data, and only
// during the call.
XMSKIT_ALWAYS_INLINE uint16_t xmsMove(const XMSMove* move) {
    return xmsBinding::storeErrorBL(platform::farCallWithRecord<xmsEntry>(static_cast<uint16_t>(xmsFunction::move << 8), move,
                                                                  sizeof(XMSMove)))
        .ax;
}
// The block's 32-bit linear address, or FFFFFFFFh when refused.
XMSKIT_ALWAYS_INLINE uint32_t xmsLock(uint16_t handle) {
    platform::FarCallAnswer answer = xmsBinding::call(xmsFunction::lock, handle);
    if (answer.ax != 0x0001) return 0xFFFFFFFFu;
    return (static_cast<uint32_t>(answer.dx) << 16) | answer.bx;
}
XMSKIT_ALWAYS_INLINE uint16_t xmsUnlock(uint16_t handle) { return xmsBinding::call(xmsFunction::unlock, handle).ax; }
XMSKIT_ALWAYS_INLINE uint16_t xmsRealloc(uint16_t handle, uint16_t kb) {
    return xmsBinding::call(xmsFunction::reallocate, handle, kb).ax;
}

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
