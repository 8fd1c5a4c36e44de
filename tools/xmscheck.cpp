// xmscheck: checks the machine's XMS driver against XMS 3.0, one line per
// check: what was asked, what XMS 3.0 requires, what the driver did, and
// "ok" or "departs". Exit status 0 when the driver conforms, 1 when it
// departs anywhere, 2 without a driver.
//
// It must be safe on a real PC: it touches only blocks and buffers of its
// own, takes the HMA only when it is free and gives it back, leaves the A20
// line as it found it, and frees every block it got, also after a refusal.
#include "Break.h"
#include "ConsoleStream.h"
#include "FarMemory.h"
#include "Program.h"
#include "XMSDriver.h"
#include "XMSHandle.h"
#include "XMSManager.h"
#include "XMSMove.h"

namespace {

// Error codes, as XMS 3.0 names them in XMSManager::errorName.
constexpr uint8_t notImplemented = 0x80, hmaMissing = 0x90, hmaInUse = 0x91, hmaNotAllocated = 0x93,
                  a20StillOn = 0x94, noMemory = 0xA0, noHandles = 0xA1, badHandle = 0xA2, badSourceHandle = 0xA3,
                  badSourceOffset = 0xA4, badDestHandle = 0xA5, badDestOffset = 0xA6, badLength = 0xA7,
                  badOverlap = 0xA8, notLocked = 0xAA, locked = 0xAB, lockOverflow = 0xAC;

unsigned checks = 0, passed = 0, departed = 0, skipped = 0;

// --- the output -------------------------------------------------------------

void hex4(uint16_t v) { consoleOut << hexByte(v >> 8) << hexByte(v) << 'h'; }
void hex8(uint32_t v) {
    consoleOut << hexByte(v >> 24) << hexByte(v >> 16) << hexByte(v >> 8) << hexByte(v) << 'h';
}

// "NN what was asked: needs " ... then(): "; got " ... verdict().
void ask(const char* asked) {
    ++checks;
    consoleOut << (checks < 10 ? " " : "") << checks << ' ' << asked << ": needs ";
}
void then() { consoleOut << "; got "; }
bool verdict(bool ok) {
    consoleOut << (ok ? ": ok\n" : ": departs\n");
    ++(ok ? passed : departed);
    return ok;
}
void skip(const char* asked, const char* why) {
    ++checks;
    ++skipped;
    consoleOut << (checks < 10 ? " " : "") << checks << ' ' << asked << ": skipped, " << why << "\n";
}

void needRefusal(uint8_t code) {
    consoleOut << "AX=0000h BL=" << hexByte(code) << "h (" << XMSManager::errorName(code) << ")";
}
void gotAnswer(const Registers& r) {
    consoleOut << "AX=";
    hex4(r.ax);
    if (r.ax == 0) consoleOut << " BL=" << hexByte(r.bl()) << 'h';
}
void gotBytes(bool right) { consoleOut << (right ? ", bytes right" : ", bytes wrong"); }

// --- the driver --------------------------------------------------------------

Registers call(uint8_t function, uint16_t dx = 0, uint16_t bx = 0) {
    Registers r;
    r.setAh(function);
    r.dx = dx;
    r.bx = bx;
    xmsCall(r);
    return r;
}

bool refusedWith(const Registers& r, uint8_t code) { return r.ax == 0 && r.bl() == code; }

// A call that XMS 3.0 requires to be refused with `code`.
bool refusal(const char* asked, const Registers& r, uint8_t code) {
    ask(asked);
    needRefusal(code);
    then();
    gotAnswer(r);
    return verdict(refusedWith(r, code));
}

// A call that must succeed.
bool success(const char* asked, const Registers& r) {
    ask(asked);
    consoleOut << "AX=0001h";
    then();
    gotAnswer(r);
    return verdict(r.ax == 1);
}

Registers move(uint32_t length, uint16_t sourceHandle, uint32_t sourceOffset, uint16_t destHandle,
               uint32_t destOffset) {
    XMSMove record;
    record.Length = length;
    record.SourceHandle = sourceHandle;
    record.SourceOffset = sourceOffset;
    record.DestHandle = destHandle;
    record.DestOffset = destOffset;
    FarPointer at = platform::farPointerTo(&record, sizeof record);
    Registers r;
    r.setAh(0x0B);
    r.ds = at.segment();
    r.si = at.offset();
    xmsCall(r);
    return r;
}

// Conventional memory of our own for the moves.
constexpr uint16_t bufferBytes = 1024;
uint8_t source[bufferBytes];
uint8_t target[bufferBytes];

uint32_t far(uint8_t* bytes) { return platform::farPointerTo(bytes, bufferBytes).packed(); }
uint8_t pattern(unsigned i) { return static_cast<uint8_t>(i * 7 + i / 253 + 1); }
void fillSource(uint8_t salt) {
    for (unsigned i = 0; i < bufferBytes; ++i) source[i] = static_cast<uint8_t>(pattern(i) + salt);
}
void clearTarget() {
    for (unsigned i = 0; i < bufferBytes; ++i) target[i] = 0;
}
bool same(const uint8_t* a, const uint8_t* b, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}
// The first n bytes of a block, read into target; false when refused.
bool readBlock(uint16_t handle, uint32_t offset, unsigned n) {
    clearTarget();
    return move(n, handle, offset, 0, far(target)).ax == 1;
}
// The block holds source's first n bytes at offset.
bool holds(uint16_t handle, uint32_t offset, unsigned n) { return readBlock(handle, offset, n) && same(source, target, n); }
bool store(uint16_t handle, uint32_t offset, unsigned n) { return move(n, 0, far(source), handle, offset).ax == 1; }

// --- what we took ------------------------------------------------------------

constexpr unsigned mostBlocks = 300;
uint16_t owned[mostBlocks];
unsigned ownedCount = 0;
unsigned localEnables = 0;
bool hmaHeld = false, globalOn = false;

uint16_t own(uint16_t handle) {
    if (handle != 0 && ownedCount < mostBlocks) owned[ownedCount++] = handle;
    return handle;
}
void disown(uint16_t handle) {
    for (unsigned i = 0; i < ownedCount; ++i) {
        if (owned[i] == handle) {
            owned[i] = owned[--ownedCount];
            return;
        }
    }
}
uint16_t allocate(uint16_t kb) {
    Registers r = call(0x09, kb);
    return r.ax == 1 ? own(r.dx) : 0;
}
// Frees our block; a driver that freed it already (a departure) has it no more.
Registers release(uint16_t handle) {
    Registers r = call(0x0A, handle);
    if (r.ax == 1 || r.bl() == badHandle) disown(handle);
    return r;
}
// Unlocks until the driver says the block is not locked (at most 256 times),
// then frees it. A block the driver will not free is given up all the same,
// so that no loop over our blocks can go on for ever.
void giveBack(uint16_t handle) {
    for (unsigned i = 0; i < 256 && call(0x0D, handle).ax == 1; ++i) {
    }
    release(handle);
    disown(handle);
}
// A handle that names no block: one of ours, freed. 0 when none can be had,
// and the check is skipped: a move with handle 0 would write to
// conventional memory at 0000:0000.
uint16_t invalidHandle() {
    uint16_t h = allocate(0);
    if (h == 0) h = allocate(4);
    if (h != 0) release(h);
    return h;
}

void invalidRefusal(const char* asked, uint8_t function, uint16_t invalid, uint16_t bx = 0) {
    if (invalid == 0) {
        skip(asked, "no handle to free for it");
        return;
    }
    refusal(asked, call(function, invalid, bx), badHandle);
}

Registers localEnable() {
    Registers r = call(0x05);
    if (r.ax == 1) ++localEnables;
    return r;
}
Registers localDisable() {
    Registers r = call(0x06);
    if (localEnables != 0) --localEnables;
    return r;
}
int a20() { return call(0x07).ax == 1 ? 1 : 0; }

// --- the machine's state, before and after -------------------------------------

struct State {
    uint32_t totalKB, largestKB;
    uint8_t hma;  // 0 free, else the refusal's code
    int a20;
};

void takeState(XMSManager& xms, State& s) {
    if (xms.has32BitFunctions()) {
        xms.queryAnyFree();
    } else {
        xms.queryFree();
    }
    s.totalKB = static_cast<uint32_t>(XMSManager::totalFreeKB);
    s.largestKB = static_cast<uint32_t>(XMSManager::largestFreeKB);
    s.hma = 0;
    if (xms.requestHMA()) {
        xms.releaseHMA();
    } else {
        s.hma = XMSManager::lastError != 0 ? XMSManager::lastError : 0xFF;
    }
    s.a20 = xms.queryA20();
}

void showState(const State& s) {
    consoleOut << s.totalKB << " KB free, largest block " << s.largestKB << " KB, HMA ";
    if (s.hma == 0) {
        consoleOut << "free";
    } else {
        consoleOut << "refused (" << hexByte(s.hma) << "h " << XMSManager::errorName(s.hma) << ")";
    }
    consoleOut << ", A20 " << (s.a20 ? "on" : "off");
}

// --- the checks ----------------------------------------------------------------

bool isBcd(uint16_t v) {
    for (int shift = 0; shift < 16; shift += 4) {
        if (((v >> shift) & 0xF) > 9) return false;
    }
    return true;
}

void checkVersion(const State& found) {
    Registers r = call(0x00);
    ask("00h version");
    consoleOut << "AX a BCD number, 0200h or later";
    then();
    consoleOut << "AX=";
    hex4(r.ax);
    verdict(isBcd(r.ax) && r.ax >= 0x0200);

    ask("00h HMA flag");
    consoleOut << "DX=0001h unless 01h says 90h";
    then();
    consoleOut << "DX=";
    hex4(r.dx);
    verdict((found.hma == hmaMissing) == (r.dx == 0));
}

void checkHmaAndGlobalA20(const State& found) {
    if (found.hma != 0) {
        refusal("01h request the HMA that is not free", call(0x01, 0xFFFF), found.hma);
    } else {
        hmaHeld = success("01h request the free HMA", call(0x01, 0xFFFF));
    }
    if (!hmaHeld) {
        skip("01h request it again", "the HMA is not ours");
        skip("03h global enable", "the HMA is not ours");
        skip("04h global disable with a local enable held", "the HMA is not ours");
        skip("06h local disable after that", "the HMA is not ours");
        return;
    }
    refusal("01h request it again", call(0x01, 0xFFFF), hmaInUse);

    Registers r = call(0x03);
    globalOn = r.ax == 1;
    ask("03h global enable");
    consoleOut << "AX=0001h, line on";
    then();
    gotAnswer(r);
    int on = a20();
    consoleOut << (on ? ", line on" : ", line off");
    verdict(r.ax == 1 && on);

    localEnable();
    r = call(0x04);
    if (r.ax == 1) globalOn = false;
    on = a20();
    ask("04h global disable with a local enable held");
    needRefusal(a20StillOn);
    consoleOut << ", line on";
    then();
    gotAnswer(r);
    consoleOut << (on ? ", line on" : ", line off");
    verdict(refusedWith(r, a20StillOn) && on);
    if (globalOn && call(0x04).ax == 1) globalOn = false;
    r = localDisable();
    on = a20();
    ask("06h local disable after that");
    consoleOut << (found.a20 ? "AX=0000h BL=94h, line on" : "AX=0001h, line off");
    then();
    gotAnswer(r);
    consoleOut << (on ? ", line on" : ", line off");
    verdict(found.a20 ? refusedWith(r, a20StillOn) && on : r.ax == 1 && !on);
}

void checkHmaRelease(const State& found) {
    if (found.hma != 0) {
        refusal("02h release an HMA not ours", call(0x02), found.hma == hmaMissing ? hmaMissing : hmaNotAllocated);
        skip("02h release it again", "the HMA is not ours");
        return;
    }
    if (!hmaHeld) {
        skip("02h release the HMA", "the HMA is not ours");
        skip("02h release it again", "the HMA is not ours");
        return;
    }
    if (success("02h release the HMA", call(0x02))) hmaHeld = false;
    refusal("02h release it again", call(0x02), hmaNotAllocated);
    if (hmaHeld && call(0x02).ax == 1) hmaHeld = false;
}

void checkLocalA20(const State& found) {
    Registers r = call(0x07);
    ask("07h query A20");
    consoleOut << "AX=0000h or 0001h, BL=00h";
    then();
    consoleOut << "AX=";
    hex4(r.ax);
    consoleOut << " BL=" << hexByte(r.bl()) << 'h';
    verdict(r.ax <= 1 && r.bl() == 0);

    r = localEnable();
    ask("05h local enable");
    consoleOut << "AX=0001h, line on";
    then();
    gotAnswer(r);
    int on = a20();
    consoleOut << (on ? ", line on" : ", line off");
    verdict(r.ax == 1 && on);

    success("05h local enable again", localEnable());

    r = localDisable();
    on = a20();
    ask("06h local disable, count 2 to 1");
    needRefusal(a20StillOn);
    consoleOut << ", line on";
    then();
    gotAnswer(r);
    consoleOut << (on ? ", line on" : ", line off");
    verdict(refusedWith(r, a20StillOn) && on);

    r = localDisable();
    on = a20();
    ask("06h local disable, count 1 to 0");
    consoleOut << (found.a20 ? "AX=0000h BL=94h, line on" : "AX=0001h, line off");
    then();
    gotAnswer(r);
    consoleOut << (on ? ", line on" : ", line off");
    verdict(found.a20 ? refusedWith(r, a20StillOn) && on : r.ax == 1 && !on);
}

void checkAllocation() {
    Registers before = call(0x08);
    ask("08h query free memory");
    consoleOut << "AX (largest) no more than DX (total), BL=00h";
    then();
    consoleOut << "AX=" << before.ax << " DX=" << before.dx << " BL=" << hexByte(before.bl()) << 'h';
    verdict(before.ax <= before.dx && (before.bl() == 0 || (before.dx == 0 && before.bl() == noMemory)));

    Registers r = call(0x09, 0);
    own(r.ax == 1 ? r.dx : 0);
    uint16_t empty = r.ax == 1 ? r.dx : 0;
    success("09h allocate 0 KB", r);

    r = call(0x09, 1);
    uint16_t one = r.ax == 1 ? own(r.dx) : 0;
    success("09h allocate 1 KB", r);
    if (one != 0) {
        uint8_t locks = 0xFF, handles = 0;
        uint16_t kb = 0;
        uint16_t ax = xmsHandleInfo(one, &locks, &handles, &kb);
        ask("0Eh information of a new 1 KB block");
        consoleOut << "AX=0001h DX=1 (KB) BH=0 (locks)";
        then();
        consoleOut << "AX=";
        hex4(ax);
        consoleOut << " DX=" << kb << " BH=" << unsigned(locks);
        verdict(ax == 1 && kb == 1 && locks == 0);

        r = release(one);
        Registers after = call(0x08);
        ask("0Ah free it");
        consoleOut << "AX=0001h, the free memory as before";
        then();
        gotAnswer(r);
        consoleOut << ", " << after.dx << " KB free, before " << before.dx;
        verdict(r.ax == 1 && after.dx == before.dx);
        refusal("0Ah free it again", call(0x0A, one), badHandle);
    } else {
        skip("0Eh information of a new 1 KB block", "no block");
        skip("0Ah free it", "no block");
        skip("0Ah free it again", "no block");
    }
    refusal("0Ah free handle 0", call(0x0A, 0), badHandle);

    if (before.ax < 0xFFFF) {
        r = call(0x09, static_cast<uint16_t>(before.ax + 1));
        if (r.ax == 1) own(r.dx);
        refusal("09h allocate 1 KB more than the largest free block", r, noMemory);
    } else {
        skip("09h allocate 1 KB more than the largest free block", "more than 09h can ask for");
    }

    // Every handle the driver has left, as blocks of 0 KB.
    uint8_t freeHandles = 0;
    uint16_t infoAx = empty != 0 ? xmsHandleInfo(empty, nullptr, &freeHandles, nullptr) : 0;
    unsigned had = 0;
    for (;;) {
        r = call(0x09, 0);
        if (r.ax != 1) break;
        own(r.dx);
        ++had;
        if (had == mostBlocks - 8) break;
    }
    ask("09h allocate 0 KB blocks until none is left");
    needRefusal(noHandles);
    then();
    consoleOut << had << " blocks, then ";
    gotAnswer(r);
    verdict(refusedWith(r, noHandles));
    ask("0Eh free handles, before that");
    consoleOut << "BL=the blocks that could be had";
    then();
    consoleOut << "BL=" << unsigned(freeHandles) << ", had " << had;
    verdict(infoAx == 1 && (freeHandles == had || (freeHandles == 0xFF && had > 0xFF)));
    while (ownedCount > 0) giveBack(owned[ownedCount - 1]);
}

void checkMoves() {
    uint16_t big = allocate(4), small = allocate(1);
    if (big == 0 || small == 0) {
        skip("0Bh moves", "no blocks for them");
        return;
    }
    fillSource(0);
    Registers r = move(bufferBytes, 0, far(source), big, 0);
    bool right = holds(big, 0, bufferBytes);
    ask("0Bh conventional memory to a block, 1024 bytes");
    consoleOut << "AX=0001h, the bytes in the block";
    then();
    gotAnswer(r);
    gotBytes(right);
    verdict(r.ax == 1 && right);

    clearTarget();
    r = move(bufferBytes, big, 0, 0, far(target));
    right = same(source, target, bufferBytes);
    ask("0Bh a block to conventional memory");
    consoleOut << "AX=0001h, the block's bytes";
    then();
    gotAnswer(r);
    gotBytes(right);
    verdict(r.ax == 1 && right);

    clearTarget();
    r = move(bufferBytes, 0, far(source), 0, far(target));
    right = same(source, target, bufferBytes);
    ask("0Bh conventional to conventional memory (handle 0 both)");
    consoleOut << "AX=0001h, the bytes";
    then();
    gotAnswer(r);
    gotBytes(right);
    verdict(r.ax == 1 && right);

    r = move(bufferBytes, big, 0, small, 0);
    right = holds(small, 0, bufferBytes);
    ask("0Bh a block to another");
    consoleOut << "AX=0001h, the bytes";
    then();
    gotAnswer(r);
    gotBytes(right);
    verdict(r.ax == 1 && right);

    fillSource(0x40);
    r = move(3, 0, far(source), small, 0);
    fillSource(0);
    right = holds(small, 0, 4);
    ask("0Bh odd length, 3 bytes");
    needRefusal(badLength);
    consoleOut << ", nothing moved";
    then();
    gotAnswer(r);
    consoleOut << (right ? ", nothing moved" : ", bytes moved");
    verdict(refusedWith(r, badLength) && right);

    refusal("0Bh length past the block's end, 2048 bytes into 1 KB", move(2048, big, 0, small, 0), badLength);
    refusal("0Bh source offset at the block's end", move(2, small, 1024, big, 0), badSourceOffset);
    refusal("0Bh destination offset at the block's end", move(2, big, 0, small, 1024), badDestOffset);
    r = move(4, big, 0, small, 1022);
    ask("0Bh offset 1022 and length 4 into 1 KB");
    consoleOut << "AX=0000h BL=A6h or A7h";
    then();
    gotAnswer(r);
    verdict(refusedWith(r, badDestOffset) || refusedWith(r, badLength));
    uint16_t invalid = invalidHandle();
    if (invalid != 0) {
        refusal("0Bh invalid source handle", move(2, invalid, 0, big, 0), badSourceHandle);
        refusal("0Bh invalid destination handle", move(2, big, 0, invalid, 0), badDestHandle);
    } else {
        skip("0Bh invalid source handle", "no handle to free for it");
        skip("0Bh invalid destination handle", "no handle to free for it");
    }

    // Forward: the source below the destination, inside one block.
    r = move(1000, big, 0, big, 2);
    right = readBlock(big, 2, 1000) && same(source, target, 1000);
    ask("0Bh overlapping forward, 1000 bytes from 0 to 2");
    consoleOut << "AX=0001h, the bytes";
    then();
    gotAnswer(r);
    gotBytes(right);
    verdict(r.ax == 1 && right);

    store(big, 0, bufferBytes);
    r = move(1000, big, 2, big, 0);
    ask("0Bh overlapping backward, 1000 bytes from 2 to 0");
    consoleOut << "AX=0001h (bytes not guaranteed) or BL=A8h";
    then();
    gotAnswer(r);
    verdict(r.ax == 1 || refusedWith(r, badOverlap));

    giveBack(big);
    giveBack(small);
}

void checkLocks() {
    uint16_t h = allocate(1);
    if (h == 0) {
        skip("0Ch locks", "no block for them");
        return;
    }
    Registers r = call(0x0C, h);
    uint32_t address = (static_cast<uint32_t>(r.dx) << 16) | r.bx;
    ask("0Ch lock");
    consoleOut << "AX=0001h, DX:BX above 1 MB";
    then();
    gotAnswer(r);
    consoleOut << ", ";
    hex8(address);
    verdict(r.ax == 1 && address >= 0x100000u);

    r = call(0x0C, h);
    uint32_t again = (static_cast<uint32_t>(r.dx) << 16) | r.bx;
    uint8_t count = 0;
    xmsHandleInfo(h, &count, nullptr, nullptr);
    ask("0Ch lock again");
    consoleOut << "AX=0001h, the same address, 0Eh BH=2";
    then();
    gotAnswer(r);
    consoleOut << ", ";
    hex8(again);
    consoleOut << ", BH=" << unsigned(count);
    verdict(r.ax == 1 && again == address && count == 2);

    refusal("0Fh reallocate a locked block", call(0x0F, h, 2), locked);
    r = call(0x0A, h);
    if (r.ax == 1) disown(h);
    refusal("0Ah free a locked block", r, locked);
    if (r.ax == 1) {
        // The driver freed it: the checks go on with a new block, locked twice.
        h = allocate(1);
        call(0x0C, h);
        call(0x0C, h);
    }

    Registers first = call(0x0D, h);
    r = call(0x0D, h);
    count = 0xFF;
    xmsHandleInfo(h, &count, nullptr, nullptr);
    ask("0Dh unlock twice");
    consoleOut << "AX=0001h both, 0Eh BH=0";
    then();
    gotAnswer(first);
    consoleOut << ", ";
    gotAnswer(r);
    consoleOut << ", BH=" << unsigned(count);
    verdict(first.ax == 1 && r.ax == 1 && count == 0);
    refusal("0Dh unlock an unlocked block", call(0x0D, h), notLocked);

    unsigned granted = 0;
    for (unsigned i = 0; i < 255; ++i) granted += call(0x0C, h).ax == 1 ? 1 : 0;
    count = 0;
    xmsHandleInfo(h, &count, nullptr, nullptr);
    ask("0Ch lock 255 times");
    consoleOut << "255 granted, 0Eh BH=255";
    then();
    consoleOut << granted << " granted, BH=" << count;
    verdict(granted == 255 && count == 255);
    r = call(0x0C, h);
    count = 0;
    xmsHandleInfo(h, &count, nullptr, nullptr);
    ask("0Ch the 256th lock");
    needRefusal(lockOverflow);
    consoleOut << ", BH=255";
    then();
    gotAnswer(r);
    consoleOut << ", BH=" << unsigned(count);
    verdict(refusedWith(r, lockOverflow) && count == 255);
    giveBack(h);

    uint16_t invalid = invalidHandle();
    invalidRefusal("0Ch lock an invalid handle", 0x0C, invalid);
    invalidRefusal("0Dh unlock an invalid handle", 0x0D, invalid);
    invalidRefusal("0Eh information of an invalid handle", 0x0E, invalid);
}

// Grows `handle` (kb KB now) to `to` KB and tells whether its first 1024
// bytes came through.
void grow(const char* asked, uint16_t handle, uint16_t to, bool line) {
    fillSource(static_cast<uint8_t>(to));
    store(handle, 0, bufferBytes);
    Registers r = call(0x0F, handle, to);
    uint16_t kb = 0;
    xmsHandleInfo(handle, nullptr, nullptr, &kb);
    bool right = holds(handle, 0, bufferBytes);
    ask(asked);
    consoleOut << "AX=0001h, 0Eh DX=" << to << ", the bytes kept";
    then();
    gotAnswer(r);
    consoleOut << ", DX=" << kb;
    gotBytes(right);
    consoleOut << (line ? ", A20 on" : ", A20 off");
    verdict(r.ax == 1 && kb == to && right);
}

void checkReallocation(const State& found) {
    uint16_t a = allocate(4), b = allocate(4), c = allocate(4), d = allocate(4);
    if (a == 0 || b == 0 || c == 0 || d == 0) {
        skip("0Fh reallocation", "no blocks for it");
        while (ownedCount > 0) giveBack(owned[ownedCount - 1]);
        return;
    }
    // d is the last block: it has room after it.
    grow("0Fh grow the last block, 4 to 8 KB", d, 8, a20() != 0);
    grow("0Fh shrink it, 8 to 2 KB", d, 2, a20() != 0);
    // a and c have blocks after them: to grow, they must move.
    localEnable();
    grow("0Fh grow a block followed by another, 4 to 32 KB", a, 32, a20() != 0);
    localDisable();
    if (found.a20) {
        skip("0Fh the same with A20 off", "the line was on before xmscheck");
    } else {
        grow("0Fh the same with A20 off", c, 32, a20() != 0);
    }

    Registers free = call(0x08);
    if (free.ax < 0xFFFF - 4) {
        fillSource(3);
        store(b, 0, bufferBytes);
        Registers r = call(0x0F, b, static_cast<uint16_t>(free.ax + 5));
        uint16_t kb = 0;
        xmsHandleInfo(b, nullptr, nullptr, &kb);
        bool right = holds(b, 0, bufferBytes);
        ask("0Fh grow past the free memory");
        needRefusal(noMemory);
        consoleOut << ", size and bytes kept";
        then();
        gotAnswer(r);
        consoleOut << ", DX=" << kb;
        gotBytes(right);
        verdict(refusedWith(r, noMemory) && kb == 4 && right);
    } else {
        skip("0Fh grow past the free memory", "more than 0Fh can ask for");
    }
    invalidRefusal("0Fh reallocate an invalid handle", 0x0F, invalidHandle(), 4);
    while (ownedCount > 0) giveBack(owned[ownedCount - 1]);
}

void check32Bit(XMSManager& xms) {
    if (!xms.has32BitFunctions()) {
        skip("88h, 89h, 8Eh, 8Fh", "a driver before XMS 3.0 has no 32-bit functions");
        return;
    }
    Registers small = call(0x08);
    Registers wide;
    wide.setAh(0x88);
    xmsCall(wide);
    uint32_t largest = wide.eax(), total = wide.edx();
    auto agrees = [](uint16_t figure, uint32_t kb) { return figure == (kb > 0xFFFF ? 0xFFFF : kb); };
    ask("88h query any free memory");
    consoleOut << "EAX no more than EDX, BL=00h, 08h's figures the same up to 65535";
    then();
    consoleOut << "EAX=" << largest << " EDX=" << total << " BL=" << hexByte(wide.bl()) << "h, 08h " << small.ax
               << ' ' << small.dx;
    verdict(largest <= total && wide.bl() == 0 && agrees(small.ax, largest) && agrees(small.dx, total));

    uint16_t h = xms.allocAnyEMB(2);
    ask("89h allocate 2 KB");
    consoleOut << "a handle";
    then();
    consoleOut << "handle " << h;
    if (h == 0) consoleOut << ", BL=" << hexByte(XMSManager::lastError) << 'h';
    verdict(h != 0);
    if (h != 0) {
        XMSBlockInfo info, small16;
        int ok = xms.infoAnyEMB(h, &info);
        xms.infoEMB(h, &small16);
        ask("8Eh information of it");
        consoleOut << "AX=0001h EDX=2 BH=0, CX as 0Eh's BL";
        then();
        consoleOut << "AX=" << ok << " EDX=" << info.kb << " BH=" << unsigned(info.lockCount) << " CX=" << info.freeHandles
                   << ", 0Eh BL=" << small16.freeHandles;
        verdict(ok && info.kb == 2 && info.lockCount == 0 &&
                (info.freeHandles == small16.freeHandles || (small16.freeHandles == 0xFF && info.freeHandles > 0xFF)));

        ok = xms.reallocAnyEMB(h, 3);
        info.kb = 0;
        xms.infoAnyEMB(h, &info);
        ask("8Fh reallocate it to 3 KB");
        consoleOut << "AX=0001h, 8Eh EDX=3";
        then();
        consoleOut << "AX=" << ok << ", EDX=" << info.kb;
        verdict(ok && info.kb == 3);
        xms.freeEMB(h);
    } else {
        skip("8Eh information of it", "no block");
        skip("8Fh reallocate it to 3 KB", "no block");
    }

    Registers r;
    r.setAh(0x89);
    r.setEdx(largest + 1);
    xmsCall(r);
    if (r.ax == 1) own(r.dx);
    refusal("89h allocate 1 KB more than the largest free block", r, noMemory);

    if (largest > 65600) {
        h = xms.allocAnyEMB(65600);
        XMSBlockInfo info;
        int ok = h != 0 && xms.infoAnyEMB(h, &info);
        ask("89h allocate 65600 KB, past 64 MB");
        consoleOut << "a handle, 8Eh EDX=65600";
        then();
        consoleOut << "handle " << h << ", EDX=" << (ok ? info.kb : 0);
        verdict(ok && info.kb == 65600);
        if (h != 0) xms.freeEMB(h);
    } else {
        skip("89h allocate 65600 KB, past 64 MB", "less memory free");
    }

    uint16_t invalid = invalidHandle();
    invalidRefusal("8Eh information of an invalid handle", 0x8E, invalid);
    invalidRefusal("8Fh reallocate an invalid handle", 0x8F, invalid, 4);
}

// Gives back everything that is still ours, whatever a check left behind.
void cleanUp() {
    while (ownedCount > 0) giveBack(owned[ownedCount - 1]);
    while (localEnables > 0) localDisable();
    if (globalOn) call(0x04);
    globalOn = false;
    if (hmaHeld) call(0x02);
    hmaHeld = false;
}

// A break ends the program at once: what the checks hold goes back first,
// with what the manager's own registry holds.
void giveBackOnBreak() {
    cleanUp();
    XMSManager::giveBackAll();
}

}

