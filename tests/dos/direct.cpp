// DIRECT.COM: the same work on two blocks, one in direct mode and one through
// the driver's moves, and whether they came out the same: the values and
// positions the transfers gave back, the blocks' bytes as the moves see them,
// direct reads of bytes that moves wrote, a direct write right after a move
// (which resets the limits of ES on some drivers), a read into an address
// whose offset runs past its segment's end, direct mode given up and taken
// again across a resize. Each line says "same" or what differed; "direct" says
// which way the first block went (0 where a V86 monitor leaves only the moves).
#include <stdint.h>

#include "ConsoleStream.h"
#include "FarMemory.h"
#include "Program.h"
#include "XMSHandle.h"
#include "XMSManager.h"

namespace {

constexpr uint16_t blockKB = 16;
constexpr int32_t blockBytes = blockKB * 1024;
constexpr uint16_t chunk = 2048;

uint8_t bytes[chunk];
uint8_t other[chunk];
uint8_t wide[chunk + 32];

uint8_t pattern(uint32_t i, uint8_t seed) { return static_cast<uint8_t>(i * seed + (i >> 8) + 1); }

// A running digest of what the transfers gave back.
struct Digest {
    uint32_t value = 0;
    void add(uint32_t x) { value = value * 31 + x + 7; }
};

const char* sameOrNot(bool same) { return same ? "same" : "differs"; }

uint32_t script(XMSHandle& h) {
    Digest d;
    h.seek(0);
    for (uint16_t i = 0; i < 5000; ++i) {
        char c = static_cast<char>(pattern(i, 3));
        h.put(c);
    }
    d.add(static_cast<uint32_t>(h.currentPosition()));
    h.seek(100);
    int16_t i16 = 0x1234;
    int32_t i32 = 0x0BADF00D;
    h.put(i16);
    h.put(i32);
    for (uint16_t i = 0; i < chunk; ++i) bytes[i] = pattern(i, 5);
    uint16_t count = chunk;
    d.add(static_cast<uint32_t>(h.write(platform::farPointerTo(bytes, chunk), &count, 6000)));
    d.add(count);
    count = chunk;
    d.add(static_cast<uint32_t>(h.read(platform::farPointerTo(other, chunk), &count, 5500)));
    for (uint16_t i = 0; i < chunk; ++i) d.add(other[i]);
    // The last byte, a value past the end, a value that ends the block.
    char last = 'z';
    h.seek(blockBytes - 1);
    h.put(last);
    d.add(static_cast<uint32_t>(h.currentPosition()));
    h.seek(blockBytes - 2);
    h.put(i32);
    h.seek(blockBytes - 4);
    h.put(i32);
    d.add(static_cast<uint32_t>(h.currentPosition()));
    // Values back, one of them across a window's end on the moving block.
    const int32_t at[] = {100, 102, 255, 4999, 6001, blockBytes - 4};
    for (int32_t pos : at) {
        h.seek(pos);
        char c = 0;
        int16_t s = 0;
        int32_t l = 0;
        h.get(c);
        h.get(s);
        h.get(l);
        d.add(static_cast<uint8_t>(c));
        d.add(static_cast<uint16_t>(s));
        d.add(static_cast<uint32_t>(l));
        d.add(static_cast<uint32_t>(h.currentPosition()));
    }
    // An odd count is refused, the count cut at the end of the block.
    count = 301;
    d.add(static_cast<uint32_t>(h.read(platform::farPointerTo(other, chunk), &count, 0)));
    count = chunk;
    d.add(static_cast<uint32_t>(h.read(platform::farPointerTo(other, chunk), &count, blockBytes - 100)));
    d.add(count);
    d.add(static_cast<uint32_t>(h.currentPosition()));
    return d.value;
}

// The block's bytes through the moves, compared with the other block's.
bool blocksSame(XMSManager& xms, uint16_t a, uint16_t b) {
    for (uint32_t at = 0; at < static_cast<uint32_t>(blockBytes); at += chunk) {
        if (xms.copyFromEMB(platform::farPointerTo(bytes, chunk), a, at, chunk) == 0) return false;
        if (xms.copyFromEMB(platform::farPointerTo(other, chunk), b, at, chunk) == 0) return false;
        for (uint16_t i = 0; i < chunk; ++i) {
            if (bytes[i] != other[i]) return false;
        }
    }
    return true;
}

bool movedBytesAre(XMSManager& xms, uint16_t handle, uint32_t at, uint8_t seed) {
    if (xms.copyFromEMB(platform::farPointerTo(other, chunk), handle, at, chunk) == 0) return false;
    for (uint16_t i = 0; i < chunk; ++i) {
        if (other[i] != pattern(i, seed)) return false;
    }
    return true;
}

}

