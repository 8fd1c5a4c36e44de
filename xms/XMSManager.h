#ifndef XMSKIT_XMS_XMSMANAGER_H
#define XMSKIT_XMS_XMSMANAGER_H

#include <stdint.h>

#include "FarPointer.h"
#include "XMSCodes.h"
#include "XMSMove.h"

class XMSHandle;

// What the driver tells of one block (functions 0Eh and 8Eh).
struct XMSBlockInfo {
    uint32_t kb = 0;           // the block's size in KB
    uint8_t lockCount = 0;
    uint16_t freeHandles = 0;  // handles the driver has left (0Eh tells at most 255)
};

// The one object through which a program uses the XMS driver: free memory,
// the HMA, the A20 line, the registry of the blocks it allocated, and block
// moves. Destroying it releases nothing at the driver. A break (Ctrl-C,
// Ctrl-Break) that ends the program gives back what every live manager holds
// (giveBackAll) before the program ends.
class XMSManager {
public:
    XMSManager();
    ~XMSManager();
    XMSManager(const XMSManager&) = delete;
    XMSManager& operator=(const XMSManager&) = delete;

    // 1 while this object holds the HMA.
    int16_t hmaOwned;

    static int16_t present;
    static int32_t largestFreeKB;
    static int32_t totalFreeKB;

    int32_t queryFree();

    int requestHMA();
    void releaseHMA();
    FarPointer writeHMA(uint16_t elementSize, uint16_t firstElement, uint16_t count, FarPointer source);
    FarPointer readHMA(uint16_t elementSize, uint16_t firstElement, uint16_t count, FarPointer destination);

    int globalEnableA20();
    void globalDisableA20();
    int localEnableA20();
    void localDisableA20();
    int queryA20();

    uint16_t allocEMB(uint16_t kb);
    int reallocEMB(uint16_t handle, uint16_t kb);
    void freeEMB(uint16_t handle);
    void discardEMB(uint16_t handle);
    XMSHandle* findEMB(uint16_t handle);
    XMSHandle* getEMB(uint16_t handle);
    int32_t lockEMB(uint16_t handle);
    int unlockEMB(uint16_t handle);

    int copyToEMB(uint16_t destHandle, uint32_t destOffset, FarPointer source, int32_t length);
    int copyFromEMB(FarPointer destination, uint16_t sourceHandle, uint32_t sourceOffset, int32_t length);
    int copyEMBToEMB(uint16_t destHandle, uint32_t destOffset, uint16_t sourceHandle, uint32_t sourceOffset,
                     int32_t length);

    // Moves through the flat segment (FlatMemory.h) to and from a block that
    // the caller has locked, by the address lockEMB gave, with no driver
    // call. The caller holds the A20 line on (localEnableA20) for as long as
    // it uses them, as for writeHMA, keeps the block locked, and keeps to the
    // block's size: nothing checks the offset. 1 when moved; 0, with
    // nothing moved, where the machine has no flat segment (a V86 monitor:
    // use the moves), for a null address, and for an odd or negative length
    // (as the moves refuse it).
    int copyToLocked(int32_t blockAddress, uint32_t offset, FarPointer source, int32_t length);
    int copyFromLocked(FarPointer destination, int32_t blockAddress, uint32_t offset, int32_t length);

    // Gives back what every live manager holds at the driver: each block of
    // its registry (unlocked first), the local A20 enables it made and has
    // not undone, a global enable, the HMA. The platform runs it when a break
    // ends the program (Break.h).
    static void giveBackAll();

    // The driver's version (00h): BCD, 0300h for XMS 3.0, 0 until asked.
    static uint16_t driverVersion;
    static uint16_t driverRevision;
    // 1 when the driver says that the machine has an HMA.
    static int16_t hmaExists;
    int queryVersion();
    // 1 for a driver of XMS 3.0 or later, which has the 32-bit functions;
    // asks the version first when no query since the construction has.
    int has32BitFunctions();

