/*
 * Finds the resident XMS driver through the multiplex interrupt and wraps those of its functions
 * that are not inlined at their callers. xmsDetect has to succeed first, since it stores the entry
 * point that every later call jumps to. The 16-bit queries go through xmsBinding, while the 32-bit
 * ones load a full register set and pass it to the local call. Both routes leave BL in xmsErrorBL,
 * so a caller must read it before the next driver call.
 */
#include "XMSDriver.h"

#include "Interrupts.h"
#include "XMSCodes.h"

FarPointer xmsEntry;
uint8_t xmsErrorBL = 0;

namespace {

// The 32-bit functions and xmsCall go through every register: one call of
// the control function with the function number in AH; the caller has loaded
// the argument registers.
Registers call(uint8_t function, Registers regs) {
    regs.setAh(function);
    platform::callFar(xmsEntry, regs);
    // Stored without a look at AX, so after a success it is merely what the function left in BL.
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
    uint16_t answered = platform::multiplex(xmsMultiplex::installationCheck).ax;
    if (answered != (xmsMultiplex::installationCheck | xmsMultiplex::installed)) return 0;
    platform::MultiplexAnswer answer = platform::multiplex(xmsMultiplex::controlFunction);
    xmsEntry = FarPointer(answer.es, answer.bx);
    return 1;
}

uint16_t xmsGetVersion(uint16_t* revision, uint16_t* hmaExists) {
    platform::FarCallAnswer answer = xmsBinding::call(xmsFunction::getVersion);
    if (revision != nullptr) *revision = answer.bx;
    if (hmaExists != nullptr) *hmaExists = answer.dx;
    return answer.ax;
}

uint16_t xmsHandleInfo(uint16_t handle, uint8_t* lockCount, uint8_t* freeHandles, uint16_t* kb) {
    platform::FarCallAnswer answer = xmsBinding::call(xmsFunction::handleInfo, handle);
    if (answer.ax != 0x0001) return answer.ax;
    // BX = 0203h gives a lock count of 2 and 3 free handles.
    if (lockCount != nullptr) *lockCount = static_cast<uint8_t>(answer.bx >> 8);
    if (freeHandles != nullptr) *freeHandles = static_cast<uint8_t>(answer.bx);
    if (kb != nullptr) *kb = answer.dx;
    return answer.ax;
}

uint32_t xmsQueryAnyFree(uint32_t* totalKB, uint32_t* highestAddress) {
    Registers regs = call(xmsFunction::queryAnyFree);
    // Written even after a refusal, because EAX is a size here and no success flag.
    if (totalKB != nullptr) *totalKB = regs.edx();
    if (highestAddress != nullptr) *highestAddress = regs.ecx();
    return regs.eax();
}

uint16_t xmsAllocAny(uint32_t kb) {
    Registers regs;
    regs.setEdx(kb);
    regs = call(xmsFunction::allocateAny, regs);
    // DX went in as the low half of kb, so it counts as a handle only once AX confirms the
    // allocation.
    return regs.ax == 0x0001 ? regs.dx : 0;
}

uint16_t xmsHandleInfoAny(uint16_t handle, uint8_t* lockCount, uint16_t* freeHandles, uint32_t* kb) {
    Registers regs = callWithHandle(xmsFunction::handleInfoAny, handle);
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
    return call(xmsFunction::reallocateAny, regs).ax;
}

// The answer replaces the arguments, so load them again before repeating a call.
void xmsCall(Registers& regs) { regs = call(regs.ah(), regs); }
