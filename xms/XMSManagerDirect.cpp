// The manager's moves by a locked block's address, through the flat segment.
#include "FlatMemory.h"
#include "XMSManager.h"

namespace {

// A piece that a 16-bit count holds, of an even length.
constexpr uint32_t piece = 0xFFF0;

// The far address of a linear one below 1 MB + 64 KB, its offset below 16,
// so that a piece never wraps inside its segment.
FarPointer farAt(uint32_t linear) {
    return FarPointer(static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 15));
}

bool usable(int32_t blockAddress, int32_t length) {
    return blockAddress != 0 && blockAddress != -1 && length >= 0 && length % 2 == 0 &&
           platform::flatMemoryReady() != 0;
}

// Both directions, a piece at a time.
int copyLocked(int32_t blockAddress, uint32_t offset, FarPointer conventional, int32_t length, bool toBlock) {
    if (!usable(blockAddress, length)) return 0;
    LinearAddress block(static_cast<uint32_t>(blockAddress) + offset);
    uint32_t linear = conventional.linear();
    for (uint32_t done = 0; done < static_cast<uint32_t>(length); done += piece) {
        uint32_t left = static_cast<uint32_t>(length) - done;
        uint16_t count = static_cast<uint16_t>(left < piece ? left : piece);
        if (toBlock) {
            platform::flatWrite(block.plus(done), farAt(linear + done), count);
        } else {
            platform::flatRead(farAt(linear + done), block.plus(done), count);
        }
    }
    return 1;
}

}

int XMSManager::copyToLocked(int32_t blockAddress, uint32_t offset, FarPointer source, int32_t length) {
    return copyLocked(blockAddress, offset, source, length, true);
}

int XMSManager::copyFromLocked(FarPointer destination, int32_t blockAddress, uint32_t offset, int32_t length) {
    return copyLocked(blockAddress, offset, destination, length, false);
}
