#include "XMSManager.h"

#include "Break.h"
#include "FarMemory.h"
#include "XMSDriver.h"
#include "XMSHandle.h"

int16_t XMSManager::present = 0;
int32_t XMSManager::largestFreeKB = 0;
int32_t XMSManager::totalFreeKB = 0;
XMSManager* XMSManager::firstLive = nullptr;

namespace {

constexpr uint16_t hmaSegment = 0xFFFF;
constexpr uint16_t hmaFirstOffset = 0x0010;
constexpr uint32_t hmaBytes = 65520;

// Each product fits 32 bits, but their sum need not: compare without adding.
bool fitsHMA(uint32_t start, uint32_t length) { return start <= hmaBytes && length <= hmaBytes - start; }

}

XMSManager::XMSManager()
    : hmaOwned(0), hmaAddress(), localA20Enables(0), globalA20Enabled(false), nextLive(firstLive),
      current(nullptr), first(nullptr), last(nullptr) {
    firstLive = this;
    platform::atBreak(giveBackAll);
    if (xmsDetect() == 0) {
        present = 0;
        largestFreeKB = 0;
        return;
    }
    present = 1;
    queryFree();
}

// The registry's objects and blocks outlive the manager: each program frees
// its blocks and gives the HMA back itself.
XMSManager::~XMSManager() {
    for (XMSManager** at = &firstLive; *at != nullptr; at = &(*at)->nextLive) {
        if (*at == this) {
            *at = nextLive;
            break;
        }
    }
}

void XMSManager::giveBackAll() {
    for (XMSManager* manager = firstLive; manager != nullptr; manager = manager->nextLive) manager->giveBack();
}

void XMSManager::giveBack() {
    if (present == 0) return;
    while (first != nullptr) {
        uint16_t handle = first->handle;
        // A locked block cannot be freed; a lock count is at most 255.
        for (int i = 0; i < 256 && xmsUnlock(handle) != 0; ++i) {
        }
        freeEMB(handle);
    }
    for (; localA20Enables > 0; --localA20Enables) xmsLocalDisableA20();
    if (globalA20Enabled) {
        xmsGlobalDisableA20();
        globalA20Enabled = false;
    }
    releaseHMA();
}

int32_t XMSManager::queryFree() {
    if (present == 0) return -1;
    largestFreeKB = static_cast<int32_t>(static_cast<uint32_t>(xmsQueryFree(1)));
    totalFreeKB = static_cast<int32_t>(static_cast<uint32_t>(xmsQueryFree(2)));
    return largestFreeKB;
}

int XMSManager::requestHMA() {
    if (present == 0) return 0;
    if (xmsRequestHMA() == 0) return 0;
    hmaOwned = 1;
    hmaAddress = FarPointer(hmaSegment, hmaFirstOffset);
    return 1;
}

void XMSManager::releaseHMA() {
    if (present == 1 && hmaOwned == 1) {
        xmsReleaseHMA();
        hmaOwned = 0;
    }
}

FarPointer XMSManager::writeHMA(uint16_t elementSize, uint16_t firstElement, uint16_t count, FarPointer source) {
    uint32_t start = static_cast<uint32_t>(firstElement) * elementSize;
    uint32_t length = static_cast<uint32_t>(count) * elementSize;
    if (!fitsHMA(start, length) || hmaOwned == 0) return FarPointer();
    hmaAddress = FarPointer(hmaSegment, static_cast<uint16_t>(hmaFirstOffset + start));
    copyBytes(hmaAddress, source, static_cast<uint16_t>(length));
    return hmaAddress;
}

FarPointer XMSManager::readHMA(uint16_t elementSize, uint16_t firstElement, uint16_t count,
                               FarPointer destination) {
    uint32_t start = static_cast<uint32_t>(firstElement) * elementSize;
    uint32_t length = static_cast<uint32_t>(count) * elementSize;
    if (!fitsHMA(start, length) || hmaOwned == 0) return FarPointer();
    hmaAddress = FarPointer(hmaSegment, static_cast<uint16_t>(hmaFirstOffset + start));
    copyBytes(destination, hmaAddress, static_cast<uint16_t>(length));
    return destination;
}

void XMSManager::copyBytes(FarPointer destination, FarPointer source, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        platform::farWriteByte(destination.plus(i), platform::farReadByte(source.plus(i)));
    }
}

int XMSManager::globalEnableA20() {
    if (present == 0 || hmaOwned == 0) return 0;
    if (xmsGlobalEnableA20() == 0) return 0;
    globalA20Enabled = true;
    return 1;
}

void XMSManager::globalDisableA20() {
    if (present == 0) return;
    xmsGlobalDisableA20();
    globalA20Enabled = false;
}

int XMSManager::localEnableA20() {
    if (present == 0) return 0;
    if (xmsLocalEnableA20() == 0) return 0;
    ++localA20Enables;
    return 1;
}

void XMSManager::localDisableA20() {
    if (present == 0) return;
    // The driver lowers its count whether or not the line goes off (94h).
    xmsLocalDisableA20();
    if (localA20Enables > 0) --localA20Enables;
}

int XMSManager::queryA20() {
    if (present == 0) return 0;
    return xmsQueryA20() != 0 ? 1 : 0;
}
