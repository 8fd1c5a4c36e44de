/*
 * Lets tests look inside XMSHandle and XMSManager through static one-line readers that take a
 * const object and change nothing in it. Both classes have to grant these two structs access to
 * their private members, so a field renamed there must be renamed here too.
 */
#ifndef XMSKIT_TESTS_PROBES_H
#define XMSKIT_TESTS_PROBES_H

#include "XMSHandle.h"
#include "XMSManager.h"

// Read access to the library's private fields, for tests only.
struct XMSManagerProbe {
    static XMSHandle* current(const XMSManager& m) { return m.current; }
    static XMSHandle* first(const XMSManager& m) { return m.first; }
    static XMSHandle* last(const XMSManager& m) { return m.last; }
    static FarPointer hmaAddress(const XMSManager& m) { return m.hmaAddress; }
};

struct XMSHandleProbe {
    // Offsets as wide signed values: a window that holds nothing starts at -1.
    static int64_t size(const XMSHandle& h) { return h.size; }
    static int64_t position(const XMSHandle& h) { return h.position; }
    static bool buffering(const XMSHandle& h) { return h.buffering(); }
    static uint8_t flags(const XMSHandle& h) { return h.flags; }
    // The live buffer, not a copy: its bytes change when the window is loaded again.
    static uint8_t* buffer(const XMSHandle& h) { return h.buffer; }
    // Turns the emptyWindow marker into -1, so tests need not know its value.
    static int64_t windowStart(const XMSHandle& h) {
        return h.windowStart == XMSHandle::emptyWindow ? -1 : static_cast<int64_t>(h.windowStart);
    }
    static int64_t bufferSize(const XMSHandle& h) { return h.bufferSize; }
    static int64_t windowPos(const XMSHandle& h) { return h.windowPos; }
    static XMSHandle* prev(const XMSHandle& h) { return h.prev; }
    static XMSHandle* next(const XMSHandle& h) { return h.next; }
};

#endif
