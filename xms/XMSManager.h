#ifndef XMSKIT_XMS_XMSMANAGER_H
#define XMSKIT_XMS_XMSMANAGER_H

#include <stdint.h>

#include "FarPointer.h"
#include "XMSMove.h"

class XMSHandle;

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

    // Gives back what every live manager holds at the driver: each block of
    // its registry (unlocked first), the local A20 enables it made and has
    // not undone, a global enable, the HMA. The platform runs it when a break
    // ends the program (Break.h).
    static void giveBackAll();

private:
    // Returns 0 when no object could be made for the block.
    int registerEMB(uint16_t handle, uint16_t kb);
    // One driver move through a fresh record; handle 0 with a far address.
    static int move(int32_t length, uint16_t sourceHandle, uint32_t sourceOffset, uint16_t destHandle,
                    uint32_t destOffset);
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
    XMSHandle* first;
    XMSHandle* last;

    friend struct XMSManagerProbe;
};

#endif
