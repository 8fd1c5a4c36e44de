// Direct mode: the block reached through its locked address and the flat
// segment, and what the mode takes from the driver and gives back.
#include "FarMemory.h"
#include "XMSHandle.h"
#include "XMSManager.h"

namespace {

// No block lies below the HMA's end: a driver that gives such an address for
// a lock does not mean the block's bytes by it.
constexpr uint32_t lowestBlockAddress = 0x10FFF0;

// The block locked for direct mode: its address, or -1 with no lock kept (a
// lock at an address that is no block's is let go again). Not inlined: one
// routine for its two callers is the smaller.
[[gnu::noinline]] int32_t lockForDirect(XMSManager& manager, uint16_t handle) {
    int32_t address = manager.lockEMB(handle);
    if (address != -1 && static_cast<uint32_t>(address) < lowestBlockAddress) {
        manager.unlockEMB(handle);
        return -1;
    }
    return address;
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
    if (manager == nullptr || size == 0 || platform::flatMemoryReady() == 0) return 0;
    // The window is left empty in direct mode: what was put into it goes to
    // the block first, and a refused write-back keeps the object as it is.
    if (windowSaved() == 0) return 0;
    // The lock keeps the block where its address says for as long as the
    // address is used; the local enable keeps the A20 line on, which the
    // driver's moves may turn off again for anyone who holds no enable.
    int32_t address = lockForDirect(*manager, handle);
    if (address == -1) return 0;
    if (manager->localEnableA20() == 0) {
        manager->unlockEMB(handle);
        return 0;
    }
    static const DirectCalls calls = {
        [](XMSHandle& object, void* value, uint16_t n) { object.getDirectValue(value, n); },
        [](XMSHandle& object, const void* value, uint16_t n) { object.putDirectValue(value, n); },
        [](XMSHandle& object, FarPointer destination, uint16_t* count, uint32_t pos) {
            return object.transferDirect(destination, count, pos, false);
        },
        [](XMSHandle& object, FarPointer source, uint16_t* count, uint32_t pos) {
            return object.transferDirect(source, count, pos, true);
        },
        [](XMSHandle& object) { object.releaseDirect(); },
        [](XMSHandle& object, uint32_t newSize) { object.lockAgain(newSize); },
    };
    directCalls = &calls;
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

void XMSHandle::lockAgain(uint32_t newSize) {
    int32_t address = newSize != 0 ? lockForDirect(*manager, handle) : -1;
    if (address != -1) {
        blockAddress = LinearAddress(static_cast<uint32_t>(address));
        directLimit = newSize;
        return;
    }
    directLimit = 0;
    blockAddress = LinearAddress();
    manager->localDisableA20();
}

void XMSHandle::getDirectValue(void* value, uint16_t n) {
    if (position < size && n <= size - position) {
        platform::flatRead(platform::farPointerTo(value, n), blockAddress.plus(position), n);
    }
    advance(n);
}

void XMSHandle::putDirectValue(const void* value, uint16_t n) {
    if (position < size && n <= size - position) {
        platform::flatWrite(blockAddress.plus(position), platform::farPointerTo(value, n), n);
    }
    advance(n);
}

// The window is empty in direct mode: nothing to write back first, nothing
// to load after a write, and a seek only sets the position.
int XMSHandle::transferDirect(FarPointer conventional, uint16_t* count, uint32_t pos, bool toBlock) {
    if (pos != atPosition) {
        if (pos >= size) return 0;
        position = pos;
    }
    if (position >= size) {
        *count = 0;
        return 0;
    }
    if (*count >= size - position) *count = static_cast<uint16_t>(size - position);
    // An odd length goes to the manager's move, which refuses it as in the
    // other mode, with its error code and without a driver call.
    if (*count % 2 != 0) {
        if (manager == nullptr) return 0;
        if (toBlock) return manager->copyToEMB(handle, position, conventional, *count);
        return manager->copyFromEMB(conventional, handle, position, *count);
    }
    LinearAddress at = blockAddress.plus(position);
    if (toBlock) {
        platform::flatWrite(at, conventional, *count);
    } else {
        platform::flatRead(conventional, at, *count);
    }
    // A transfer that reaches the end leaves the position where it began.
    if (*count < size - position) position += *count;
    return 1;
}
