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

#include <stdarg.h>

namespace {

// Error codes, as XMS 3.0 names them in XMSManager::errorName.
constexpr uint8_t notImplemented = 0x80, hmaMissing = 0x90, hmaInUse = 0x91, hmaNotAllocated = 0x93,
                  a20StillOn = 0x94, noMemory = 0xA0, noHandles = 0xA1, badHandle = 0xA2, badSourceHandle = 0xA3,
                  badSourceOffset = 0xA4, badDestHandle = 0xA5, badDestOffset = 0xA6, badLength = 0xA7,
                  badOverlap = 0xA8, notLocked = 0xAA, locked = 0xAB, lockOverflow = 0xAC;

unsigned checks = 0, passed = 0, departed = 0, skipped = 0;

// --- the output -------------------------------------------------------------

struct State;
void showState(const State& s);

// One check's line: "NN what was asked: needs ...; got ...: ok". `rest` is
// what XMS 3.0 requires and what the driver did, split at '|', with codes
// that take the arguments in turn:
//   %a the answer of a call (const Registers*): AX, and BL when refused
//   %r a refusal that XMS 3.0 requires (unsigned code), with its name
//   %l, %h the A20 line (int): ", line on" or ", line off"; ", A20 on" or off
//   %y the bytes (int): ", bytes right" or ", bytes wrong"
//   %m the bytes of a refused move (int): ", nothing moved" or ", bytes moved"
//   %u a number (unsigned, 32 bits); %b a byte and %w a word and %x 32 bits in
//   hexadecimal; %s a text; %t the machine's state (const State*)
// The line ends in "ok" when `ok` holds, else "departs".
bool report(const char* asked, const char* rest, bool ok, ...) {
    va_list args;
    va_start(args, ok);
    ++checks;
    consoleOut << (checks < 10 ? " " : "") << checks << ' ' << asked << ": needs ";
    for (const char* at = rest; *at != '\0'; ++at) {
        if (*at == '|') {
            consoleOut << "; got ";
            continue;
        }
        if (*at != '%') {
            consoleOut << *at;
            continue;
        }
        switch (*++at) {
        case 'a': {
            const Registers* r = va_arg(args, const Registers*);
            consoleOut << "AX=" << hexByte(r->ax >> 8) << hexByte(r->ax) << 'h';
            if (r->ax == 0) consoleOut << " BL=" << hexByte(r->bl()) << 'h';
            break;
        }
        case 'r': {
            unsigned code = va_arg(args, unsigned);
            consoleOut << "AX=0000h BL=" << hexByte(code) << "h (" << XMSManager::errorName(code) << ")";
            break;
        }
        case 'l': consoleOut << (va_arg(args, int) ? ", line on" : ", line off"); break;
        case 'h': consoleOut << (va_arg(args, int) ? ", A20 on" : ", A20 off"); break;
        case 'y': consoleOut << (va_arg(args, int) ? ", bytes right" : ", bytes wrong"); break;
        case 'm': consoleOut << (va_arg(args, int) ? ", nothing moved" : ", bytes moved"); break;
        case 'u': consoleOut << va_arg(args, unsigned); break;
        case 'b': consoleOut << hexByte(va_arg(args, unsigned)) << 'h'; break;
        case 'w': {
            unsigned v = va_arg(args, unsigned);
            consoleOut << hexByte(v >> 8) << hexByte(v) << 'h';
            break;
        }
        case 'x': {
            unsigned v = va_arg(args, unsigned);
            consoleOut << hexByte(v >> 24) << hexByte(v >> 16) << hexByte(v >> 8) << hexByte(v) << 'h';
            break;
        }
        case 's': consoleOut << va_arg(args, const char*); break;
        case 't': showState(*va_arg(args, const State*)); break;
        }
    }
    va_end(args);
    consoleOut << (ok ? ": ok\n" : ": departs\n");
    ++(ok ? passed : departed);
    return ok;
}

void skip(const char* asked, const char* why) {
    ++checks;
    ++skipped;
    consoleOut << (checks < 10 ? " " : "") << checks << ' ' << asked << ": skipped, " << why << "\n";
}
// Every check of a section that cannot run.
void skipAll(const char* const* asked, unsigned count, const char* why) {
    for (unsigned i = 0; i < count; ++i) skip(asked[i], why);
}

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
    return report(asked, "%r|%a", refusedWith(r, code), unsigned(code), &r);
}