    // Block information (0Eh), any handle: 1 and *info filled, else 0.
    int infoEMB(uint16_t handle, XMSBlockInfo* info);

    // The 32-bit functions, for machines beyond 64 MB. On a 2.0 driver (or
    // without a driver) they fail without a call: -1, 0, or 0. An allocation
    // or reallocation that the driver grants is then asked its block's size
    // (8Eh): a block smaller than asked is refused with shortGrant, and a new
    // one is freed again.
    int32_t queryAnyFree();
    // As queryAnyFree, with the total free memory beside the largest block.
    int32_t queryAnyFree(int32_t* totalKB);
    uint16_t allocAnyEMB(uint32_t kb);
    int reallocAnyEMB(uint16_t handle, uint32_t kb);
    int infoAnyEMB(uint16_t handle, XMSBlockInfo* info);

    // The error code of the last refusal: BL of the refused driver call, or
    // the code the driver gives for the same fault when the manager refused
    // without calling it; 0 after a success.
    static uint8_t lastError;
    // XMS 3.0's name of an error code, e.g. "The handle is invalid".
    static const char* errorName(uint8_t code);
    // The manager's own reason, outside XMS 3.0's codes (which start at
    // 80h): the driver said it granted a 32-bit allocation or reallocation
    // but its block is smaller than asked (a driver that reads only the low
    // 16 bits of the size).
    static constexpr uint8_t shortGrant = xmsError::shortGrant;

    // The largest block whose size in bytes 32 bits hold: 4 GB less 1 KB.
    static constexpr uint32_t largestBlockKB = 4194303;

private:
    // Returns 0 when no object could be made for the block.
    int registerEMB(uint16_t handle, uint32_t kb);
    // Whether a call that answers in AX succeeded: 1 when AX is nonzero,
    // else 0; lastError becomes 0 or BL.
    static int succeeded(uint16_t ax);
    // The manager's own refusal of a call it does not pass on: lastError
    // becomes code; returns 0.
    static int failWith(uint8_t code);
    // 1 when the version is known to be 3.0 or later; else 0, the refusal kept.
    int ready32();
    // 1 when the block has at least kb KB as 8Eh tells it; else 0 with the
    // reason kept: shortGrant, or 8Eh's own refusal.
    static int grantedAtLeast(uint16_t handle, uint32_t kb);
    // One driver move through a fresh record; handle 0 with a far address.
    static int move(int32_t length, uint16_t sourceHandle, uint32_t sourceOffset, uint16_t destHandle,
                    uint32_t destOffset);
    // The moves whose handle is not current's, or that are refused: every
    // test in its order and the walk, then the short way.
    int copyToEMBLookingUp(uint16_t destHandle, uint32_t destOffset, FarPointer source, int32_t length);
    int copyFromEMBLookingUp(FarPointer destination, uint16_t sourceHandle, uint32_t sourceOffset,
                             int32_t length);
    // 1 when current is the registered object of the handle: a handle is
    // registered once, so the walk of findEMB would end there too.
    int isCurrent(uint16_t handle) const { return currentHandle == handle ? 1 : 0; }
    // current and currentHandle change together, here alone.
    void setCurrent(XMSHandle* object);
    static void copyBytes(FarPointer destination, FarPointer source, uint16_t count);

    void giveBack();

    FarPointer hmaAddress;
    // Local A20 enables not undone yet, and whether the line was enabled
    // globally and not disabled since.
    uint16_t localA20Enables;
    bool globalA20Enabled;
    // Every live manager, for a break.
    XMSManager* nextLive;
    static XMSManager* firstLive;
    XMSHandle* current;
    // current's handle number, or noHandle (no handle's) while it is null:
    // the last lookup remembered, so that a move tests one word.
    uint32_t currentHandle;
    static constexpr uint32_t noHandle = 0xFFFFFFFFu;
    XMSHandle* first;
    XMSHandle* last;

    friend struct XMSManagerProbe;
};

#endif
