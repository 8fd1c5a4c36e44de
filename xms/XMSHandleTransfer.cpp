// Transfers at the position: whole runs of bytes straight to and from the
// block, and typed values through the window when it can serve them.
#include "FarMemory.h"
#include "XMSHandle.h"
#include "XMSHandleMiss.h"
#include "XMSManager.h"

namespace {

// A typed value straight from the block at offset `at`; 1 when moved.
int getDirect(uint16_t handle, uint32_t at, uint32_t size, void* value, uint16_t n) {
    XMSManager* manager = XMSHandle::manager;
    if (manager == nullptr || at >= size) return 0;
    if (n != 1) return manager->copyFromEMB(platform::farPointerTo(value, n), handle, at, n);
    // Moves are of even length: take the pair and keep its first byte.
    uint8_t pair[2] = {0, 0};
    if (manager->copyFromEMB(platform::farPointerTo(pair, 2), handle, at, 2) == 0) return 0;
    *static_cast<uint8_t*>(value) = pair[0];
    return 1;
}

int putDirect(uint16_t handle, uint32_t at, uint32_t size, const void* value, uint16_t n) {
    XMSManager* manager = XMSHandle::manager;
    if (manager == nullptr || at >= size) return 0;
    if (n != 1) return manager->copyToEMB(handle, at, platform::farPointerTo(value, n), n);
    // Moves are of even length: the byte after this one must go back as it
    // was, so the pair is read first. At the last byte of the block there is
    // no such byte, the read is refused and nothing is stored.
    uint8_t pair[2] = {0, 0};
    FarPointer far = platform::farPointerTo(pair, 2);
    if (manager->copyFromEMB(far, handle, at, 2) == 0) return 0;
    pair[0] = *static_cast<const uint8_t*>(value);
    return manager->copyToEMB(handle, at, far, 2);
}

}

int XMSHandle::startTransfer(uint16_t* count, uint32_t pos) {
    // The block must hold every byte written through the window first; a
    // refused write-back ends the transfer with nothing changed.
    if (windowSaved() == 0) return 0;
    if (pos != atPosition && seek(pos) == 0) return 0;
    // At or past the end (a block of no bytes, or one shrunk under the
    // position) nothing is left to move.
    if (position >= size) {
        *count = 0;
        return 0;
    }
    if (*count >= size - position) *count = static_cast<uint16_t>(size - position);
    return manager != nullptr ? 1 : 0;
}

int XMSHandle::read(FarPointer destination, uint16_t* count, uint32_t pos) {
    if (isDirect()) return directCalls->read(*this, destination, count, pos);
    if (startTransfer(count, pos) == 0) return 0;
    if (manager->copyFromEMB(destination, handle, position, *count) == 0) return 0;
    seek(position + *count);
    return 1;
}

int XMSHandle::write(FarPointer source, uint16_t* count, uint32_t pos) {
    if (isDirect()) return directCalls->write(*this, source, count, pos);
    if (startTransfer(count, pos) == 0) return 0;
    if (manager->copyToEMB(handle, position, source, *count) == 0) return 0;
    // The window may mirror bytes just replaced: take them in before the
    // position moves on.
    if (buffering()) loadWindow();
    seek(position + *count);
    return 1;
}

// Values keep their memory order in the block, least significant byte first.
// A window that cannot serve a value (too short, of a length the driver
// cannot move, refused at its load, or the value runs past the end) sends it
// straight to the block; the miss has written the window back already. A
// window whose write-back the miss found refused serves nothing and sends
// nothing on: the value is refused, the window kept with its bytes.

// On a hit the typed transfers step inline at the caller (stepInWindow). The
// hit that ends the window is the miss of a walk, served here: the value's
// bytes, the step, and the window moved on, without the general path's tests.
// Inline in both callers, where one of to and from is known to be null.
[[gnu::always_inline]] inline int XMSHandle::endWindowValue(void* to, const void* from, uint16_t n) {
    if (servingLength == 0 || windowPos + n != servingLength) return 0;
    uint8_t* bytes = buffer + windowPos;
    uint8_t* target = to != nullptr ? static_cast<uint8_t*>(to) : bytes;
    const uint8_t* source = from != nullptr ? static_cast<const uint8_t*>(from) : bytes;
    for (uint16_t i = 0; i < n; ++i) target[i] = source[i];
    // What advance(n) and ensureWindow(1) would do, without the tests that
    // a window serving the position has passed already. The window ends
    // inside the block, so the sum is at most its size.
    uint32_t next = position + n;
    if (next >= size) next -= size;
    position = next;
    uint32_t offset = next - windowStart;
    if (offset < servingLength) {
        // The walk wrapped into a window that holds the whole block.
        windowPos = offset;
        return 1;
    }
    // Refused, the window stays with the value in it until a later
    // write-back takes it.
    moveWindow(true);
    return 1;
}

void XMSHandle::getValue(void* value, uint16_t n) {
    if (isDirect()) return directCalls->get(*this, value, n);
    if (endWindowValue(value, nullptr, n) != 0) return;
    uint8_t* bytes;
    if (windowFor(n, bytes) != 0) {
        if (bytes != nullptr) {
            uint8_t* to = static_cast<uint8_t*>(value);
            for (uint16_t i = 0; i < n; ++i) to[i] = bytes[i];
        } else {
            getDirect(handle, position, size, value, n);
        }
    }
    advance(n);
}

void XMSHandle::putValue(const void* value, uint16_t n) {
    if (isDirect()) return directCalls->put(*this, value, n);
    if (endWindowValue(nullptr, value, n) != 0) return;
    const uint8_t* from = static_cast<const uint8_t*>(value);
    uint8_t* bytes;
    if (windowFor(n, bytes) == 0) {
        // Nothing stored: see above.
    } else if (bytes != nullptr) {
        for (uint16_t i = 0; i < n; ++i) bytes[i] = from[i];
    } else if (putDirect(handle, position, size, value, n) != 0) {
        // A window still holding older copies of the bytes just stored would
        // hand them out, or write them back over the new ones. Its own bytes
        // are in the block: the miss has written them back.
        for (uint16_t i = 0; i < n; ++i) {
            if (inWindow(position + i)) {
                forgetWindow();
                break;
            }
        }
    }
    advance(n);
}
