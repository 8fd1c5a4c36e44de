#include "XMSDriver.h"

#include "FarMemory.h"
#include "Interrupts.h"
#include "XMSMove.h"

FarPointer xmsEntry;
uint8_t xmsErrorBL = 0;

namespace {

// One call of the control function with the function number in AH; the
// caller has loaded the argument registers.
Registers call(uint8_t function, Registers regs) {
    regs.setAh(function);
    platform::callFar(xmsEntry, regs);
    xmsErrorBL = regs.bl();
    return regs;
}

Registers call(uint8_t function) { return call(function, Registers()); }

Registers callWithHandle(uint8_t function, uint16_t handle) {
    Registers regs;
    regs.dx = handle;
    return call(function, regs);
}

}

int xmsDetect() {
    Registers regs;
    regs.ax = 0x4300;
    platform::multiplexInterrupt(regs);
    if (regs.ax != 0x4380) return 0;

    regs = Registers();
    regs.ax = 0x4310;
    platform::multiplexInterrupt(regs);
    xmsEntry = FarPointer(regs.es, regs.bx);
    return 1;
}

uint16_t xmsRequestHMA() {
    Registers regs;
    regs.dx = 0xFFFF;  // an application program asks for the whole area
    return call(0x01, regs).ax;
}

uint16_t xmsReleaseHMA() { return call(0x02).ax; }
uint16_t xmsGlobalEnableA20() { return call(0x03).ax; }
uint16_t xmsGlobalDisableA20() { return call(0x04).ax; }
uint16_t xmsLocalEnableA20() { return call(0x05).ax; }
uint16_t xmsLocalDisableA20() { return call(0x06).ax; }
uint16_t xmsQueryA20() { return call(0x07).ax; }

uint16_t xmsQueryFree(uint16_t selector) {
    Registers regs = call(0x08);
    return (selector & 0xFFu) == 1 ? regs.ax : regs.dx;
}

uint16_t xmsAlloc(uint16_t kb) {
    Registers regs = callWithHandle(0x09, kb);
    return regs.ax == 0x0001 ? regs.dx : 0;
}

uint16_t xmsFree(uint16_t handle) { return callWithHandle(0x0A, handle).ax; }

uint16_t xmsMove(const XMSMove* move) {
    // The driver reads the record as DS:SI, a near address in our data.
    FarPointer record = platform::farPointerTo(move, sizeof(XMSMove));
    Registers regs;
    regs.ds = record.segment();
    regs.si = record.offset();
    return call(0x0B, regs).ax;
}

uint32_t xmsLock(uint16_t handle) {
    Registers regs = callWithHandle(0x0C, handle);
    if (regs.ax != 0x0001) return 0xFFFFFFFFu;
    return (static_cast<uint32_t>(regs.dx) << 16) | regs.bx;
}

uint16_t xmsUnlock(uint16_t handle) { return callWithHandle(0x0D, handle).ax; }

uint16_t xmsRealloc(uint16_t handle, uint16_t kb) {
    Registers regs;
    regs.dx = handle;
    regs.bx = kb;
    return call(0x0F, regs).ax;
}

uint16_t xmsGetVersion(uint16_t* revision, uint16_t* hmaExists) {
    Registers regs = call(0x00);
    if (revision != nullptr) *revision = regs.bx;
    if (hmaExists != nullptr) *hmaExists = regs.dx;
    return regs.ax;
}

uint16_t xmsHandleInfo(uint16_t handle, uint8_t* lockCount, uint8_t* freeHandles, uint16_t* kb) {
    Registers regs = callWithHandle(0x0E, handle);
    if (regs.ax != 0x0001) return regs.ax;
    if (lockCount != nullptr) *lockCount = regs.bh();
    if (freeHandles != nullptr) *freeHandles = regs.bl();
    if (kb != nullptr) *kb = regs.dx;
    return regs.ax;
}

uint32_t xmsQueryAnyFree(uint32_t* totalKB, uint32_t* highestAddress) {
    Registers regs = call(0x88);
    if (totalKB != nullptr) *totalKB = regs.edx();
    if (highestAddress != nullptr) *highestAddress = regs.ecx();
    return regs.eax();
}

uint16_t xmsAllocAny(uint32_t kb) {
    Registers regs;
    regs.setEdx(kb);
    regs = call(0x89, regs);
    return regs.ax == 0x0001 ? regs.dx : 0;
}

uint16_t xmsHandleInfoAny(uint16_t handle, uint8_t* lockCount, uint16_t* freeHandles, uint32_t* kb) {
    Registers regs = callWithHandle(0x8E, handle);
    if (regs.ax != 0x0001) return regs.ax;
    if (lockCount != nullptr) *lockCount = regs.bh();
    if (freeHandles != nullptr) *freeHandles = regs.cx;
    if (kb != nullptr) *kb = regs.edx();
    return regs.ax;
}

uint16_t xmsReallocAny(uint16_t handle, uint32_t kb) {
    Registers regs;
    regs.dx = handle;
    regs.setEbx(kb);
    return call(0x8F, regs).ax;
}

void xmsCall(Registers& regs) { regs = call(regs.ah(), regs); }