int programMain(int, char**) {
    XMSManager xms;
    if (XMSManager::present == 0) {
        consoleOut << "no XMS driver\n";
        return 1;
    }
    XMSHandle::manager = &xms;
    int32_t largestBefore = xms.queryFree();
    int32_t totalBefore = XMSManager::totalFreeKB;
    uint16_t a = xms.allocEMB(blockKB);
    uint16_t b = xms.allocEMB(blockKB);
    XMSHandle* direct = xms.getEMB(a);
    XMSHandle* moving = xms.getEMB(b);
    if (a == 0 || b == 0 || direct == nullptr || moving == nullptr) {
        consoleOut << "no blocks\n";
        return 1;
    }
    // Both start with the same bytes, written by moves.
    for (uint16_t i = 0; i < chunk; ++i) bytes[i] = pattern(i, 11);
    for (uint32_t at = 0; at < static_cast<uint32_t>(blockBytes); at += chunk) {
        xms.copyToEMB(a, at, platform::farPointerTo(bytes, chunk), chunk);
        xms.copyToEMB(b, at, platform::farPointerTo(bytes, chunk), chunk);
    }
    moving->setBufferSize(256);
    // The line off, where the driver turns it off at the last local disable
    // (HimemX; the BIOS left it on): direct mode must turn it on itself.
    xms.localEnableA20();
    xms.localDisableA20();
    consoleOut << "direct " << direct->setDirect(1) << "\n";

    uint32_t viaDirect = script(*direct);
    uint32_t viaMoves = script(*moving);
    consoleOut << "script " << sameOrNot(viaDirect == viaMoves) << "\n";
    moving->flushWindow();
    consoleOut << "blocks through the moves " << sameOrNot(blocksSame(xms, a, b)) << "\n";

    // Bytes that a move wrote, read directly.
    for (uint16_t i = 0; i < chunk; ++i) bytes[i] = pattern(i, 13);
    xms.copyToEMB(a, 8192, platform::farPointerTo(bytes, chunk), chunk);
    uint16_t count = chunk;
    direct->read(platform::farPointerTo(other, chunk), &count, 8192);
    bool same = true;
    for (uint16_t i = 0; i < chunk; ++i) same = same && other[i] == bytes[i];
    consoleOut << "moved bytes read directly " << sameOrNot(same) << "\n";

    // A typed value and a string write, each right after a move of the
    // other block: the driver's move leaves GS alone and may reset ES.
    for (uint16_t i = 0; i < chunk; ++i) bytes[i] = pattern(i, 17);
    xms.copyToEMB(b, 0, platform::farPointerTo(bytes, chunk), chunk);
    int32_t typed = 0x7EA5E11;
    direct->seek(12800);
    direct->put(typed);
    xms.copyToEMB(b, 0, platform::farPointerTo(bytes, chunk), chunk);
    count = chunk;
    direct->write(platform::farPointerTo(bytes, chunk), &count, 10240);
    int32_t typedBack = 0;
    xms.copyFromEMB(platform::farPointerTo(&typedBack, 4), a, 12800, 4);
    consoleOut << "a write after a move " << sameOrNot(movedBytesAre(xms, a, 10240, 17) && typedBack == typed)
               << "\n";

    // The same bytes of ours named with an offset near FFFFh: the copy runs
    // past the end of that segment into the next 64 KB.
    FarPointer near = platform::farPointerTo(wide, sizeof wide);
    uint32_t linear = near.linear();
    FarPointer high(static_cast<uint16_t>((linear >> 4) - 0x0FFF), static_cast<uint16_t>((linear & 15) + 0xFFF0));
    count = chunk;
    direct->read(high, &count, 10240);
    same = true;
    for (uint16_t i = 0; i < chunk; ++i) same = same && wide[i] == pattern(i, 17);
    consoleOut << "a read past its segment's end " << sameOrNot(same) << "\n";

    // Given up, the window takes the position up again through the moves.
    direct->setDirect(0);
    direct->seek(10240);
    char c = 0;
    direct->get(c);
    consoleOut << "direct " << direct->isDirect() << ", the window " << sameOrNot(c == static_cast<char>(pattern(0, 17)))
               << "\n";

    // Taken again, and across a resize that may move the block.
    int on = direct->setDirect(1);
    int resized = direct->resize(2 * blockKB);
    int32_t value = 0x600DCAFE;
    direct->seek(blockBytes + 1000);
    direct->put(value);
    direct->flushWindow();
    int32_t back = 0;
    xms.copyFromEMB(platform::farPointerTo(&back, 4), a, blockBytes + 1000, 4);
    consoleOut << "resized " << resized << ", direct " << (on == direct->isDirect() ? "kept" : "lost") << ", "
               << sameOrNot(back == value) << "\n";

    xms.freeEMB(a);
    xms.freeEMB(b);
    // A block still locked would not have been freed.
    bool freed = xms.getEMB(a) == nullptr && xms.queryFree() == largestBefore && XMSManager::totalFreeKB == totalBefore;
    consoleOut << "freed " << sameOrNot(freed) << "\n";
    return 0;
}
