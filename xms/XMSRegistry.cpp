// The manager's registry of the blocks it allocated, and the block moves.
#include "XMSCodes.h"
#include "XMSDriver.h"
#include "XMSHandle.h"
#include "XMSManager.h"

namespace {

constexpr uint16_t registryWindowRequest = 50;

bool isOdd(int32_t length) { return length % 2 != 0; }

// The codes the driver gives for the faults that the manager refuses itself.
using xmsError::badDestHandle;
using xmsError::badHandle;
using xmsError::badLength;
using xmsError::badSourceHandle;
using xmsError::noMemory;
using xmsError::notImplemented;

}

uint16_t XMSManager::allocEMB(uint16_t kb) {
    if (present == 0) return failWith(notImplemented);
    uint16_t handle = xmsAlloc(kb);
    succeeded(handle);
    if (handle != 0 && registerEMB(handle, kb) == 0) {
        // Without an object the block could never be freed through the
        // registry: give it back rather than leak it.
        xmsFree(handle);
        return 0;
    }
    return handle;
}

uint16_t XMSManager::allocAnyEMB(uint32_t kb) {
    if (ready32() == 0) return 0;
    // A larger block's size in bytes would not fit its XMSHandle's.
    if (kb > largestBlockKB) return failWith(noMemory);
    uint16_t handle = xmsAllocAny(kb);
    if (succeeded(handle) == 0) return 0;
    // A block smaller than its object says would fail the first move past
    // its true end with a code that does not point here.
    if (grantedAtLeast(handle, kb) == 0 || registerEMB(handle, kb) == 0) {
        xmsFree(handle);
        return 0;
    }
    return handle;
}

// A driver that reads only DX of 89h's EDX (8Fh's EBX) grants the low 16 bits
// of the size and says success: DOSBox 0.74 answers 65,600 KB with 64.
int XMSManager::grantedAtLeast(uint16_t handle, uint32_t kb) {
    uint8_t locks = 0;
    uint16_t handles = 0;
    uint32_t granted = 0;
    if (succeeded(xmsHandleInfoAny(handle, &locks, &handles, &granted)) == 0) {
        if (lastError == 0) lastError = shortGrant;
        return 0;
    }
    return granted >= kb ? 1 : failWith(shortGrant);
}

int XMSManager::registerEMB(uint16_t handle, uint32_t kb) {
    XMSHandle* object = new XMSHandle(handle, kb * 1024u, registryWindowRequest);
    if (object == nullptr) return 0;
    if (first == nullptr) {
        first = object;
        object->prev = nullptr;
    } else {
        last->next = object;
        object->prev = last;
    }
    object->next = nullptr;
    last = object;
    setCurrent(object);
    return 1;
}

void XMSManager::setCurrent(XMSHandle* object) {
    current = object;
    currentHandle = object != nullptr ? object->handle : noHandle;
}

XMSHandle* XMSManager::findEMB(uint16_t handle) {
    if (isCurrent(handle)) return current;
    XMSHandle* object = first;
    while (object != nullptr && object->handle != handle) object = object->next;
    setCurrent(object);
    return object;
}

XMSHandle* XMSManager::getEMB(uint16_t handle) { return findEMB(handle); }

int XMSManager::reallocEMB(uint16_t handle, uint16_t kb) {
    if (present == 0) return failWith(notImplemented);
    if (findEMB(handle) == nullptr) return failWith(badHandle);
    return succeeded(xmsRealloc(handle, kb));
}

int XMSManager::reallocAnyEMB(uint16_t handle, uint32_t kb) {
    if (ready32() == 0) return 0;
    if (findEMB(handle) == nullptr) return failWith(badHandle);
    if (kb > largestBlockKB) return failWith(noMemory);
    if (succeeded(xmsReallocAny(handle, kb)) == 0) return 0;
    // The block stays, at whatever size the driver gave it.
    return grantedAtLeast(handle, kb);
}

