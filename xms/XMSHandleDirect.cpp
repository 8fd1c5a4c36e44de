// Direct mode: the block reached through its locked address and the flat
// segment, and what the mode takes from the driver and gives back.
#include "FarMemory.h"
#include "XMSHandle.h"
#include "XMSManager.h"

namespace {

// No block lies below the HMA's end: a driver that gives such an address for
// a lock does not mean the block's bytes by it.
constexpr uint32_t lowestBlockAddress = 0x10FFF0;

bool usableAddress(int32_t address) {
    return address != -1 && static_cast<uint32_t>(address) >= lowestBlockAddress;
}

}

int XMSHandle::setDirect(int on) {
    if (on == 0) {
        if (isDirect()) {
            releaseDirect();
            // The window takes up the position again, through the moves.
            if (buffering()) loadWindow();
        }
        return 0;
    }
    if (isDirect()) return 1;
    if (manager == nullptr || size <= 0 || platform::flatMemoryReady() == 0) return 0;
    // The lock keeps the block where its address says for as long as the
    // address is used; the local enable keeps the A20 line on, which the
    // driver's moves may turn off again for anyone who holds no enable.
    int32_t address = manager->lockEMB(handle);
    if (!usableAddress(address)) {
        if (address != -1) manager->unlockEMB(handle);
        return 0;
    }
    if (manager->localEnableA20() == 0) {
        manager->unlockEMB(handle);
        return 0;
    }
    static const DirectCalls calls = {
        [](XMSHandle& object, void* value, uint16_t n) { object.getDirectValue(value, n); },
        [](XMSHandle& object, const void* value, uint16_t n) { object.putDirectValue(value, n); },
        [](XMSHandle& object, FarPointer destination, uint16_t count) {
            platform::flatRead(destination, object.blockAddress.plus(static_cast<uint32_t>(object.position)), count);
        },
        [](XMSHandle& object, FarPointer source, uint16_t count) {
            platform::flatWrite(object.blockAddress.plus(static_cast<uint32_t>(object.position)), source, count);
        },
        [](XMSHandle& object) { object.releaseDirect(); },
        [](XMSHandle& object, int32_t newSize) { object.lockAgain(newSize); },
    };
    directCalls = &calls;
    if (buffering()) flushWindow();
    forgetWindow();
    blockAddress = LinearAddress(static_cast<uint32_t>(address));
    directLimit = size;
    return 1;
}

void XMSHandle::releaseDirect() {
    directLimit = 0;
    blockAddress = LinearAddress();
    if (manager == nullptr) return;
    manager->localDisableA20();
    manager->unlockEMB(handle);
}

void XMSHandle::lockAgain(int32_t newSize) {
    int32_t address = newSize > 0 ? manager->lockEMB(handle) : -1;
    if (usableAddress(address)) {
        blockAddress = LinearAddress(static_cast<uint32_t>(address));
        directLimit = newSize;
        return;
    }
    if (address != -1) manager->unlockEMB(handle);
    directLimit = 0;
    blockAddress = LinearAddress();
    manager->localDisableA20();
}

void XMSHandle::getDirectValue(void* value, uint16_t n) {
    if (position >= 0 && position <= size - n) {
        platform::flatRead(platform::farPointerTo(value, n), blockAddress.plus(static_cast<uint32_t>(position)), n);
    }
    advance(n);
}

void XMSHandle::putDirectValue(const void* value, uint16_t n) {
    if (position >= 0 && position <= size - n) {
        platform::flatWrite(blockAddress.plus(static_cast<uint32_t>(position)), platform::farPointerTo(value, n), n);
    }
    advance(n);
}
