#ifndef XMSKIT_XMS_XMSHANDLEMISS_H
#define XMSKIT_XMS_XMSHANDLEMISS_H

// The window's miss, for the library's own sources: one routine, compiled
// into both of its callers (the general path and the walk's), since its
// tests are all that a miss costs beside its two moves. Its callers have
// buffering on and a window buffer; a window that holds bytes lies inside
// the block, so that its write-back needs no test of its place.
#include "FarMemory.h"
#include "XMSHandle.h"
#include "XMSManager.h"

[[gnu::always_inline]] inline int XMSHandle::moveWindow(bool walk) {
    uint32_t length = walk ? servingLength : windowLength();
    FarPointer window = platform::farPointerTo(buffer, static_cast<uint16_t>(bufferSize));
    if (manager == nullptr || ((walk || windowStart != emptyWindow) &&
                               manager->copyToEMB(handle, windowStart, window, static_cast<int32_t>(length)) == 0)) {
        // Kept, though it no longer serves: the position is outside it, or
        // the value runs past its end.
        servingLength = 0;
        return 0;
    }
    uint32_t start = windowStartFor(position, length);
    if ((!walk && (length == 0 || position >= size)) ||
        manager->copyFromEMB(window, handle, start, static_cast<int32_t>(length)) == 0) {
        forgetWindow();
        return 0;
    }
    windowStart = start;
    windowPos = position - start;
    servingLength = length;
    return 1;
}

#endif