// A call that must succeed.
bool success(const char* asked, const Registers& r) { return report(asked, "AX=0001h|%a", r.ax == 1, &r); }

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
// The driver refused a block of 0 KB for want of a handle: checks that need
// a new block cannot run.
bool handlesGone = false;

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
    report("00h version", "AX a BCD number, 0200h or later|AX=%w", isBcd(r.ax) && r.ax >= 0x0200, unsigned(r.ax));
    report("00h HMA flag", "DX=0001h unless 01h says 90h|DX=%w", (found.hma == hmaMissing) == (r.dx == 0),
           unsigned(r.dx));
}

// The line's answer after a disable that leaves the count at 0: off, unless
// it was on before xmscheck (another program's global enable).
const char* const offAtZero[] = {"AX=0001h, line off", "AX=0000h BL=94h, line on"};
bool offAtZeroOk(const State& found, const Registers& r, int on) {
    return found.a20 ? refusedWith(r, a20StillOn) && on : r.ax == 1 && !on;
}

void checkLocalA20(const State& found) {
    Registers r = call(0x07);
    report("07h query A20", "AX=0000h or 0001h, BL=00h|AX=%w BL=%b", r.ax <= 1 && r.bl() == 0, unsigned(r.ax),
           unsigned(r.bl()));

    r = localEnable();
    int on = a20();
    report("05h local enable", "AX=0001h, line on|%a%l", r.ax == 1 && on, &r, on);
    success("05h local enable again", localEnable());

    r = localDisable();
    on = a20();
    report("06h local disable, count 2 to 1", "%r, line on|%a%l", refusedWith(r, a20StillOn) && on,
           unsigned(a20StillOn), &r, on);
    r = localDisable();
    on = a20();
    report("06h local disable, count 1 to 0", "%s|%a%l", offAtZeroOk(found, r, on), offAtZero[found.a20], &r, on);
}

const char* const hmaChecks[] = {"01h request it again", "03h global enable",
                                 "04h global disable with a local enable held", "06h local disable after that"};

void checkHmaAndGlobalA20(const State& found) {
    if (found.hma != 0) {
        refusal("01h request the HMA that is not free", call(0x01, 0xFFFF), found.hma);
    } else {
        hmaHeld = success("01h request the free HMA", call(0x01, 0xFFFF));
    }
    if (!hmaHeld) {
        skipAll(hmaChecks, 4, "the HMA is not ours");
        return;
    }
    refusal(hmaChecks[0], call(0x01, 0xFFFF), hmaInUse);

    Registers r = call(0x03);
    globalOn = r.ax == 1;
    int on = a20();
    report(hmaChecks[1], "AX=0001h, line on|%a%l", r.ax == 1 && on, &r, on);

    localEnable();
    r = call(0x04);
    if (r.ax == 1) globalOn = false;
    on = a20();
    report(hmaChecks[2], "%r, line on|%a%l", refusedWith(r, a20StillOn) && on, unsigned(a20StillOn), &r, on);
    if (globalOn && call(0x04).ax == 1) globalOn = false;
    r = localDisable();
    on = a20();
    report(hmaChecks[3], "%s|%a%l", offAtZeroOk(found, r, on), offAtZero[found.a20], &r, on);
}