void XMSManager::freeEMB(uint16_t handle) {
    if (present == 0) {
        failWith(notImplemented);
        return;
    }
    // A block in direct use is locked, and the driver frees no locked block:
    // the object gives back its lock and A20 enable first. The lookup after
    // the driver's answer finds it again as the current one.
    XMSHandle* direct = findEMB(handle);
    if (direct != nullptr && direct->isDirect()) XMSHandle::directCalls->release(*direct);
    // The driver is asked first: a block it refuses to free leaves the
    // registry all the same.
    succeeded(xmsFree(handle));
    XMSHandle* object = findEMB(handle);
    if (object == nullptr) return;
    if (object->prev != nullptr) {
        object->prev->next = object->next;
    } else {
        first = object->next;
    }
    if (object->next != nullptr) {
        object->next->prev = object->prev;
    } else {
        last = object->prev;
    }
    delete object;
    setCurrent(nullptr);
}

void XMSManager::discardEMB(uint16_t handle) { freeEMB(handle); }

int32_t XMSManager::lockEMB(uint16_t handle) {
    if (present == 0) {
        failWith(notImplemented);
        return -1;
    }
    uint32_t address = xmsLock(handle);
    // A driver's refusal is the one answer of FFFFFFFFh (no block ends there).
    lastError = address != 0xFFFFFFFFu ? 0 : xmsErrorBL;
    return static_cast<int32_t>(address);
}

int XMSManager::unlockEMB(uint16_t handle) {
    if (present == 0) return failWith(notImplemented);
    return succeeded(xmsUnlock(handle));
}

// Each move fills a fresh record on the stack, which is in our data segment.
XMSKIT_ALWAYS_INLINE int XMSManager::move(int32_t length, uint16_t sourceHandle, uint32_t sourceOffset,
                                          uint16_t destHandle, uint32_t destOffset) {
    XMSMove record;
    record.Length = static_cast<uint32_t>(length);
    record.SourceHandle = sourceHandle;
    record.SourceOffset = sourceOffset;
    record.DestHandle = destHandle;
    record.DestOffset = destOffset;
    uint16_t moved = xmsMove(&record);
    // succeeded's rule without a branch: BL when refused, else 0.
    lastError = static_cast<uint8_t>(xmsErrorBL & -static_cast<uint8_t>(moved == 0));
    return moved != 0 ? 1 : 0;
}

// A move on the block of the last lookup, of an even length, with a driver:
// the record and the call, nothing else. Anything else goes the long way,
// which makes every test in its order.
int XMSManager::copyToEMB(uint16_t destHandle, uint32_t destOffset, FarPointer source, int32_t length) {
    if (__builtin_expect(isOdd(length) || present == 0 || isCurrent(destHandle) == 0, 0)) {
        return copyToEMBLookingUp(destHandle, destOffset, source, length);
    }
    return move(length, 0, source.packed(), destHandle, destOffset);
}

int XMSManager::copyFromEMB(FarPointer destination, uint16_t sourceHandle, uint32_t sourceOffset, int32_t length) {
    if (__builtin_expect(isOdd(length) || present == 0 || isCurrent(sourceHandle) == 0, 0)) {
        return copyFromEMBLookingUp(destination, sourceHandle, sourceOffset, length);
    }
    return move(length, sourceHandle, sourceOffset, 0, destination.packed());
}

// After the lookup the handle is current's: the move goes the short way.
int XMSManager::copyToEMBLookingUp(uint16_t destHandle, uint32_t destOffset, FarPointer source, int32_t length) {
    if (isOdd(length)) return failWith(badLength);
    if (present == 0) return failWith(notImplemented);
    if (findEMB(destHandle) == nullptr) return failWith(badDestHandle);
    return copyToEMB(destHandle, destOffset, source, length);
}

int XMSManager::copyFromEMBLookingUp(FarPointer destination, uint16_t sourceHandle, uint32_t sourceOffset,
                                     int32_t length) {
    if (isOdd(length)) return failWith(badLength);
    if (present == 0) return failWith(notImplemented);
    if (findEMB(sourceHandle) == nullptr) return failWith(badSourceHandle);
    return copyFromEMB(destination, sourceHandle, sourceOffset, length);
}

int XMSManager::copyEMBToEMB(uint16_t destHandle, uint32_t destOffset, uint16_t sourceHandle,
                             uint32_t sourceOffset, int32_t length) {
    if (present == 0) return failWith(notImplemented);
    if (isOdd(length)) return failWith(badLength);
    if (findEMB(destHandle) == nullptr) return failWith(badDestHandle);
    if (findEMB(sourceHandle) == nullptr) return failWith(badSourceHandle);
    return move(length, sourceHandle, sourceOffset, destHandle, destOffset);
}
