#include "XMSManager.h"

#include "FarMemory.h"
#include "XMSDriver.h"

int16_t XMSManager::present = 0;
int32_t XMSManager::largestFreeKB = 0;
int32_t XMSManager::totalFreeKB = 0;

namespace {

constexpr uint16_t hmaSegment = 0xFFFF;
constexpr uint16_t hmaFirstOffset = 0x0010;
constexpr uint32_t hmaBytes = 65520;

// Each product fits 32 bits, but their sum need not: compare without adding.
bool fitsHMA(uint32_t start, uint32_t length) { return start <= hmaBytes && length <= hmaBytes - start; }

}

XMSManager::XMSManager()
    : hmaOwned(0), hmaAddress(), current(nullptr), first(nullptr), last(nullptr) {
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
XMSManager::~XMSManager() {}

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
    return xmsGlobalEnableA20() != 0 ? 1 : 0;
}

void XMSManager::globalDisableA20() {
    if (present == 0) return;
    xmsGlobalDisableA20();
}

int XMSManager::localEnableA20() {
    if (present == 0) return 0;
    return xmsLocalEnableA20() != 0 ? 1 : 0;
}

void XMSManager::localDisableA20() {
    if (present == 0) return;
    xmsLocalDisableA20();
}

int XMSManager::queryA20() {
    if (present == 0) return 0;
    return xmsQueryA20() != 0 ? 1 : 0;
}
