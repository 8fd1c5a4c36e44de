// Transfers at the position: whole runs of bytes straight to and from the
// block, and typed values through the window when it can serve them.
#include "FarMemory.h"
#include "XMSHandle.h"
#include "XMSManager.h"

namespace {

// A typed value straight from the block at offset `at`; 1 when moved.
int getDirect(uint16_t handle, int32_t at, int32_t size, void* value, uint16_t n) {
    XMSManager* manager = XMSHandle::manager;
    if (manager == nullptr || at >= size) return 0;
    if (n != 1) return manager->copyFromEMB(platform::farPointerTo(value, n), handle, static_cast<uint32_t>(at), n);
    // Moves are of even length: take the pair and keep its first byte.
    uint8_t pair[2] = {0, 0};
    if (manager->copyFromEMB(platform::farPointerTo(pair, 2), handle, static_cast<uint32_t>(at), 2) == 0) return 0;
    *static_cast<uint8_t*>(value) = pair[0];
    return 1;
}

int putDirect(uint16_t handle, int32_t at, int32_t size, const void* value, uint16_t n) {
    XMSManager* manager = XMSHandle::manager;
    if (manager == nullptr || at >= size) return 0;
    if (n != 1) return manager->copyToEMB(handle, static_cast<uint32_t>(at), platform::farPointerTo(value, n), n);
    // Moves are of even length: the byte after this one must go back as it
    // was, so the pair is read first. At the last byte of the block there is
    // no such byte, the read is refused and nothing is stored.
    uint8_t pair[2] = {0, 0};
    FarPointer far = platform::farPointerTo(pair, 2);
    if (manager->copyFromEMB(far, handle, static_cast<uint32_t>(at), 2) == 0) return 0;
    pair[0] = *static_cast<const uint8_t*>(value);
    return manager->copyToEMB(handle, static_cast<uint32_t>(at), far, 2);
}

}

int XMSHandle::startTransfer(uint16_t* count, int32_t pos) {
    // The block must hold every byte written through the window first.
    if (buffering()) flushWindow();
    if (pos != -1 && seek(pos) == 0) return 0;
    // At or past the end (a block of no bytes, or one shrunk under the
    // position) nothing is left to move.
    if (position >= size) {
        *count = 0;
        return 0;
    }
    if (position + *count >= size) *count = static_cast<uint16_t>(size - position);
    return manager != nullptr ? 1 : 0;
}

int XMSHandle::read(FarPointer destination, uint16_t* count, int32_t pos) {
    if (isDirect()) return directCalls->read(*this, destination, count, pos);
    if (startTransfer(count, pos) == 0) return 0;
    if (manager->copyFromEMB(destination, handle, static_cast<uint32_t>(position), *count) == 0) return 0;
    seek(position + *count);
    return 1;
}

int XMSHandle::write(FarPointer source, uint16_t* count, int32_t pos) {
    if (isDirect()) return directCalls->write(*this, source, count, pos);
    if (startTransfer(count, pos) == 0) return 0;
    if (manager->copyToEMB(handle, static_cast<uint32_t>(position), source, *count) == 0) return 0;
    // The window may mirror bytes just replaced: take them in before the
    // position moves on.
    if (buffering()) loadWindow();
    seek(position + *count);
    return 1;
}

// Values keep their memory order in the block, least significant byte first.
// A window that cannot serve a value (too short, of a length the driver
// cannot move, refused at its load, or the value runs past the end) sends it
// straight to the block; the miss has written the window back already.

// On a hit, ensureWindow(n) only sets windowPos, and an advance(n) that
// stays inside the window only moves the position and windowPos on; that
// much is done here without either call, since a run of small transfers is
// what the window is for. The step is taken before the bytes move, so that
// nothing has to be read again after them.
uint8_t* XMSHandle::windowHit(uint16_t n, bool& stepped) {
    int32_t from;
    stepped = stepInWindow(n, from);
    if (stepped) return buffer + from;
    // A hit that ends the window or the block: the position stays for the
    // advance, which wraps or moves the window.
    int32_t offset = position - windowStart;
    if (!buffering() || windowStart < 0 || offset < 0 || offset + n > windowLength()) return nullptr;
    windowPos = offset;
    return buffer + offset;
}

// Inline in both callers, where one of to and from is known to be null.
[[gnu::always_inline]] inline int XMSHandle::endWindowValue(void* to, const void* from, uint16_t n) {
    if (hitLimit == 0 || windowPos + n != hitLimit || manager == nullptr) return 0;
    uint8_t* bytes = buffer + windowPos;
    uint8_t* target = to != nullptr ? static_cast<uint8_t*>(to) : bytes;
    const uint8_t* source = from != nullptr ? static_cast<const uint8_t*>(from) : bytes;
    for (uint16_t i = 0; i < n; ++i) target[i] = source[i];
    // What advance(n) and ensureWindow(1) would do, without the tests that
    // a window serving the position has passed already.
    int32_t next = position + n;
    if (next >= size) next -= size;
    position = next;
    int32_t offset = next - windowStart;
    if (offset >= 0 && offset < hitLimit) {
        // The walk wrapped into a window that holds the whole block.
        windowPos = offset;
        return 1;
    }
    int32_t length = hitLimit;
    FarPointer window = platform::farPointerTo(buffer, static_cast<uint16_t>(bufferSize));
    manager->copyToEMB(handle, static_cast<uint32_t>(windowStart), window, length);
    int32_t start = windowStartFor(next, length);
    if (manager->copyFromEMB(window, handle, static_cast<uint32_t>(start), length) == 0) {
        forgetWindow();
        return 1;
    }
    windowStart = start;
    windowPos = next - start;
    return 1;
}

void XMSHandle::getValue(void* value, uint16_t n) {
    if (isDirect()) return directCalls->get(*this, value, n);
    if (endWindowValue(value, nullptr, n) != 0) return;
    uint8_t* to = static_cast<uint8_t*>(value);
    bool stepped = false;
    const uint8_t* bytes = windowHit(n, stepped);
    if (bytes == nullptr) bytes = windowFor(n);
    if (bytes != nullptr) {
        for (uint16_t i = 0; i < n; ++i) to[i] = bytes[i];
    } else {
        getDirect(handle, position, size, value, n);
    }
    if (!stepped) advance(n);
}

void XMSHandle::putValue(const void* value, uint16_t n) {
    if (isDirect()) return directCalls->put(*this, value, n);
    if (endWindowValue(nullptr, value, n) != 0) return;
    const uint8_t* from = static_cast<const uint8_t*>(value);
    bool stepped = false;
    uint8_t* bytes = windowHit(n, stepped);
    if (bytes == nullptr) bytes = windowFor(n);
    if (bytes != nullptr) {
        for (uint16_t i = 0; i < n; ++i) bytes[i] = from[i];
    } else if (putDirect(handle, position, size, value, n) != 0) {
        // A window still holding older copies of the bytes just stored would
        // hand them out, or write them back over the new ones.
        for (uint16_t i = 0; i < n; ++i) {
            if (inWindow(position + i)) {
                forgetWindow();
                break;
            }
        }
    }
    if (!stepped) advance(n);
}