void checkHmaRelease(const State& found) {
    if (found.hma == hmaMissing) {
        refusal("02h release an HMA not ours", call(0x02), hmaMissing);
        skip("02h release it again", "the HMA is not ours");
        return;
    }
    if (found.hma != 0) {
        // A driver cannot tell who holds the HMA, and real ones grant the
        // release: asked here, it would take the HMA from under DOS itself.
        skip("02h release an HMA not ours", "another program holds the HMA");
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

const char* const oneBlockChecks[] = {"0Eh information of a new 1 KB block", "0Ah free it", "0Ah free it again"};

void checkAllocation() {
    Registers before = call(0x08);
    report("08h query free memory", "AX (largest) no more than DX (total), BL=00h|AX=%u DX=%u BL=%b",
           before.ax <= before.dx && (before.bl() == 0 || (before.dx == 0 && before.bl() == noMemory)),
           unsigned(before.ax), unsigned(before.dx), unsigned(before.bl()));

    Registers r = call(0x09, 0);
    uint16_t empty = r.ax == 1 ? own(r.dx) : 0;
    handlesGone = refusedWith(r, noHandles);
    if (handlesGone) {
        skip("09h allocate 0 KB", "no handle is free");
    } else {
        success("09h allocate 0 KB", r);
    }

    uint16_t one = 0;
    if (handlesGone || before.ax < 1) {
        skip("09h allocate 1 KB", handlesGone ? "no handle is free" : "less memory free");
    } else {
        r = call(0x09, 1);
        one = r.ax == 1 ? own(r.dx) : 0;
        success("09h allocate 1 KB", r);
    }
    if (one != 0) {
        uint8_t locks = 0xFF, handles = 0;
        uint16_t kb = 0;
        uint16_t ax = xmsHandleInfo(one, &locks, &handles, &kb);
        report(oneBlockChecks[0], "AX=0001h DX=1 (KB) BH=0 (locks)|AX=%w DX=%u BH=%u", ax == 1 && kb == 1 && locks == 0,
               unsigned(ax), unsigned(kb), unsigned(locks));

        r = release(one);
        Registers after = call(0x08);
        report(oneBlockChecks[1], "AX=0001h, the free memory as before|%a, %u KB free, before %u",
               r.ax == 1 && after.dx == before.dx, &r, unsigned(after.dx), unsigned(before.dx));
        refusal(oneBlockChecks[2], call(0x0A, one), badHandle);
    } else {
        skipAll(oneBlockChecks, 3, "no block");
    }
    refusal("0Ah free handle 0", call(0x0A, 0), badHandle);

    const char* tooLarge = "09h allocate 1 KB more than the largest free block";
    if (handlesGone) {
        skip(tooLarge, "no handle is free");
    } else if (before.ax < 0xFFFF) {
        r = call(0x09, static_cast<uint16_t>(before.ax + 1));
        if (r.ax == 1) own(r.dx);
        refusal(tooLarge, r, noMemory);
    } else {
        skip(tooLarge, "more than 09h can ask for");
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
    report("09h allocate 0 KB blocks until none is left", "%r|%u blocks, then %a", refusedWith(r, noHandles),
           unsigned(noHandles), had, &r);
    if (empty == 0) {
        skip("0Eh free handles, before that", "no block to ask about");
    } else {
        report("0Eh free handles, before that", "BL=the blocks that could be had|BL=%u, had %u",
               infoAx == 1 && (freeHandles == had || (freeHandles == 0xFF && had > 0xFF)), unsigned(freeHandles),
               had);
    }
    while (ownedCount > 0) giveBack(owned[ownedCount - 1]);
}

const char* const moveChecks[] = {
    "0Bh conventional memory to a block, 1024 bytes",
    "0Bh a block to conventional memory",
    "0Bh conventional to conventional memory (handle 0 both)",
    "0Bh a block to another",
    "0Bh odd length, 3 bytes",
    "0Bh length past the block's end, 2048 bytes into 1 KB",
    "0Bh source offset at the block's end",
    "0Bh destination offset at the block's end",
    "0Bh offset 1022 and length 4 into 1 KB",
    "0Bh invalid source handle",
    "0Bh invalid destination handle",
    "0Bh overlapping forward, 1000 bytes from 0 to 2",
    "0Bh overlapping backward, 1000 bytes from 2 to 0",
};

void checkMoves() {
    uint16_t big = allocate(4), small = allocate(1);
    if (big == 0 || small == 0) {
        skipAll(moveChecks, 13, "no blocks for them");
        giveBack(big);
        giveBack(small);
        return;
    }
    fillSource(0);
    Registers r = move(bufferBytes, 0, far(source), big, 0);
    bool right = holds(big, 0, bufferBytes);
    report(moveChecks[0], "AX=0001h, the bytes in the block|%a%y", r.ax == 1 && right, &r, right);

    clearTarget();
    r = move(bufferBytes, big, 0, 0, far(target));
    right = same(source, target, bufferBytes);
    report(moveChecks[1], "AX=0001h, the block's bytes|%a%y", r.ax == 1 && right, &r, right);

    clearTarget();
    r = move(bufferBytes, 0, far(source), 0, far(target));
    right = same(source, target, bufferBytes);
    report(moveChecks[2], "AX=0001h, the bytes|%a%y", r.ax == 1 && right, &r, right);

    r = move(bufferBytes, big, 0, small, 0);
    right = holds(small, 0, bufferBytes);
    report(moveChecks[3], "AX=0001h, the bytes|%a%y", r.ax == 1 && right, &r, right);

    fillSource(0x40);
    r = move(3, 0, far(source), small, 0);
    fillSource(0);
    right = holds(small, 0, 4);
    report(moveChecks[4], "%r, nothing moved|%a%m", refusedWith(r, badLength) && right, unsigned(badLength), &r,
           right);

    refusal(moveChecks[5], move(2048, big, 0, small, 0), badLength);
    refusal(moveChecks[6], move(2, small, 1024, big, 0), badSourceOffset);
    refusal(moveChecks[7], move(2, big, 0, small, 1024), badDestOffset);
    r = move(4, big, 0, small, 1022);
    report(moveChecks[8], "AX=0000h BL=A6h or A7h|%a", refusedWith(r, badDestOffset) || refusedWith(r, badLength), &r);
    uint16_t invalid = invalidHandle();
    if (invalid != 0) {
        refusal(moveChecks[9], move(2, invalid, 0, big, 0), badSourceHandle);
        refusal(moveChecks[10], move(2, big, 0, invalid, 0), badDestHandle);
    } else {
        skipAll(moveChecks + 9, 2, "no handle to free for it");
    }

    // Forward: the source below the destination, inside one block.
    r = move(1000, big, 0, big, 2);
    right = readBlock(big, 2, 1000) && same(source, target, 1000);
    report(moveChecks[11], "AX=0001h, the bytes|%a%y", r.ax == 1 && right, &r, right);

    store(big, 0, bufferBytes);
    r = move(1000, big, 2, big, 0);
    report(moveChecks[12], "AX=0001h (bytes not guaranteed) or BL=A8h|%a", r.ax == 1 || refusedWith(r, badOverlap),
           &r);

    giveBack(big);
    giveBack(small);
}

uint8_t lockCount(uint16_t handle) {
    uint8_t count = 0xFF;
    xmsHandleInfo(handle, &count, nullptr, nullptr);
    return count;
}

const char* const lockChecks[] = {
    "0Ch lock",
    "0Ch lock again",
    "0Fh reallocate a locked block",
    "0Ah free a locked block",
    "0Dh unlock twice",
    "0Dh unlock an unlocked block",
    "0Ch lock 255 times",
    "0Ch the 256th lock",
    "0Ch lock an invalid handle",
    "0Dh unlock an invalid handle",
    "0Eh information of an invalid handle",
};

void checkLocks() {
    uint16_t h = allocate(1);
    if (h == 0) {
        skipAll(lockChecks, 11, "no block for them");
        return;
    }
    Registers r = call(0x0C, h);
    uint32_t address = (static_cast<uint32_t>(r.dx) << 16) | r.bx;
    report(lockChecks[0], "AX=0001h, DX:BX above 1 MB|%a, %x", r.ax == 1 && address >= 0x100000u, &r, address);

    r = call(0x0C, h);
    uint32_t again = (static_cast<uint32_t>(r.dx) << 16) | r.bx;
    unsigned count = lockCount(h);
    report(lockChecks[1], "AX=0001h, the same address, 0Eh BH=2|%a, %x, BH=%u",
           r.ax == 1 && again == address && count == 2, &r, again, count);

    refusal(lockChecks[2], call(0x0F, h, 2), locked);
    r = call(0x0A, h);
    if (r.ax == 1) disown(h);
    refusal(lockChecks[3], r, locked);
    if (r.ax == 1) {
        // The driver freed it: the checks go on with a new block, locked twice.
        h = allocate(1);
        call(0x0C, h);
        call(0x0C, h);
    }

    Registers first = call(0x0D, h);
    r = call(0x0D, h);
    count = lockCount(h);
    report(lockChecks[4], "AX=0001h both, 0Eh BH=0|%a, %a, BH=%u", first.ax == 1 && r.ax == 1 && count == 0, &first,
           &r, count);
    refusal(lockChecks[5], call(0x0D, h), notLocked);

    unsigned granted = 0;
    for (unsigned i = 0; i < 255; ++i) granted += call(0x0C, h).ax == 1 ? 1 : 0;
    count = lockCount(h);
    report(lockChecks[6], "255 granted, 0Eh BH=255|%u granted, BH=%u", granted == 255 && count == 255, granted, count);
    r = call(0x0C, h);
    count = lockCount(h);
    report(lockChecks[7], "%r, BH=255|%a, BH=%u", refusedWith(r, lockOverflow) && count == 255, unsigned(lockOverflow),
           &r, count);
    giveBack(h);

    uint16_t invalid = invalidHandle();
    invalidRefusal(lockChecks[8], 0x0C, invalid);
    invalidRefusal(lockChecks[9], 0x0D, invalid);
    invalidRefusal(lockChecks[10], 0x0E, invalid);
}

// Grows (or shrinks) `handle` to `to` KB and tells whether its first 1024
// bytes came through. A growth that the free memory cannot hold is no check.
void grow(const char* asked, uint16_t handle, uint16_t to) {
    if (call(0x08).ax < to) {
        skip(asked, "less memory free");
        return;
    }
    fillSource(static_cast<uint8_t>(to));
    store(handle, 0, bufferBytes);
    Registers r = call(0x0F, handle, to);
    uint16_t kb = 0;
    xmsHandleInfo(handle, nullptr, nullptr, &kb);
    bool right = holds(handle, 0, bufferBytes);
    report(asked, "AX=0001h, 0Eh DX=%u, the bytes kept|%a, DX=%u%y%h", r.ax == 1 && kb == to && right, unsigned(to), &r,
           unsigned(kb), right, a20());
}

const char* const reallocChecks[] = {
    "0Fh grow the last block, 4 to 8 KB",
    "0Fh shrink it, 8 to 2 KB",
    "0Fh grow a block followed by another, 4 to 32 KB",
    "0Fh the same with A20 off",
    "0Fh grow past the free memory",
    "0Fh reallocate an invalid handle",
};

void checkReallocation(const State& found) {
    uint16_t a = allocate(4), b = allocate(4), c = allocate(4), d = allocate(4);
    if (a == 0 || b == 0 || c == 0 || d == 0) {
        skipAll(reallocChecks, 6, "no blocks for them");
        while (ownedCount > 0) giveBack(owned[ownedCount - 1]);
        return;
    }
    // d is the last block: it has room after it.
    grow(reallocChecks[0], d, 8);
    grow(reallocChecks[1], d, 2);
    // a and c have blocks after them: to grow, they must move.
    localEnable();
    grow(reallocChecks[2], a, 32);
    localDisable();
    if (found.a20) {
        skip(reallocChecks[3], "the line was on before xmscheck");
    } else {
        grow(reallocChecks[3], c, 32);
    }

    Registers free = call(0x08);
    if (free.ax < 0xFFFF - 4) {
        fillSource(3);
        store(b, 0, bufferBytes);
        Registers r = call(0x0F, b, static_cast<uint16_t>(free.ax + 5));
        uint16_t kb = 0;
        xmsHandleInfo(b, nullptr, nullptr, &kb);
        bool right = holds(b, 0, bufferBytes);
        report(reallocChecks[4], "%r, size and bytes kept|%a, DX=%u%y", refusedWith(r, noMemory) && kb == 4 && right,
               unsigned(noMemory), &r, unsigned(kb), right);
    } else {
        skip(reallocChecks[4], "more than 0Fh can ask for");
    }
    invalidRefusal(reallocChecks[5], 0x0F, invalidHandle(), 4);
    while (ownedCount > 0) giveBack(owned[ownedCount - 1]);
}

const char* const wideChecks[] = {
    "88h query any free memory",
    "89h allocate 2 KB",
    "8Eh information of it",
    "8Fh reallocate it to 3 KB",
    "89h allocate 1 KB more than the largest free block",
    "89h allocate 65600 KB, past 64 MB",
    "8Eh information of an invalid handle",
    "8Fh reallocate an invalid handle",
};

bool agrees(uint16_t figure, uint32_t kb) { return figure == (kb > 0xFFFF ? 0xFFFF : kb); }

void check32Bit(XMSManager& xms) {
    if (!xms.has32BitFunctions()) {
        skipAll(wideChecks, 8, "a driver before XMS 3.0 has no 32-bit functions");
        return;
    }
    Registers small = call(0x08);
    Registers wide;
    wide.setAh(0x88);
    xmsCall(wide);
    uint32_t largest = wide.eax(), total = wide.edx();
    report(wideChecks[0], "EAX no more than EDX, BL=00h, 08h's figures the same up to 65535|EAX=%u EDX=%u BL=%b, 08h %u %u",
           largest <= total && (wide.bl() == 0 || (total == 0 && wide.bl() == noMemory)) && agrees(small.ax, largest) &&
               agrees(small.dx, total),
           largest, total,
           unsigned(wide.bl()), unsigned(small.ax), unsigned(small.dx));

    uint16_t h = 0;
    if (handlesGone || largest < 2) {
        skip(wideChecks[1], handlesGone ? "no handle is free" : "less memory free");
        skipAll(wideChecks + 2, 2, "no block");
    } else if ((h = xms.allocAnyEMB(2)) != 0) {
        report(wideChecks[1], "a handle|handle %u", true, unsigned(h));
        XMSBlockInfo info, small16;
        int ok = xms.infoAnyEMB(h, &info);
        xms.infoEMB(h, &small16);
        report(wideChecks[2], "AX=0001h EDX=2 BH=0, CX as 0Eh's BL|AX=%u EDX=%u BH=%u CX=%u, 0Eh BL=%u",
               ok && info.kb == 2 && info.lockCount == 0 &&
                   (info.freeHandles == small16.freeHandles || (small16.freeHandles == 0xFF && info.freeHandles > 0xFF)),
               unsigned(ok), info.kb, unsigned(info.lockCount), unsigned(info.freeHandles),
               unsigned(small16.freeHandles));

        ok = xms.reallocAnyEMB(h, 3);
        info.kb = 0;
        xms.infoAnyEMB(h, &info);
        report(wideChecks[3], "AX=0001h, 8Eh EDX=3|AX=%u, EDX=%u", ok && info.kb == 3, unsigned(ok), info.kb);
        xms.freeEMB(h);
    } else {
        report(wideChecks[1], "a handle|handle 0, BL=%b", false, unsigned(XMSManager::lastError));
        skipAll(wideChecks + 2, 2, "no block");
    }

    Registers r;
    r.setAh(0x89);
    r.setEdx(largest + 1);
    xmsCall(r);
    if (r.ax == 1) own(r.dx);
    if (handlesGone) {
        skip(wideChecks[4], "no handle is free");
    } else {
        refusal(wideChecks[4], r, noMemory);
    }

    if (largest > 65600) {
        h = xms.allocAnyEMB(65600);
        XMSBlockInfo info;
        int ok = h != 0 && xms.infoAnyEMB(h, &info);
        uint32_t kb = ok ? info.kb : 0;
        report(wideChecks[5], "a handle, 8Eh EDX=65600|handle %u, EDX=%u", ok && kb == 65600, unsigned(h), kb);
        if (h != 0) xms.freeEMB(h);
    } else {
        skip(wideChecks[5], "less memory free");
    }

    uint16_t invalid = invalidHandle();
    invalidRefusal(wideChecks[6], 0x8E, invalid);
    invalidRefusal(wideChecks[7], 0x8F, invalid, 4);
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
    consoleOut << hexByte(XMSManager::driverRevision >> 8) << hexByte(XMSManager::driverRevision) << 'h';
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
    report("the machine after the checks", "as before|%t", after.totalKB == found.totalKB &&
           after.largestKB == found.largestKB && after.hma == found.hma && after.a20 == found.a20, &after);

    consoleOut << checks << " checks: " << passed << " ok, " << departed << " depart, " << skipped << " skipped\n";
    consoleOut << (departed == 0 ? "The driver conforms to XMS 3.0.\n" : "The driver departs from XMS 3.0.\n");
    return departed == 0 ? 0 : 1;
}