int programMain(int, char**) {
    XMSManager xms;
    platform::atBreak(giveBackOnBreak);
    consoleOut << "xmscheck: the XMS driver against XMS 3.0\n";
    if (XMSManager::present == 0) {
        consoleOut << "No XMS driver is installed.\n";
        return 2;
    }
    xms.queryVersion();
    consoleOut << "XMS version " << hexByte(XMSManager::driverVersion >> 8) << '.'
               << hexByte(XMSManager::driverVersion) << ", driver revision ";
    hex4(XMSManager::driverRevision);
    consoleOut << ", HMA " << (XMSManager::hmaExists ? "exists" : "missing") << "\n";
    State found;
    takeState(xms, found);
    consoleOut << "Before: ";
    showState(found);
    consoleOut << (xms.has32BitFunctions() ? " (88h)\n" : " (08h)\n");

    checkVersion(found);
    checkLocalA20(found);
    checkHmaAndGlobalA20(found);
    checkHmaRelease(found);
    checkAllocation();
    checkMoves();
    checkLocks();
    checkReallocation(found);
    check32Bit(xms);
    Registers r;
    r.setAh(0x77);
    xmsCall(r);
    refusal("77h, a function XMS 3.0 does not have", r, notImplemented);
    cleanUp();

    State after;
    takeState(xms, after);
    ask("the machine after the checks");
    consoleOut << "as before";
    then();
    showState(after);
    verdict(after.totalKB == found.totalKB && after.largestKB == found.largestKB && after.hma == found.hma &&
            after.a20 == found.a20);

    consoleOut << checks << " checks: " << passed << " ok, " << departed << " depart, " << skipped << " skipped\n";
    consoleOut << (departed == 0 ? "The driver conforms to XMS 3.0.\n" : "The driver departs from XMS 3.0.\n");
    return departed == 0 ? 0 : 1;
}
