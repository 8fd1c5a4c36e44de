/*
 * Turns calls to the XMS driver for free memory, the HMA, the A20 line, the version and block
 * information into a return value plus a reason in lastError. The constructor looks for the driver
 * and links the object into a list; at a break giveBackAll walks that list and has each manager
 * undo what it still holds. The driver's figures, version and last error are static, so all
 * managers share them, while HMA ownership and the A20 records belong to one object. The 32-bit
 * queries go through ready32, which has the version asked when it is still unknown.
 */
#include "XMSManager.h"

#include "Break.h"
#include "FarMemory.h"
#include "XMSCodes.h"
#include "XMSDriver.h"
#include "XMSHandle.h"

int16_t XMSManager::present = 0;
int32_t XMSManager::largestFreeKB = 0;
int32_t XMSManager::totalFreeKB = 0;
XMSManager* XMSManager::firstLive = nullptr;
uint16_t XMSManager::driverVersion = 0;
uint16_t XMSManager::driverRevision = 0;
int16_t XMSManager::hmaExists = 0;
uint8_t XMSManager::lastError = 0;

namespace {

using xmsError::hmaNotAllocated;
using xmsError::notImplemented;

constexpr uint16_t hmaSegment = 0xFFFF;
constexpr uint16_t hmaFirstOffset = 0x0010;
// Offsets 0010h to FFFFh of the segment: 65536 - 16 = 65520 bytes.
constexpr uint32_t hmaBytes = 65520;

// Each product fits 32 bits, but their sum need not: compare without adding.
bool fitsHMA(uint32_t start, uint32_t length) { return start <= hmaBytes && length <= hmaBytes - start; }

// Functions that answer with figures rather than a success flag (07h, 08h,
// 88h) say they were refused only through an error code in BL; BL is loaded
// as 0, so a driver that leaves it alone has refused nothing.
uint8_t figureCallError() { return xmsErrorBL >= xmsError::firstRefusal ? xmsErrorBL : 0; }

// Held at the largest positive value, since a negative figure means refusal to the callers:
// 80000000h KB becomes 7FFFFFFFh, not a negative number.
int32_t kbFigure(uint32_t kb) { return kb > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(kb); }

}

// Must follow its driver call with no other between them, as xmsErrorBL holds only the latest
// answer. A refusal that leaves BL at 0 returns 0 with lastError 0 too.
int XMSManager::succeeded(uint16_t ax) {
    lastError = ax != 0 ? 0 : xmsErrorBL;
    return ax != 0 ? 1 : 0;
}

int XMSManager::failWith(uint8_t code) {
    lastError = code;
    return 0;

}

XMSManager::XMSManager()
    : hmaOwned(0), hmaAddress(), localA20Enables(0), globalA20Enabled(false), nextLive(firstLive),
      current(nullptr), currentHandle(noHandle), first(nullptr), last(nullptr) {
    // nextLive took the old head in the initializer list, so the new object goes in front with the
    // chain whole. This happens even without a driver; giveBack then returns at once.
    firstLive = this;
    platform::atBreak(giveBackAll);
    // Another driver may answer now: nothing is known of its version.
    driverVersion = 0;
    driverRevision = 0;
    hmaExists = 0;
    lastError = 0;
    if (xmsDetect() == 0) {
        present = 0;
        largestFreeKB = 0;
        lastError = notImplemented;
        return;
    }
    present = 1;
    // Sets lastError as well, so a refusal here is what the program finds after construction.
    queryFree();
}

// The registry's objects and blocks outlive the manager: each program frees
// its blocks and gives the HMA back itself.
XMSManager::~XMSManager() {
    // Walks the links rather than the objects, so unlinking the head needs no case of its own.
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
        // Copied out first, because freeEMB deletes the object that holds it.
        uint16_t handle = first->handle;
        // A locked block cannot be freed; a lock count is at most 255.
        for (int i = 0; i < 256 && xmsUnlock(handle) != 0; ++i) {
        }
        // Takes the object out of the registry even when the driver refuses, so first moves on and
        // the loop ends.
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
    if (present == 0) {
        failWith(notImplemented);
        return -1;
    }
    largestFreeKB = static_cast<int32_t>(static_cast<uint32_t>(xmsQueryFree(1)));
    // Kept before the next query overwrites BL; of two refusals the first is reported.
    uint8_t first = figureCallError();
    totalFreeKB = static_cast<int32_t>(static_cast<uint32_t>(xmsQueryFree(2)));
    uint8_t second = figureCallError();
    lastError = first != 0 ? first : second;
    return largestFreeKB;
}

int XMSManager::requestHMA() {
    if (present == 0) return failWith(notImplemented);
    if (succeeded(xmsRequestHMA()) == 0) return 0;
    hmaOwned = 1;
    hmaAddress = FarPointer(hmaSegment, hmaFirstOffset);
    return 1;
}

