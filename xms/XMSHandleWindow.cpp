// The window buffer: which stretch of the block it mirrors, loading it and
// writing it back, and the position that it follows.
#include "FarMemory.h"
#include "Heap.h"
#include "XMSHandle.h"
#include "XMSManager.h"

namespace {

// windowStart of a window that holds nothing: no block offset is negative,
// so nothing can be found inside it, and nothing is written back from it.
constexpr int32_t emptyWindow = -1;

}

void XMSHandle::forgetWindow() {
    windowStart = emptyWindow;
    windowPos = 0;
    refreshHitLimit();
}

void XMSHandle::setBuffering(int on) {
    if (bufferSize == 0) {
        setBufferingFlag(false);
    } else if (buffering() && on == 0) {
        flushWindow();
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
    int32_t length = windowLength();
    // The window must lie inside the block, or the driver refuses its moves
    // and what was written into it is lost: near the end it starts early
    // enough to end with the block.
    int32_t start = windowStartFor(position, length);
    if (length == 0 || manager == nullptr ||
        manager->copyFromEMB(platform::farPointerTo(buffer, static_cast<uint16_t>(bufferSize)), handle,
                             static_cast<uint32_t>(start), length) == 0) {
        // Whatever the buffer holds now is not the block's.
        forgetWindow();
        return 0;
    }
    windowStart = start;
    windowPos = position - start;
    refreshHitLimit();
    return 1;
}

int XMSHandle::flushWindow() {
    if (bufferSize == 0 || !buffering()) return 0;
    int32_t length = windowLength();
    // A window that holds nothing has nothing of the block's to give back,
    // and one no longer inside the block cannot be written at all.
    if (windowStart < 0 || length == 0 || windowStart > size - length) return 0;
    if (manager == nullptr) return 0;
    return manager->copyToEMB(handle, static_cast<uint32_t>(windowStart),
                              platform::farPointerTo(buffer, static_cast<uint16_t>(bufferSize)), length);
}

void XMSHandle::ensureWindow(uint16_t n) {
    // In direct mode the window stays empty (loadWindow), so there is
    // nothing to write back or load.
    if (isDirect()) return;
    if (bufferSize == 0 || !buffering()) {
        refreshHitLimit();
        return;
    }
    int32_t last = position + static_cast<uint16_t>(n - 1);
    if (inWindow(position) && inWindow(last)) {
        windowPos = position - windowStart;
        refreshHitLimit();
        return;
    }
    flushWindow();
    loadWindow();
}

int XMSHandle::inWindow(int32_t offset) const {
    if (windowStart < 0) return 0;
    return windowStart <= offset && offset < windowStart + windowLength() ? 1 : 0;
}

uint8_t* XMSHandle::windowFor(uint16_t n) {
    if (bufferSize == 0 || !buffering()) return nullptr;
    ensureWindow(n);
    int32_t last = position + static_cast<uint16_t>(n - 1);
    if (!inWindow(position) || !inWindow(last)) return nullptr;
    return buffer + windowPos;
}

int XMSHandle::resize(uint16_t kb) {
    if (buffering()) flushWindow();
    if (manager == nullptr) return 0;
    if (isDirect()) {
        // A locked block cannot be reallocated, and one that is may move:
        // the lock is let go around it and taken again for the new address.
        manager->unlockEMB(handle);
        int resized = manager->reallocEMB(handle, kb);
        directCalls->lockAgain(*this, resized != 0 ? static_cast<int32_t>(static_cast<uint32_t>(kb) * 1024u) : size);
        if (resized == 0) return 0;
    } else if (manager->reallocEMB(handle, kb) == 0) {
        return 0;
    }
    int32_t before = windowLength();
    size = static_cast<int32_t>(static_cast<uint32_t>(kb) * 1024u);
    if (buffering()) {
        if (size <= bufferSize) bufferSize = size;
        // The window keeps its bytes only while they still are the block's:
        // it may not grow past what was loaded nor reach past the new end.
        int32_t after = windowLength();
        if (windowStart >= 0 && (after > before || windowStart > size - after)) forgetWindow();
        seek(0);
    }
    return 1;
}

int XMSHandle::setBufferSize(uint16_t n) {
    if (bufferSize == 0) return 0;
    flushWindow();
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

int XMSHandle::seek(int32_t pos) {
    if (pos < 0 || pos >= size) return 0;
    position = pos;
    ensureWindow(1);
    return 1;
}

void XMSHandle::advance(int32_t n) {
    if (size <= 0) {
        // A block of no bytes has no position but 0.
        position = 0;
    } else {
        // Reduce both terms into the block first: the sum then neither
        // overflows nor goes negative, whatever n is or wherever a resize
        // left the position. The usual short step needs no division.
        int32_t step = n;
        if (step < 0 || step >= size) {
            step %= size;
            if (step < 0) step += size;
        }
        int32_t from = position;
        if (from < 0 || from >= size) {
            from %= size;
            if (from < 0) from += size;
        }
        int32_t to = from + step;
        if (to >= size) to -= size;
        position = to;
    }
    ensureWindow(1);
}
