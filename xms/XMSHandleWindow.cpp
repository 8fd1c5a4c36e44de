// The window buffer: which stretch of the block it mirrors, loading it and
// writing it back, and the position that it follows.
#include "FarMemory.h"
#include "Heap.h"
#include "XMSHandle.h"
#include "XMSHandleMiss.h"
#include "XMSManager.h"

void XMSHandle::forgetWindow() {
    windowStart = emptyWindow;
    windowPos = 0;
    refreshServingLength();
}

void XMSHandle::setBuffering(int on) {
    if (bufferSize == 0) {
        setBufferingFlag(false);
    } else if (buffering() && on == 0) {
        // A window whose write-back is refused stays in use: held, it could
        // neither be written back later nor keep its bytes from the next load.
        if (windowSaved() == 0) return;
        setBufferingFlag(false);
    } else if (!buffering() && on != 0) {
        setBufferingFlag(true);
        loadWindow();
    }
}

int XMSHandle::loadWindow() {
    if (bufferSize == 0 || !buffering()) return 0;
    if (isDirect()) {
        // The block is reached where it is: a window would only be a second
        // copy that the direct transfers pass by.
        forgetWindow();
        return 1;
    }
    uint32_t length = windowLength();
    // The window must lie inside the block, or the driver refuses its moves
    // and what was written into it is lost: near the end it starts early
    // enough to end with the block.
    uint32_t start = windowStartFor(position, length);
    if (length == 0 || manager == nullptr ||
        manager->copyFromEMB(platform::farPointerTo(buffer, static_cast<uint16_t>(bufferSize)), handle, start,
                             static_cast<int32_t>(length)) == 0) {
        // Whatever the buffer holds now is not the block's.
        forgetWindow();
        return 0;
    }
    windowStart = start;
    windowPos = position - start;
    refreshServingLength();
    return 1;
}

int XMSHandle::flushWindow() {
    if (bufferSize == 0 || !buffering()) return 0;
    // A window that holds nothing has nothing of the block's to give back.
    if (!windowHolds() || manager == nullptr) return 0;
    return manager->copyToEMB(handle, windowStart, platform::farPointerTo(buffer, static_cast<uint16_t>(bufferSize)),
                              static_cast<int32_t>(windowLength()));
}

int XMSHandle::windowSaved() {
    if (bufferSize == 0 || !buffering() || !windowHolds()) return 1;
    return flushWindow();
}

int XMSHandle::windowFor(uint16_t n, uint8_t*& bytes) {
    bytes = nullptr;
    if (bufferSize == 0 || !buffering()) {
        refreshServingLength();
        return 1;
    }
    // A window kept after a refused write-back still holds what was put into
    // it: a value that does not fit in it may not go around it.
    if (!covers(position, n)) {
        if (moveWindow(false) == 0 && windowHolds()) return 0;
        if (!covers(position, n)) return 1;
    }
    windowPos = position - windowStart;
    refreshServingLength();
    bytes = buffer + windowPos;
    return 1;
}

void XMSHandle::ensureWindow(uint16_t n) {
    // In direct mode the window stays empty (loadWindow), so there is
    // nothing to write back or load.
    if (isDirect()) return;
    uint8_t* bytes;
    windowFor(n, bytes);
}

int XMSHandle::inWindow(uint32_t offset) const { return covers(offset, 1) ? 1 : 0; }

int XMSHandle::resize(uint16_t kb) {
    // A refused write-back leaves everything as it was, the window's bytes
    // among it.
    if (windowSaved() == 0) return 0;
    if (manager == nullptr) return 0;
    if (isDirect()) {
        // A locked block cannot be reallocated, and one that is may move:
        // the lock is let go around it and taken again for the new address.
        // A lock that could not be let go still holds: the block stays as it
        // was, direct, and nothing is reallocated over it.
        if (manager->unlockEMB(handle) == 0) return 0;
        int resized = manager->reallocEMB(handle, kb);
        directCalls->lockAgain(*this, resized != 0 ? static_cast<uint32_t>(kb) * 1024u : size);
        if (resized == 0) return 0;
    } else if (manager->reallocEMB(handle, kb) == 0) {
        return 0;
    }
    uint32_t before = windowLength();
    size = static_cast<uint32_t>(kb) * 1024u;
    // A block of no bytes has no position but 0.
    if (size == 0) position = 0;
    // An empty block keeps the window's length for when it grows.
    if (buffering() && size != 0 && size <= bufferSize) bufferSize = size;
    // The window keeps its bytes only while they still are the block's: it
    // may not grow past what was loaded nor reach past the new end.
    uint32_t after = windowLength();
    if (windowStart != emptyWindow && (after == 0 || after > before || windowStart > size - after)) forgetWindow();
    if (buffering()) seek(0);
    refreshServingLength();
    return 1;
}

int XMSHandle::setBufferSize(uint16_t n) {
    if (bufferSize == 0) return 0;
    if (windowSaved() == 0) return 0;
    platform::heapRelease(buffer);
    buffer = n == 0 ? nullptr : static_cast<uint8_t*>(platform::heapAllocate(n));
    if (buffer == nullptr) {
        // A window of no bytes is no window at all.
        bufferSize = 0;
        setBufferingFlag(false);
        forgetWindow();
        return n == 0 ? 1 : 0;
    }
    bufferSize = n;
    windowStart = 0;
    windowPos = 0;
    loadWindow();
    return 1;
}

int XMSHandle::seek(uint32_t pos) {
    if (pos >= size) return 0;
    position = pos;
    ensureWindow(1);
    return 1;
}

void XMSHandle::advance(int32_t n) {
    if (size == 0) {
        position = 0;
    } else {
        // Both terms reduced into the block first, the step as the distance
        // forward; their sum is then formed only where it stays below the
        // size. The usual short step needs no division.
        uint32_t step = static_cast<uint32_t>(n);
        if (n < 0) {
            // The magnitude as unsigned, so that the most negative n has one.
            uint32_t back = (0u - step) % size;
            step = back == 0 ? 0 : size - back;
        } else if (step >= size) {
            step %= size;
        }
        uint32_t from = position < size ? position : position % size;
        position = step >= size - from ? step - (size - from) : from + step;
    }
    ensureWindow(1);
}
