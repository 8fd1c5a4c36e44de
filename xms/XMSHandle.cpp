#include "XMSHandle.h"

#include "Heap.h"

XMSManager* XMSHandle::manager = nullptr;
const XMSHandle::DirectCalls* XMSHandle::directCalls = nullptr;

namespace {

// The window the constructor falls back to when the request cannot be had.
constexpr uint16_t fallbackWindow = 10;

}

XMSHandle::XMSHandle(uint16_t handleNumber, uint32_t blockSize, uint16_t windowRequest)
    : handle(handleNumber),
      size(blockSize),
      position(0),
      flags(bufferingFlag),
      buffer(nullptr),
      windowStart(0),
      // An empty block keeps the whole request, so that the window serves
      // when the block grows.
      bufferSize(windowRequest < blockSize || blockSize == 0 ? windowRequest : blockSize),
      windowPos(0),
      servingLength(0),
      blockAddress(),
      directLimit(0),
      prev(nullptr),
      next(nullptr) {
    // The window is not loaded yet: it holds none of the block's bytes, so
    // that its first write-back cannot store the heap's leftovers over them.
    forgetWindow();
    buffer = static_cast<uint8_t*>(platform::heapAllocate(windowRequest));
    if (buffer != nullptr) return;
    buffer = static_cast<uint8_t*>(platform::heapAllocate(fallbackWindow));
    if (buffer != nullptr) {
        bufferSize = fallbackWindow;
        return;
    }
    bufferSize = 0;
    setBufferingFlag(false);
}

// The window is not written back: the registry has freed the block already,
// and has given back what direct mode took before it did.
XMSHandle::~XMSHandle() {
    if (buffer != nullptr) platform::heapRelease(buffer);
}

void* XMSHandle::operator new(size_t bytes) noexcept { return platform::heapAllocate(bytes); }

void XMSHandle::operator delete(void* object) noexcept { platform::heapRelease(object); }

void XMSHandle::setBufferingFlag(bool on) {
    flags = static_cast<uint8_t>(on ? (flags | bufferingFlag) : (flags & ~bufferingFlag));
    refreshServingLength();
}

void XMSHandle::refreshServingLength() {
    bool serves = buffering() && windowHolds() && position >= windowStart && windowPos == position - windowStart &&
                  windowPos < windowLength();
    servingLength = serves ? windowLength() : 0;
}