void XMSManager::releaseHMA() {
    // Ownership ends here whatever the driver answers; a refusal shows only in lastError.
    if (present == 1 && hmaOwned == 1) {
        succeeded(xmsReleaseHMA());
        hmaOwned = 0;
    } else {
        failWith(present == 0 ? notImplemented : hmaNotAllocated);
    }
}

// Position and count are in elements: size 4, first 100, count 10 give start 400 and length 40,
// written from FFFF:01A0. A range outside the HMA, or an HMA not held, copies nothing and leaves
// lastError alone.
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
    if (present == 0) return failWith(notImplemented);
    if (hmaOwned == 0) return failWith(hmaNotAllocated);
    if (succeeded(xmsGlobalEnableA20()) == 0) return 0;
    // Remembered so that giveBack can undo it at a break.
    globalA20Enabled = true;
    return 1;
}

void XMSManager::globalDisableA20() {
    if (present == 0) {
        failWith(notImplemented);
        return;
    }
    succeeded(xmsGlobalDisableA20());
    globalA20Enabled = false;
}

int XMSManager::localEnableA20() {
    if (present == 0) return failWith(notImplemented);
    if (succeeded(xmsLocalEnableA20()) == 0) return 0;
    // Only granted enables count, so giveBack makes one disable for each still open.
    ++localA20Enables;
    return 1;
}

void XMSManager::localDisableA20() {
    if (present == 0) {
        failWith(notImplemented);
        return;
    }
    // The driver lowers its count whether or not the line goes off (94h).
    succeeded(xmsLocalDisableA20());
    // Stops at 0: the unsigned count would wrap to 65535, and giveBack would then make that many
    // disable calls.
    if (localA20Enables > 0) --localA20Enables;
}

// A line that is off is an answer, not a refusal: only a code in BL is one.
int XMSManager::queryA20() {
    if (present == 0) return failWith(notImplemented);
    int on = xmsQueryA20() != 0 ? 1 : 0;
    // A return of 0 means off or refused; lastError tells the two apart.
    lastError = on ? 0 : figureCallError();
    return on;
}

int XMSManager::queryVersion() {
    if (present == 0) return failWith(notImplemented);
    uint16_t revision = 0, hma = 0;
    driverVersion = xmsGetVersion(&revision, &hma);
    driverRevision = revision;
    hmaExists = hma != 0 ? 1 : 0;
    lastError = 0;
    return 1;
}

int XMSManager::has32BitFunctions() {
    if (present == 0) return 0;
    // The constructor sets the version back to 0, so the first need after it asks the driver
    // again.
    if (driverVersion == 0) queryVersion();
    return driverVersion >= xmsVersion::v3 ? 1 : 0;
}

int XMSManager::ready32() {
    // has32BitFunctions answers 0 without giving a reason, so the refusal is recorded here.
    if (present == 0 || has32BitFunctions() == 0) return failWith(notImplemented);
    return 1;
}

int XMSManager::infoEMB(uint16_t handle, XMSBlockInfo* info) {
    if (present == 0) return failWith(notImplemented);
    uint8_t locks = 0, handles = 0;
    uint16_t kb = 0;
    if (succeeded(xmsHandleInfo(handle, &locks, &handles, &kb)) == 0) return 0;
    // With a null info the call still tells whether the driver accepts the handle. On a refusal
    // *info keeps its old contents.
    if (info != nullptr) {
        info->kb = kb;
        info->lockCount = locks;
        info->freeHandles = handles;
    }
    return 1;
}

int32_t XMSManager::queryAnyFree() {
    if (ready32() == 0) return -1;
    uint32_t total = 0;
    uint32_t largest = xmsQueryAnyFree(&total, nullptr);
    lastError = figureCallError();
    // These replace the figures of queryFree in the same fields, which hold the answer of
    // whichever query ran last.
    largestFreeKB = kbFigure(largest);
    totalFreeKB = kbFigure(total);
    return largestFreeKB;
}

int32_t XMSManager::queryAnyFree(int32_t* totalKB) {
    int32_t largest = queryAnyFree();
    // kbFigure never gives a negative number, so a negative largest can only be the refusal of
    // ready32; the total then reads -1 instead of an older figure.
    if (totalKB != nullptr) *totalKB = largest < 0 ? -1 : totalFreeKB;
    return largest;
}

int XMSManager::infoAnyEMB(uint16_t handle, XMSBlockInfo* info) {
    if (ready32() == 0) return 0;
    uint8_t locks = 0;
    uint16_t handles = 0;
    uint32_t kb = 0;
    if (succeeded(xmsHandleInfoAny(handle, &locks, &handles, &kb)) == 0) return 0;
    if (info != nullptr) {
        info->kb = kb;
        info->lockCount = locks;
        info->freeHandles = handles;
    }
    return 1;
}

const char* XMSManager::errorName(uint8_t code) {
    for (const xmsError::Name& e : xmsError::names) {
        if (e.code == code) return e.text;
    }
    return xmsError::unknownName;
}
