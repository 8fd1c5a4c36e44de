// xmscheck: checks the machine's XMS driver against XMS 3.0, one line per
// check: its id, what was asked, what XMS 3.0 requires, what the driver did,
// and "ok" or "departs". Exit status 0 when the driver conforms, 1 when it
// departs anywhere, 2 without a driver, 4 for an argument it does not know.
//
// It must be safe on a real PC: it touches only blocks and buffers of its
// own, takes the HMA only when it is free and gives it back, leaves the A20
// line as it found it, and frees every block it got, also after a refusal or
// a break (Holdings.h keeps the record of what it holds).
#include "Break.h"
#include "Check.h"
#include "CheckLine.h"
#include "ConsoleStream.h"
#include "FarMemory.h"
#include "FlatMemory.h"
#include "Holdings.h"
#include "Program.h"
#include "XMSCodes.h"
#include "XMSDriver.h"
#include "XMSMove.h"

using holdings::call;

namespace {

// CheckLine::code writes the codes' names.
using xmsError::a20Error;
using xmsError::a20StillEnabled;
using xmsError::badDestHandle;
using xmsError::badDestOffset;
using xmsError::badHandle;
using xmsError::badLength;
using xmsError::badOverlap;
using xmsError::badSourceHandle;
using xmsError::badSourceOffset;
using xmsError::hmaInUse;
using xmsError::hmaMissing;
using xmsError::hmaNotAllocated;
using xmsError::locked;
using xmsError::lockOverflow;
using xmsError::noHandles;
using xmsError::noMemory;
using xmsError::notImplemented;
using xmsError::notLocked;

// The driver's version (BCD): the 32-bit functions are there from 0300h.
uint16_t version = 0;
// The version stays 0 until programMain has asked the driver, so an earlier call answers false and
// would send takeState to 08h.
bool has32BitFunctions() { return version >= xmsVersion::v3; }

// --- the machine's state, before and after -------------------------------------

struct State {
    // 32 bits, because 88h can report more than 65535 KB; the figures of 08h are 16 bits wide and
    // are only stored here.
    uint32_t totalKB, largestKB;
    uint8_t hma;  // 0 free, else the refusal's code
    int a20;
};
// The state before the first check. programMain fills it ahead of the first section, and later
// verdicts depend on it: whether the HMA must be granted, whether the line may go off at count 0,
// and whether the machine ends as it began.
State found;

// Raw calls, as everywhere in xmscheck: what it holds is only what
// Holdings.h records.
void takeState(State& s) {
    if (has32BitFunctions()) {
        s.largestKB = xmsQueryAnyFree(&s.totalKB, nullptr);
    } else {
        Registers r = call(xmsFunction::queryFree);
        s.largestKB = r.ax;
        s.totalKB = r.dx;
    }
    s.hma = 0;
    // Whether the HMA is free is found out by asking for it and giving it back at once. The
    // request goes through holdings, so that a break between the two calls still releases it.
    Registers r = holdings::requestHma();
    if (r.ax == 1) {
        holdings::releaseHma();
    } else {
        // 0 means free in this field, so a refusal that comes without a code is kept as FFh.
        s.hma = r.bl() != 0 ? r.bl() : 0xFF;
    }
    s.a20 = xmsQueryA20() == 1;
}

// `source` is put right after the sizes and names the function they came from; the closing check
// passes an empty text.
void showState(CheckLine& line, const State& s, const char* source) {
    line << s.totalKB << " KB free, largest block " << s.largestKB << " KB" << source << ", HMA ";
    if (s.hma == 0) {
        line << "free";
    } else {
        line << "refused with ";
        line.code(s.hma);
    }
    line << ", A20 " << (s.a20 ? "on" : "off");
}

// --- the report -----------------------------------------------------------------

unsigned checks = 0, passed = 0, departed = 0, skipped = 0;

// Counts the check under exactly one verdict, so passed, departed and skipped add up to checks. A
// full line reads "unknown-function 77h a function XMS 3.0 does not have: needs AX=0000h BL=80h
// (the function is not implemented); got AX=0000h BL=80h: ok". For a skipped check `got` holds the
// reason, and what it needs is left out.
void report(const Check& check, Verdict verdict, const CheckLine& got) {
    ++checks;
    CheckLine line;
    line << check.id << ' ';
    if (check.function != Check::noFunction) line.byte(check.function) << ' ';
    line << check.asked << ": ";
    switch (verdict) {
    case Verdict::Skipped:
        ++skipped;
        line << "skipped, ";
        break;
    case Verdict::Ok:
        ++passed;
        line << "needs " << check.needs << "; got ";
        break;
    case Verdict::Departs:
        ++departed;
        line << "needs " << check.needs << "; got ";
        break;
    }
    line << got;
    if (verdict == Verdict::Ok) line << ": ok";
    if (verdict == Verdict::Departs) line << ": departs";
    line.print();
}

// `prepare` returns null when the section can run, or the reason why it cannot. With a reason no
// check is run: each is reported as skipped with that text. tearDown is then not called either, so
// a `prepare` that fails must itself give back what it had taken.
void runSection(const Section& section, const char* (*prepare)()) {
    const char* why = prepare != nullptr ? prepare() : nullptr;
    for (unsigned i = 0; i < section.count; ++i) {
        CheckLine got;
        Verdict verdict = Verdict::Skipped;
        if (why != nullptr) {
            got << why;
        } else {
            verdict = section.checks[i].run(got);
        }
        report(section.checks[i], verdict, got);
    }
    if (why == nullptr && section.tearDown != nullptr) section.tearDown();
}

Verdict verdict(bool ok) { return ok ? Verdict::Ok : Verdict::Departs; }
// Puts the reason where the answer would stand, so that a check can leave with "return skip(...)".
Verdict skip(CheckLine& got, const char* why) {
    got << why;
    return Verdict::Skipped;
}

// --- the driver --------------------------------------------------------------

bool refusedWith(const Registers& r, uint8_t code) { return r.ax == 0 && r.bl() == code; }

// A call that XMS 3.0 requires to be refused with `code`.
Verdict refusal(CheckLine& got, const Registers& r, uint8_t code) {
    // The expected code is passed as the known one: when the driver gives it, its meaning is not
    // written again, since the check's `needs` has it already. Another code is written with its
    // meaning.
    got.answer(r, code);
    return verdict(refusedWith(r, code));
}

// A call that must succeed.
Verdict success(CheckLine& got, const Registers& r) {
    got.answer(r);
    return verdict(r.ax == 1);
}

// Asked after the call under test, as the line's state is part of that call's result. An answer
// other than AX=1 counts as off.
int a20() { return call(xmsFunction::queryA20).ax == 1 ? 1 : 0; }
CheckLine& line(CheckLine& got, int on) { return got << (on ? ", line on" : ", line off"); }

// A raw 0Bh, so that the checks see the driver's own AX and BL. With handle 0 the offset is not an
// offset into a block but a real-mode segment:offset address, which is what far() makes.
Registers move(uint32_t length, uint16_t sourceHandle, uint32_t sourceOffset, uint16_t destHandle,
               uint32_t destOffset) {
    XMSMove record;
    record.Length = length;
    record.SourceHandle = sourceHandle;
    record.SourceOffset = sourceOffset;
    record.DestHandle = destHandle;
    record.DestOffset = destOffset;
    // The driver takes the record's address in DS:SI. The record lives on the stack until the call
    // has returned.
    FarPointer at = platform::farPointerTo(&record, sizeof record);
    Registers r;
    r.setAh(xmsFunction::move);
    r.ds = at.segment();
    r.si = at.offset();
    xmsCall(r);
    return r;
}

// Conventional memory of our own for the moves.
constexpr uint16_t bufferBytes = 1024;
// The moves, locks, direct access and reallocation checks share these two buffers. `source` holds
// the bytes that are expected, `target` what was read back, so a refill of `source` also changes
// what holds() compares with.
uint8_t source[bufferBytes];
uint8_t target[bufferBytes];

uint32_t far(uint8_t* bytes) { return platform::farPointerTo(bytes, bufferBytes).packed(); }
// 7 * i alone would repeat after 256 bytes; i / 253 shifts each later stretch. pattern(0) is 1,
// pattern(256) is 1794, or 2 as a byte, and pattern(512) is 3587, or 3, so bytes copied from 256
// too far on do not match.
uint8_t pattern(unsigned i) { return static_cast<uint8_t>(i * 7 + i / 253 + 1); }
// A new salt changes each byte of the buffer, so that bytes left in a block by an earlier check
// cannot pass for those of the present one.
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
    // Cleared first, or a move that is granted and carries nothing would leave the bytes of the
    // last read to be compared. n must be even, as 0Bh requires of a length, and no more than
    // bufferBytes.
    clearTarget();
    return move(n, handle, offset, 0, far(target)).ax == 1;
}
// The block holds source's first n bytes at offset.
bool holds(uint16_t handle, uint32_t offset, unsigned n) { return readBlock(handle, offset, n) && same(source, target, n); }
bool store(uint16_t handle, uint32_t offset, unsigned n) { return move(n, 0, far(source), handle, offset).ax == 1; }

// What a move did: a granted one carried the bytes right or wrong; a refused
// one must have moved nothing, and `untouched` says whether it did.
CheckLine& moved(CheckLine& got, const Registers& r, bool rightOrUntouched, int known = -1) {
    got.answer(r, known);
    if (r.ax == 1) return got << (rightOrUntouched ? ", the bytes right" : ", the bytes wrong");
    return got << (rightOrUntouched ? ", refused, nothing moved" : ", refused, yet bytes moved");
}

// The driver refused a block of 0 KB for want of a handle: checks that need
// a new block cannot run.
bool handlesGone = false;

// A handle that names no block: one of ours, freed. 0 when none can be had,
// and the check is skipped: a move with handle 0 would write to
// conventional memory at 0000:0000.
uint16_t invalidHandle() {
    uint16_t h = holdings::allocate(0);
    // The second try is for a driver that refuses blocks of 0 KB. The handle must be used before
    // anything else is allocated, since the driver may give the same number out again.
    if (h == 0) h = holdings::allocate(4);
    if (h != 0) holdings::release(h);
    return h;
}

// `bx` matters only to a function that reads it: the reallocation checks pass a size of 4 KB, so
// that the handle is the one thing wrong with the call.
Verdict invalidRefusal(CheckLine& got, uint8_t function, uint16_t bx = 0) {
    uint16_t invalid = invalidHandle();
    if (invalid == 0) return skip(got, "no handle to free for it");
    return refusal(got, call(function, invalid, bx), badHandle);
}

uint8_t lockCount(uint16_t handle) {
    uint8_t count = 0xFF;
    xmsHandleInfo(handle, &count, nullptr, nullptr);
    return count;
}

uint16_t sizeKB(uint16_t handle) {
    uint16_t kb = 0;
    xmsHandleInfo(handle, nullptr, nullptr, &kb);
    return kb;
}

uint32_t sizeAnyKB(uint16_t handle) {
    uint32_t kb = 0;
    xmsHandleInfoAny(handle, nullptr, nullptr, &kb);
    return kb;
}

// --- 00h ---------------------------------------------------------------------

bool isBcd(uint16_t v) {
    // Looks at the four hexadecimal digits from the lowest up: 0300h passes, 030Ah fails at once
    // because its last digit is 10.
    for (int shift = 0; shift < 16; shift += 4) {
        if (((v >> shift) & 0xF) > 9) return false;
    }
    return true;
}

const Check versionChecks[] = {
    {"version", xmsFunction::getVersion, "version", "AX a BCD number, 0200h or later",
     [](CheckLine& got) {
         Registers r = call(xmsFunction::getVersion);
         got << "AX=";
         got.word(r.ax);
         return verdict(isBcd(r.ax) && r.ax >= xmsVersion::v2);
     }},
    {"hma-flag", xmsFunction::getVersion, "HMA flag", "DX=0001h unless 01h says 90h (no HMA)",
     [](CheckLine& got) {
         Registers r = call(xmsFunction::getVersion);
         got << "DX=";
         got.word(r.dx);
         // Both sides must agree: DX is 0 exactly when the request at the start was refused with
         // 90h. An HMA that another program holds still exists, so a refusal with 91h needs a DX
         // other than 0.
         return verdict((found.hma == hmaMissing) == (r.dx == 0));
     }},
};

const Section versionSection{versionChecks, sizeof versionChecks / sizeof versionChecks[0], nullptr};

// --- 05h, 06h, 07h: the local count ----------------------------------------------

// The line after a disable that leaves the count at 0: off, unless it was on
// before xmscheck (another program's global enable).
bool offAtZero(const Registers& r, int on) {
    return found.a20 ? refusedWith(r, a20StillEnabled) && on : r.ax == 1 && !on;
}

Verdict localOffAtZero(CheckLine& got, const Registers& r) {
    // Read after the disable, which has already been made when `r` is passed in.
    int on = a20();
    line(got.answer(r, a20StillEnabled), on);
    return verdict(offAtZero(r, on));
}

// A disable that XMS 3.0 requires to be refused with 94h, the line staying
// on for another enable.
Verdict keepsLineOn(CheckLine& got, const Registers& r) {
    int on = a20();
    line(got.answer(r, a20StillEnabled), on);
    return verdict(refusedWith(r, a20StillEnabled) && on);
}

// Enables that the counting check asks for: past what 16 bits can count.
constexpr uint32_t manyEnables = 65537;

// These checks form one sequence. local-on takes the count to 1, local-again to 2, and the two
// disables bring it back to 1 and then 0, where local-count starts. Moving or removing one changes
// what those after it ask.
const Check localA20Checks[] = {
    {"query-a20", xmsFunction::queryA20, "query A20", "AX=0000h or 0001h, BL=00h",
     [](CheckLine& got) {
         Registers r = call(xmsFunction::queryA20);
         got << "AX=";
         got.word(r.ax) << " BL=";
         got.byte(r.bl());
         // BL must be 0 as well: AX=0000h with a code in BL is an error, not the answer that the
         // line is off.
         return verdict(r.ax <= 1 && r.bl() == 0);
     }},
    {"local-on", xmsFunction::localEnableA20, "local enable", "AX=0001h, line on",
     [](CheckLine& got) {
         // Made through holdings, so that the enable is on record and a break gives it back.
         Registers r = holdings::localEnable();
         int on = a20();
         line(got.answer(r), on);
         return verdict(r.ax == 1 && on);
     }},
    {"local-again", xmsFunction::localEnableA20, "local enable again", "AX=0001h",
     [](CheckLine& got) { return success(got, holdings::localEnable()); }},
    {"local-2to1", xmsFunction::localDisableA20, "local disable, count 2 to 1",
     "AX=0000h BL=94h (the A20 line is still enabled), line on",
     [](CheckLine& got) { return keepsLineOn(got, holdings::localDisable()); }},
    {"local-1to0", xmsFunction::localDisableA20, "local disable, count 1 to 0",
     "AX=0001h, line off; BL=94h, line on, when it was on before xmscheck",
     [](CheckLine& got) { return localOffAtZero(got, holdings::localDisable()); }},
    {"local-count", xmsFunction::localEnableA20, "local enable 65537 times, then 06h once",
     "each granted (or refused with 82h when the count is full), then BL=94h, line on",
     [](CheckLine& got) {
         // 65537 enables and one disable leave 65536. A count kept in 16 bits would have wrapped
         // to 1 after the enables, and the disable would bring it to 0 and let the line go off,
         // although enables are still outstanding.
         uint32_t granted = 0;
         Registers r;
         while (granted < manyEnables && (r = holdings::localEnable()).ax == 1) ++granted;
         // Two endings are right: every enable asked for was granted, or the driver stopped with
         // 82h because its count can go no higher.
         bool countFull = granted == manyEnables || refusedWith(r, a20Error);
         got << granted << " granted";
         if (granted < manyEnables) got << ", then ", got.answer(r);
         r = holdings::localDisable();
         int on = a20();
         got << ", then ";
         line(got.answer(r, a20StillEnabled), on);
         // With fewer than two enables granted, the disable leaves nothing outstanding, so 94h and
         // a line held on are not asked for.
         return verdict(countFull && (granted < 2 || (refusedWith(r, a20StillEnabled) && on)));
     }},
};

// local-count can leave 65536 enables behind. The loop ends even when the driver refuses each
// call, because localDisable lowers the recorded count whatever the answer.
void giveBackEnables() {
    while (holdings::localEnables() > 0) holdings::localDisable();
}
const Section localA20{localA20Checks, sizeof localA20Checks / sizeof localA20Checks[0], giveBackEnables};

// --- 01h, 03h, 04h: the HMA and the global enable -------------------------------

const char* const notOurs = "the HMA is not ours";

// The first check takes the HMA, and it stays held for the rest of the section and into the next.
// The checks of the global enable run only while it is ours, since XMS reserves 03h and 04h for
// the program that controls the HMA.
const Check hmaChecks[] = {
    {"hma-request", xmsFunction::requestHma, "request the HMA",
     "AX=0001h when it is free; else refused as at the start",
     [](CheckLine& got) {
         Registers r = holdings::requestHma();
         got.answer(r);
         // When the HMA was taken at the start, the right answer is the same refusal again, with
         // the same code.
         return verdict(found.hma == 0 ? r.ax == 1 : refusedWith(r, found.hma));
     }},
    {"hma-again", xmsFunction::requestHma, "request it again", "AX=0000h BL=91h (the HMA is already in use)",
     [](CheckLine& got) {
         if (!holdings::hmaHeld()) return skip(got, notOurs);
         // A raw call, so that the record of the HMA held does not depend on this answer. FFFFh in
         // DX is what an application asks with; a smaller figure could be refused for the driver's
         // minimum instead.
         return refusal(got, call(xmsFunction::requestHma, 0xFFFF), hmaInUse);
     }},
    {"global-on", xmsFunction::globalEnableA20, "global enable", "AX=0001h, line on",
     [](CheckLine& got) {
         if (!holdings::hmaHeld()) return skip(got, notOurs);
         Registers r = holdings::globalEnable();
         int on = a20();
         line(got.answer(r), on);
         return verdict(r.ax == 1 && on);
     }},
    {"global-held", xmsFunction::globalDisableA20, "global disable with a local enable held",
     "AX=0000h BL=94h (the A20 line is still enabled), line on",
     [](CheckLine& got) {
         if (!holdings::hmaHeld()) return skip(got, notOurs);
         // The global enable of global-on is still in force. This local one is added so that the
         // line has a second reason to stay on when the global one is taken back, and local-after
         // disables it.
         holdings::localEnable();
         return keepsLineOn(got, holdings::globalDisable());
     }},
    {"local-after", xmsFunction::localDisableA20, "local disable after that",
     "AX=0001h, line off; BL=94h, line on, when it was on before xmscheck",
     [](CheckLine& got) {
         if (!holdings::hmaHeld()) return skip(got, notOurs);
         // Takes back the local enable that global-held left. With the global enable gone too,
         // this is the last one, and the line may go off.
         return localOffAtZero(got, holdings::localDisable());
     }},
    {"global-local", xmsFunction::localDisableA20, "local disable to 0 with a global enable held",
     "AX=0000h BL=94h (the A20 line is still enabled), line on",
     [](CheckLine& got) {
         if (!holdings::hmaHeld()) return skip(got, notOurs);
         // global-held has ended the first global enable, so a new one is made. The local enable
         // on top of it is then disabled, and the line must stay on for the global one alone.
         holdings::globalEnable();
         holdings::localEnable();
         Verdict v = keepsLineOn(got, holdings::localDisable());
         // Only after keepsLineOn has read the line: ended sooner, the global enable could not be
         // what holds it on.
         holdings::giveBackGlobalEnable();
         return v;
     }},
};

// Gives back the enables and not the HMA, which the next section's first check has to find held.
void giveBackGlobal() {
    giveBackEnables();
    holdings::giveBackGlobalEnable();
}
const Section hma{hmaChecks, sizeof hmaChecks / sizeof hmaChecks[0], giveBackGlobal};

// --- 02h ---------------------------------------------------------------------

const Check hmaReleaseChecks[] = {
    {"hma-release", xmsFunction::releaseHma, "release the HMA", "AX=0001h when ours; BL=90h without an HMA",
     [](CheckLine& got) {
         // Without an HMA there is nothing that a release could take from another program, so the
         // call can be made and must be refused.
         if (found.hma == hmaMissing) return refusal(got, call(xmsFunction::releaseHma), hmaMissing);
         // A driver cannot tell who holds the HMA, and real ones grant the
         // release: asked here, it would take the HMA from under DOS itself.
         if (found.hma != 0) return skip(got, "another program holds the HMA");
         if (!holdings::hmaHeld()) return skip(got, notOurs);
         return success(got, holdings::releaseHma());
     }},
    {"hma-release-again", xmsFunction::releaseHma, "release it again", "AX=0000h BL=93h (the HMA is not allocated)",
     [](CheckLine& got) {
         // Runs only when the HMA was free at the start and is not held now. While it is still
         // held, because the release before was refused, this would be another first release and
         // not a second.
         if (found.hma != 0 || holdings::hmaHeld()) return skip(got, notOurs);
         return refusal(got, call(xmsFunction::releaseHma), hmaNotAllocated);
     }},
};

// Has work to do only when the driver refused the release in the check; otherwise the record says
// already that the HMA is not held.
void giveBackHma() {
    if (holdings::hmaHeld()) holdings::releaseHma();
}
const Section hmaRelease{hmaReleaseChecks, sizeof hmaReleaseChecks / sizeof hmaReleaseChecks[0], giveBackHma};

// --- 08h, 09h, 0Ah, 0Eh: blocks -----------------------------------------------------

Registers freeBefore;
// Handles that later checks use, 0 when the driver gave none. `one` keeps its number after free-1,
// because free-again needs exactly that handle; `empty` stays allocated, so that 0Eh has a valid
// block to be asked about.
uint16_t empty = 0, one = 0;
// What 0Eh said just before alloc-all took the handles, with the AX of that call. info-handles
// compares it with `had`, the blocks that were then really granted.
uint8_t freeHandles = 0;
uint16_t freeHandlesAnswer = 0;
unsigned had = 0;

// The order matters: query-free records the memory that the later checks compare with, free-again
// must come before another allocation can reuse the handle, and alloc-all comes after the checks
// that need a free handle.
const Check allocationChecks[] = {
    {"query-free", xmsFunction::queryFree, "query free memory", "AX (largest) no more than DX (total), BL=00h",
     [](CheckLine& got) {
         Registers& r = freeBefore = call(xmsFunction::queryFree);
         got << "AX=" << unsigned(r.ax) << " DX=" << unsigned(r.dx) << " BL=";
         got.byte(r.bl());
         // A driver with no memory left may say so with A0h, but only when DX is 0; with memory
         // free, BL must be 0.
         return verdict(r.ax <= r.dx && (r.bl() == 0 || (r.dx == 0 && r.bl() == noMemory)));
     }},
    {"alloc-0", xmsFunction::allocate, "allocate 0 KB", "AX=0001h",
     [](CheckLine& got) {
         Registers r = call(xmsFunction::allocate, 0);
         empty = r.ax == 1 ? holdings::own(r.dx) : 0;
         // Set for A1h only. An empty block refused for another reason is a departure, not a lack
         // of handles, and the later checks still try.
         handlesGone = refusedWith(r, noHandles);
         if (handlesGone) return skip(got, "no handle is free");
         return success(got, r);
     }},
    {"alloc-1", xmsFunction::allocate, "allocate 1 KB", "AX=0001h",
     [](CheckLine& got) {
         if (handlesGone) return skip(got, "no handle is free");
         if (freeBefore.ax < 1) return skip(got, "less memory free");
         Registers r = call(xmsFunction::allocate, 1);
         // Recorded at once when granted, so that the tear-down or a break frees it even if free-1
         // cannot.
         one = r.ax == 1 ? holdings::own(r.dx) : 0;
         return success(got, r);
     }},
    {"info-1", xmsFunction::handleInfo, "information of a new 1 KB block", "AX=0001h DX=1 (KB) BH=0 (locks)",
     [](CheckLine& got) {
         if (one == 0) return skip(got, "no block");
         // Start values that a right answer cannot have: locks must come back as 0 and the size as
         // 1, so values that were never filled in do not pass.
         uint8_t locks = 0xFF, handles = 0;
         uint16_t kb = 0;
         uint16_t ax = xmsHandleInfo(one, &locks, &handles, &kb);
         got << "AX=";
         got.word(ax) << " DX=" << unsigned(kb) << " BH=" << unsigned(locks);
         return verdict(ax == 1 && kb == 1 && locks == 0);
     }},
    {"free-1", xmsFunction::release, "free it", "AX=0001h, the free memory as before",
     [](CheckLine& got) {
         if (one == 0) return skip(got, "no block");
         Registers r = holdings::release(one);
         // Asked after the release and compared with query-free's figure. The empty block from
         // alloc-0 is still held and must not cost any memory.
         Registers after = call(xmsFunction::queryFree);
         got.answer(r) << ", " << unsigned(after.dx) << " KB free, before " << unsigned(freeBefore.dx);
         return verdict(r.ax == 1 && after.dx == freeBefore.dx);
     }},
    {"free-again", xmsFunction::release, "free it again", "AX=0000h BL=A2h (the handle is invalid)",
     [](CheckLine& got) {
         if (one == 0) return skip(got, "no block");
         return refusal(got, call(xmsFunction::release, one), badHandle);
     }},
    {"free-0", xmsFunction::release, "free handle 0", "AX=0000h BL=A2h (the handle is invalid)",
     [](CheckLine& got) { return refusal(got, call(xmsFunction::release, 0), badHandle); }},
    {"alloc-too-big", xmsFunction::allocate, "allocate 1 KB more than the largest free block",
     "AX=0000h BL=A0h (all extended memory is allocated)",
     [](CheckLine& got) {
         if (handlesGone) return skip(got, "no handle is free");
         // freeBefore.ax + 1 would wrap from FFFFh to 0 and ask for an empty block, which has to
         // be granted.
         if (freeBefore.ax == 0xFFFF) return skip(got, "more than 09h can ask for");
         Registers r = call(xmsFunction::allocate, static_cast<uint16_t>(freeBefore.ax + 1));
         // A grant is a departure, but the block is real and goes on record, so that it is freed.
         if (r.ax == 1) holdings::own(r.dx);
         return refusal(got, r, noMemory);
     }},
    {"alloc-all", xmsFunction::allocate, "allocate 0 KB blocks until none is left",
     "AX=0000h BL=A1h (all available extended memory handles are in use)",
     [](CheckLine& got) {
         // Every handle the driver has left, as blocks of 0 KB; 0Eh's count
         // of them is asked first.
         freeHandlesAnswer = empty != 0 ? xmsHandleInfo(empty, nullptr, &freeHandles, nullptr) : 0;
         Registers r;
         had = 0;
         for (;;) {
             r = call(xmsFunction::allocate, 0);
             if (r.ax != 1) break;
             holdings::own(r.dx);
             ++had;
             // Stops at 292 blocks, 8 below what the record can hold. own() does not record a
             // handle once its table is full, and such a block would not be given back at the end.
             if (had == holdings::mostBlocks - 8) break;
         }
         got << had << " blocks, then ";
         return refusal(got, r, noHandles);
     }},
    {"alloc-all-empty", xmsFunction::allocate, "the blocks of 0 KB it gave", "0Eh DX=0 each, the free memory as before",
     [](CheckLine& got) {
         // Looks at every block on record, so the one from alloc-0 is measured along with those
         // that alloc-all got.
         uint16_t biggest = 0;
         for (unsigned i = 0; i < holdings::blockCount(); ++i) {
             uint16_t kb = sizeKB(holdings::block(i));
             if (kb > biggest) biggest = kb;
         }
         Registers free = call(xmsFunction::queryFree);
         got << "the largest of them " << unsigned(biggest) << " KB, " << unsigned(free.dx) << " KB free, before "
             << unsigned(freeBefore.dx);
         // Says where missing memory went when the driver rounds a request for 0 KB up.
         if (biggest != 0) got << ": 09h made " << unsigned(biggest) << " KB of 0 KB asked";
         return verdict(biggest == 0 && free.dx == freeBefore.dx);
     }},
    {"info-handles", xmsFunction::handleInfo, "free handles, asked before that", "BL=the blocks that could then be had",
     [](CheckLine& got) {
         if (empty == 0) return skip(got, "no block to ask about");
         got << "BL=" << unsigned(freeHandles) << ", and " << had << " could be had";
         // BL has only 8 bits: FFh is also right when more than 255 blocks could be had, so FFh
         // with 292 blocks passes.
         bool right = freeHandlesAnswer == 1 && (freeHandles == had || (freeHandles == 0xFF && had > 0xFF));
         if (freeHandlesAnswer == 1 && !right) {
             // The blocks were had: it is 0Eh's figure that is wrong, by
             // this much, and a program that trusts it is misled.
             unsigned off = freeHandles < had ? had - freeHandles : freeHandles - had;
             got << ": 0Eh tells " << off << (freeHandles < had ? " too few" : " too many");
         }
         return verdict(right);
     }},
};

// Clears the two handles along with the blocks, so that no freed number is left to be taken for a
// live block. Later sections use this as their tear-down too.
void giveBackBlocks() {
    holdings::giveBackBlocks();
    empty = one = 0;
}
const Section allocation{allocationChecks, sizeof allocationChecks / sizeof allocationChecks[0], giveBackBlocks};

// --- 0Eh: the free handles as blocks change -------------------------------------

// A block between two others, so that a shrink or a free leaves a hole
// between blocks: a driver may count a free handle less for the hole, though
// 09h still gives that handle out. 0Eh is asked of the last block.
uint16_t between = 0, last = 0;

// The three blocks are taken one after the other so that `between` gets a neighbour on each side.
// The first needs no name of its own: the record of holdings is enough to free it.
const char* prepareHandleCounts() {
    holdings::allocate(4);
    between = holdings::allocate(4);
    last = holdings::allocate(4);
    if (between != 0 && last != 0) return nullptr;
    // runSection calls no tear-down after a reason has been returned, so whatever was granted goes
    // back here.
    holdings::giveBackBlocks();
    return "no blocks for them";
}

// 0Eh's figure and the blocks of 0 KB that could be had at one moment.
struct HandleCount {
    uint8_t bl;
    unsigned had;
};

// `had` stops short of what the record of holdings can hold: past that, the
// count is not known (`full`).
HandleCount countHandles(bool& full) {
    HandleCount c{0, 0};
    // 0Eh must be asked before the loop below takes the handles that its figure counts.
    xmsHandleInfo(last, nullptr, &c.bl, nullptr);
    // With the section's three blocks held, room is 300 - 8 - 3 = 289. `first` marks where the
    // section's own blocks end in the record, so that only the blocks added here are freed again.
    const unsigned first = holdings::blockCount(), room = holdings::mostBlocks - 8 - first;
    while (c.had < room && holdings::allocate(0) != 0) ++c.had;
    // Kept once set: the caller passes the same flag to both counts, and one count that ran out of
    // room spoils the comparison.
    full = full || c.had == room;
    while (holdings::blockCount() > first) holdings::giveBack(holdings::block(holdings::blockCount() - 1));
    return c;
}

// Brings a count into the range that BL can show, so 289 becomes 255 and can be compared with a BL
// of FFh.
int shown(unsigned had) { return had > 0xFF ? 0xFF : int(had); }

// BL must move as the blocks that can be had move, and those by `change`
// (a free gives its handle back, a resize takes none and gives none). The
// blocks are had: where the two part, it is 0Eh's figure that is doubted.
Verdict handlesMoved(CheckLine& got, Registers (*run)(), int change) {
    // The handles are counted before and after the call, with nothing left allocated in between,
    // so that a difference comes from the call alone.
    bool full = false;
    HandleCount before = countHandles(full);
    Registers r = run();
    HandleCount after = countHandles(full);
    // The call has been made by now even if the check is skipped, so the next check finds the
    // block resized or freed as it expects.
    if (full) return skip(got, "too many handles to count");
    got.answer(r) << ", BL=" << unsigned(after.bl) << ", before " << unsigned(before.bl) << "; " << after.had
                  << " could be had, before " << before.had;
    // Compares the changes and not the figures themselves, since a BL that is always off by the
    // same amount is info-handles' concern. BL from 10 to 11 while the blocks go from 12 to 13
    // agrees; BL staying at 10 gives "1 too few".
    int told = after.bl - before.bl, moved = shown(after.had) - shown(before.had);
    if (told != moved) {
        got << ": 0Eh tells " << unsigned(told < moved ? moved - told : told - moved)
            << (told < moved ? " too few" : " too many");
    }
    // Uses the full counts, which are not cut to 255, so a handle gained or lost shows even where
    // BL can no longer tell.
    bool handlesAsBefore = int(after.had) - int(before.had) == change;
    if (!handlesAsBefore) got << ": the call took or gave handles";
    return verdict(r.ax == 1 && told == moved && handlesAsBefore);
}

// One block goes through all three: shrunk to leave a hole, grown back, then freed. The inner
// lambdas capture nothing, as `between` is not local, and so can be passed as plain function
// pointers.
const Check handleCountChecks[] = {
    {"handles-shrink", xmsFunction::reallocate, "shrink a block followed by another, 4 to 0 KB",
     "AX=0001h, 0Eh BL as before (it keeps its handle)",
     [](CheckLine& got) { return handlesMoved(got, [] { return call(xmsFunction::reallocate, between, 0); }, 0); }},
    {"handles-grow", xmsFunction::reallocate, "grow it back to 4 KB", "AX=0001h, 0Eh BL as before",
     [](CheckLine& got) { return handlesMoved(got, [] { return call(xmsFunction::reallocate, between, 4); }, 0); }},
    {"handles-free", xmsFunction::release, "free it", "AX=0001h, 0Eh BL one more (its handle is free)",
     [](CheckLine& got) { return handlesMoved(got, [] { return holdings::release(between); }, 1); }},
};

const Section handleCounts{handleCountChecks, sizeof handleCountChecks / sizeof handleCountChecks[0],
                           giveBackBlocks};

// --- 0Bh: moves ---------------------------------------------------------------------

uint16_t big = 0, small = 0;

const char* prepareMoves() {
    // The sizes are part of the checks: `small` is 1024 bytes, exactly one buffer, so offset 1024
    // is its end, and `big` has the 2048 bytes that move-long asks for, leaving the destination as
    // the only thing too short.
    big = holdings::allocate(4);
    small = holdings::allocate(1);
    if (big != 0 && small != 0) return nullptr;
    giveBackBlocks();
    return "no blocks for them";
}

// move-in leaves the pattern in `source` and `big`, move-out compares with it, and move-blocks
// carries it on to `small`, where move-odd looks for changes. These checks need this order.
const Check moveChecks[] = {
    {"move-in", xmsFunction::move, "conventional memory to a block, 1024 bytes", "AX=0001h, the bytes in the block",
     [](CheckLine& got) {
         fillSource(0);
         Registers r = move(bufferBytes, 0, far(source), big, 0);
         // The bytes are judged by moving them back out, so this check also needs the driver to
         // move from a block to conventional memory.
         bool right = holds(big, 0, bufferBytes);
         moved(got, r, right);
         return verdict(r.ax == 1 && right);
     }},
    {"move-out", xmsFunction::move, "a block to conventional memory", "AX=0001h, the block's bytes",
     [](CheckLine& got) {
         clearTarget();
         Registers r = move(bufferBytes, big, 0, 0, far(target));
         bool right = same(source, target, bufferBytes);
         moved(got, r, right);
         return verdict(r.ax == 1 && right);
     }},
    {"move-conv", xmsFunction::move, "conventional to conventional memory (handle 0 both)", "AX=0001h, the bytes",
     [](CheckLine& got) {
         // Without this the right bytes would still be there from move-out, and a move that
         // carried nothing would pass.
         clearTarget();
         Registers r = move(bufferBytes, 0, far(source), 0, far(target));
         bool right = same(source, target, bufferBytes);
         moved(got, r, right);
         return verdict(r.ax == 1 && right);
     }},
    {"move-blocks", xmsFunction::move, "a block to another", "AX=0001h, the bytes",
     [](CheckLine& got) {
         Registers r = move(bufferBytes, big, 0, small, 0);
         bool right = holds(small, 0, bufferBytes);
         moved(got, r, right);
         return verdict(r.ax == 1 && right);
     }},
    {"move-odd", xmsFunction::move, "odd length, 3 bytes", "AX=0000h BL=A7h (the length is invalid), nothing moved",
     [](CheckLine& got) {
         // `small` holds the pattern without salt. The source is salted for the call, so that any
         // byte moved would show: the first would change from 01h to 41h. Then the plain pattern
         // is put back in `source` for the comparison.
         fillSource(0x40);
         Registers r = move(3, 0, far(source), small, 0);
         fillSource(0);
         // Reads 4 bytes, an even length that covers the 3 asked for.
         bool untouched = holds(small, 0, 4);
         // A granted move of odd length is reported as wrong whatever bytes it left.
         moved(got, r, r.ax == 1 ? false : untouched, badLength);
         return verdict(refusedWith(r, badLength) && untouched);
     }},
    {"move-long", xmsFunction::move, "length past the block's end, 2048 bytes into 1 KB",
     "AX=0000h BL=A7h (the length is invalid)",
     [](CheckLine& got) { return refusal(got, move(2048, big, 0, small, 0), badLength); }},
    {"move-source-end", xmsFunction::move, "source offset at the block's end",
     "AX=0000h BL=A4h (the SourceOffset is invalid)",
     [](CheckLine& got) { return refusal(got, move(2, small, 1024, big, 0), badSourceOffset); }},
    {"move-dest-end", xmsFunction::move, "destination offset at the block's end",
     "AX=0000h BL=A6h (the DestOffset is invalid)",
     [](CheckLine& got) { return refusal(got, move(2, big, 0, small, 1024), badDestOffset); }},
    {"move-1022", xmsFunction::move, "offset 1022 and length 4 into 1 KB", "AX=0000h BL=A6h or A7h",
     [](CheckLine& got) {
         // 1022 + 4 is 1026, 2 bytes past the end. The offset is inside the block and the length
         // fits a 1 KB block; only together are they too much, so either code is accepted.
         Registers r = move(4, big, 0, small, 1022);
         // Whichever of the two codes came is passed as known, so that its meaning is not written
         // out.
         got.answer(r, r.bl() == badDestOffset ? badDestOffset : badLength);
         return verdict(refusedWith(r, badDestOffset) || refusedWith(r, badLength));
     }},
    {"move-source-handle", xmsFunction::move, "invalid source handle", "AX=0000h BL=A3h (the SourceHandle is invalid)",
     [](CheckLine& got) {
         uint16_t invalid = invalidHandle();
         if (invalid == 0) return skip(got, "no handle to free for it");
         return refusal(got, move(2, invalid, 0, big, 0), badSourceHandle);
     }},
    {"move-dest-handle", xmsFunction::move, "invalid destination handle", "AX=0000h BL=A5h (the DestHandle is invalid)",
     [](CheckLine& got) {
         uint16_t invalid = invalidHandle();
         if (invalid == 0) return skip(got, "no handle to free for it");
         return refusal(got, move(2, big, 0, invalid, 0), badDestHandle);
     }},
    {"move-forward", xmsFunction::move, "overlapping forward, 1000 bytes from 0 to 2", "AX=0001h, the bytes",
     [](CheckLine& got) {
         // The source below the destination, inside one block: XMS 3.0
         // guarantees this direction.
         store(big, 0, bufferBytes);
         // 1000 bytes that move up by 2 overlap in 998. A copy that ran over its own output would
         // repeat the first bytes, and the pattern, which changes from byte to byte, would show
         // it.
         Registers r = move(1000, big, 0, big, 2);
         bool right = r.ax == 1 ? readBlock(big, 2, 1000) && same(source, target, 1000)
                                : holds(big, 0, bufferBytes);
         moved(got, r, right);
         return verdict(r.ax == 1 && right);
     }},
    {"move-backward", xmsFunction::move, "overlapping backward, 1000 bytes from 2 to 0",
     "AX=0001h (bytes not guaranteed) or BL=A8h (the move has an invalid overlap)",
     [](CheckLine& got) {
         // Puts the pattern back, since move-forward has shifted the bytes of the block.
         store(big, 0, bufferBytes);
         Registers r = move(1000, big, 2, big, 0);
         got.answer(r, badOverlap);
         return verdict(r.ax == 1 || refusedWith(r, badOverlap));
     }},
};

const Section moves{moveChecks, sizeof moveChecks / sizeof moveChecks[0], giveBackBlocks};

// --- 0Ch, 0Dh: locks -----------------------------------------------------------------

uint16_t lockedBlock = 0;
// The address from the first lock, which lock-again must be given once more.
uint32_t lockedAddress = 0;

const char* prepareLocks() {
    // This section needs one block only, so a refusal leaves nothing to give back.
    lockedBlock = holdings::allocate(1);
    return lockedBlock != 0 ? nullptr : "no block for them";
}

// The lock count runs through the whole table: 1 and 2 from the first checks, still 2 while the
// resize and the free are refused, 0 after unlock-twice, then 255 and the attempt at 256. A check
// moved elsewhere would start from the wrong count.
const Check lockChecks[] = {
    {"lock", xmsFunction::lock, "lock", "AX=0001h, DX:BX above 1 MB",
     [](CheckLine& got) {
         Registers r = call(xmsFunction::lock, lockedBlock);
         // DX is the high half of the address: DX=0011h and BX=0000h make 00110000h, which is 64
         // KB above 1 MB.
         lockedAddress = (static_cast<uint32_t>(r.dx) << 16) | r.bx;
         got.answer(r) << ", ";
         got.dword(lockedAddress);
         return verdict(r.ax == 1 && lockedAddress >= 0x100000u);
     }},
    {"lock-again", xmsFunction::lock, "lock again", "AX=0001h, the same address, 0Eh BH=2",
     [](CheckLine& got) {
         Registers r = call(xmsFunction::lock, lockedBlock);
         uint32_t again = (static_cast<uint32_t>(r.dx) << 16) | r.bx;
         // Asked through 0Eh, so that the count is checked and not only the grant.
         unsigned count = lockCount(lockedBlock);
         got.answer(r) << ", ";
         got.dword(again) << ", BH=" << count;
         return verdict(r.ax == 1 && again == lockedAddress && count == 2);
     }},
    {"realloc-locked", xmsFunction::reallocate, "reallocate a locked block", "AX=0000h BL=ABh (the block is locked)",
     [](CheckLine& got) { return refusal(got, call(xmsFunction::reallocate, lockedBlock, 2), locked); }},
    {"free-locked", xmsFunction::release, "free a locked block", "AX=0000h BL=ABh (the block is locked)",
     [](CheckLine& got) {
         Registers r = holdings::release(lockedBlock);
         // Judged before a new block takes the place of a freed one; the verdict is about the
         // answer to the first block.
         Verdict v = refusal(got, r, locked);
         if (r.ax == 1) {
             // The driver freed it: the checks go on with a new block, locked twice.
             lockedBlock = holdings::allocate(1);
             // Twice, to restore the count of 2 that unlock-twice expects to bring to 0.
             call(xmsFunction::lock, lockedBlock);
             call(xmsFunction::lock, lockedBlock);
         }
         return v;
     }},
    {"unlock-twice", xmsFunction::unlock, "unlock twice", "AX=0001h both, 0Eh BH=0",
     [](CheckLine& got) {
         Registers first = call(xmsFunction::unlock, lockedBlock);
         Registers r = call(xmsFunction::unlock, lockedBlock);
         unsigned count = lockCount(lockedBlock);
         got.answer(first) << ", ";
         got.answer(r) << ", BH=" << count;
         return verdict(first.ax == 1 && r.ax == 1 && count == 0);
     }},
    {"unlock-unlocked", xmsFunction::unlock, "unlock an unlocked block", "AX=0000h BL=AAh (the block is not locked)",
     [](CheckLine& got) { return refusal(got, call(xmsFunction::unlock, lockedBlock), notLocked); }},
    {"lock-255", xmsFunction::lock, "lock 255 times", "255 granted, 0Eh BH=255",
     [](CheckLine& got) {
         unsigned granted = 0;
         // Starts from the count of 0 that unlock-twice left. All 255 calls are made even if one
         // is refused, so that the line can tell how many were granted.
         for (unsigned i = 0; i < 255; ++i) granted += call(xmsFunction::lock, lockedBlock).ax == 1 ? 1 : 0;
         unsigned count = lockCount(lockedBlock);
         got << granted << " granted, BH=" << count;
         return verdict(granted == 255 && count == 255);
     }},
    {"lock-256", xmsFunction::lock, "the 256th lock", "AX=0000h BL=ACh (the block's lock count overflowed), BH=255",
     [](CheckLine& got) {
         Registers r = call(xmsFunction::lock, lockedBlock);
         // Read before the block is given back, as the handle is no longer valid after that.
         unsigned count = lockCount(lockedBlock);
         got.answer(r, lockOverflow) << ", BH=" << count;
         // giveBack unlocks at most 256 times, enough for the 255 locks here and for a 256th that
         // a driver granted. The checks after this one bring their own freed handle.
         holdings::giveBack(lockedBlock);
         return verdict(refusedWith(r, lockOverflow) && count == 255);
     }},
    {"lock-invalid", xmsFunction::lock, "lock an invalid handle", "AX=0000h BL=A2h (the handle is invalid)",
     [](CheckLine& got) { return invalidRefusal(got, xmsFunction::lock); }},
    {"unlock-invalid", xmsFunction::unlock, "unlock an invalid handle", "AX=0000h BL=A2h (the handle is invalid)",
     [](CheckLine& got) { return invalidRefusal(got, xmsFunction::unlock); }},
    {"info-invalid", xmsFunction::handleInfo, "information of an invalid handle",
     "AX=0000h BL=A2h (the handle is invalid)",
     [](CheckLine& got) { return invalidRefusal(got, xmsFunction::handleInfo); }},
};

const Section locks{lockChecks, sizeof lockChecks / sizeof lockChecks[0], giveBackBlocks};

// --- 0Ch's address, as direct access uses it ---------------------------------------

// The library's direct mode reads and writes a locked block at the address
// 0Ch gives, through a flat segment, with the line held on by a local
// enable: this section holds the same (a block of 1 KB, locked, and the
// enable) and gives them back in the reverse order (06h, 0Dh, 0Ah).
uint16_t directBlock = 0;
LinearAddress directAt;
// The first address past the HMA, whose last byte, FFFF:FFFF in real mode, is at 10FFEFh.
constexpr uint32_t hmaEnd = 0x10FFF0;
// The address bit that the A20 gate controls. Flipping it moves an address by 1 MB.
constexpr uint32_t bit20 = 0x100000;

// Called only when prepareDirect has succeeded, so both the enable and the locked block are held.
// giveBack does the unlock and the free.
void giveBackDirect() {
    holdings::localDisable();
    holdings::giveBack(directBlock);
}

const char* prepareDirect() {
    // Under a V86 monitor loading the limits would stop the machine.
    if (platform::flatMemoryReady() == 0) return "DOS runs under a V86 monitor (SMSW's PE bit)";
    directBlock = holdings::allocate(1);
    Registers r = call(xmsFunction::lock, directBlock);
    directAt = LinearAddress(static_cast<uint32_t>(r.dx) << 16 | r.bx);
    // The lock is tested first, so the line is enabled only for a block that has an address. If
    // either is refused, giveBack undoes the lock and the block; it returns at once for handle 0.
    if (r.ax == 1 && holdings::localEnable().ax == 1) return nullptr;
    holdings::giveBack(directBlock);
    return "no block locked with the line on for it";
}

// Whether the bytes at the address are those of fillSource(salt), read one
// at a time through the flat segment, as the library's typed get reads them.
// Our buffers hold other bytes first, in case the address lands in them.
// Not inlined: called twice, it costs XMSCHECK.COM less as one.
__attribute__((noinline)) bool showsPattern(LinearAddress at, uint8_t salt) {
    // The salt next to the expected one makes each byte of `source` differ from what is looked for
    // at the same index. The caller must fill `source` again before using it.
    fillSource(static_cast<uint8_t>(salt + 1));
    clearTarget();
    for (unsigned i = 0; i < bufferBytes; ++i) {
        // Both sides are cut to 8 bits: the sum can pass 255, as 200 + 5Ah is 290 and stands for
        // 34, and a char may be signed.
        if (static_cast<uint8_t>(platform::flatLoad<char>(at.plus(i))) != static_cast<uint8_t>(pattern(i) + salt))
            return false;
    }
    return true;
}

const Check directChecks[] = {
    {"lock-direct", xmsFunction::lock, "a locked block at its address, A20 on by 05h",
     "above 10FFF0h, its end below 4 GB, 0Bh's bytes there and back, not with bit 20 flipped",
     [](CheckLine& got) {
         uint32_t at = directAt.value();
         got.dword(at);
         // Nothing is read or written at an address that is not the block's.
         if (at < hmaEnd || at + (bufferBytes - 1) < at) {
             // The sum wraps when the block would cross 4 GB: FFFFFE00h + 3FFh gives 000001FFh,
             // which is below the start.
             got << (at < hmaEnd ? ", not above 10FFF0h" : ", its end past 4 GB");
             return Verdict::Departs;
         }
         // The first salt is for bytes that the driver writes and the flat segment reads. The way
         // back uses another, so that it cannot pass on what the first half left in the block.
         uint8_t salt = 0x5A;
         fillSource(salt);
         store(directBlock, 0, bufferBytes);
         bool there = showsPattern(directAt, salt);
         bool back = false;
         // Written only where the driver's own bytes were found: the block's.
         if (there) {
             salt = 0xA5;
             // Needed although `source` was filled above, since showsPattern has put other bytes
             // in it. It is also what holds() compares with.
             fillSource(salt);
             for (unsigned i = 0; i < bufferBytes; ++i) platform::flatStore<char>(directAt.plus(i), source[i]);
             back = holds(directBlock, 0, bufferBytes);
         }
         // With the line off, both addresses reach the same memory.
         bool flipped = showsPattern(LinearAddress(at ^ bit20), salt);
         // `salt` names the bytes that the block should hold now, so the flipped address was
         // searched for the current ones. For a block at 00110000h that address is 00010000h;
         // finding the pattern there too means bit 20 made no difference.
         got << (!there ? ", the bytes not there" : back ? ", the bytes there and back" : ", the bytes there, not back")
             << (flipped ? ", also with bit 20 flipped" : ", not with bit 20 flipped");
         return verdict(there && back && !flipped);
     }},
};

const Section direct{directChecks, sizeof directChecks / sizeof directChecks[0], giveBackDirect};

// --- 0Fh: reallocation ---------------------------------------------------------------

uint16_t grown[4];

// Four blocks taken in a row, so that the first three have another behind them and the last has
// the free memory. All are asked for before any is tested; one refusal gives back the rest.
const char* prepareReallocation() {
    for (uint16_t& h : grown) h = holdings::allocate(4);
    for (uint16_t h : grown) {
        if (h == 0) {
            giveBackBlocks();
            return "no blocks for them";
        }
    }
    return nullptr;
}

// Grows (or shrinks) `handle` to `to` KB and tells whether its first 1024
// bytes came through. A growth that the free memory cannot hold is no check.
Verdict grow(CheckLine& got, uint16_t handle, uint16_t to) {
    if (call(xmsFunction::queryFree).ax < to) return skip(got, "less memory free");
    // The new size serves as the salt, so that growing the last block to 8 KB and shrinking it to
    // 2 KB look for different bytes.
    fillSource(static_cast<uint8_t>(to));
    // Written before the resize, or there would be nothing to follow. The 1024 bytes fit both the
    // old and the new size, as no caller goes below 2 KB.
    store(handle, 0, bufferBytes);
    Registers r = call(xmsFunction::reallocate, handle, to);
    uint16_t kb = sizeKB(handle);
    bool right = holds(handle, 0, bufferBytes);
    // The state of the line is shown but does not enter the verdict; it tells under which
    // condition the driver had to carry the bytes.
    got.answer(r) << ", DX=" << unsigned(kb) << (right ? ", the bytes kept" : ", the bytes lost")
                  << (a20() ? ", A20 on" : ", A20 off");
    return verdict(r.ax == 1 && kb == to && right);
}

const Check reallocChecks[] = {
    // grown[3] is the last block: it has room after it.
    {"grow-last", xmsFunction::reallocate, "grow the last block, 4 to 8 KB", "AX=0001h, 0Eh DX=8, the bytes kept",
     [](CheckLine& got) { return grow(got, grown[3], 8); }},
    {"shrink", xmsFunction::reallocate, "shrink it, 8 to 2 KB", "AX=0001h, 0Eh DX=2, the bytes kept",
     [](CheckLine& got) { return grow(got, grown[3], 2); }},
    // grown[0] and grown[2] have blocks after them: to grow, they must move.
    {"grow-moves", xmsFunction::reallocate, "grow a block followed by another, 4 to 32 KB",
     "AX=0001h, 0Eh DX=32, the bytes kept",
     [](CheckLine& got) {
         // Holds the line on while the driver moves the block; grow-a20-off repeats the case
         // without an enable.
         holdings::localEnable();
         Verdict v = grow(got, grown[0], 32);
         holdings::localDisable();
         return v;
     }},
    {"grow-a20-off", xmsFunction::reallocate, "the same with A20 off", "AX=0001h, 0Eh DX=32, the bytes kept",
     [](CheckLine& got) {
         // The line cannot be brought off when something else has it on, so the case does not
         // arise.
         if (found.a20) return skip(got, "the line was on before xmscheck");
         return grow(got, grown[2], 32);
     }},
    {"grow-too-big", xmsFunction::reallocate, "grow past the free memory",
     "AX=0000h BL=A0h (all extended memory is allocated), size and bytes kept",
     [](CheckLine& got) {
         Registers free = call(xmsFunction::queryFree);
         // From 65531 on, free.ax + 5 would reach 65536 and wrap to 0 in BX, turning the growth
         // into a shrink.
         if (free.ax >= 0xFFFF - 4) return skip(got, "more than 0Fh can ask for");
         fillSource(3);
         store(grown[1], 0, bufferBytes);
         // The block's own 4 KB could join the largest free block, so free + 4 might still be
         // possible. free + 5 is the first size that is not: with 1000 KB free, 1005 is asked and
         // 1004 could be had at most.
         Registers r = call(xmsFunction::reallocate, grown[1], static_cast<uint16_t>(free.ax + 5));
         uint16_t kb = sizeKB(grown[1]);
         bool right = holds(grown[1], 0, bufferBytes);
         got.answer(r, noMemory) << ", DX=" << unsigned(kb) << (right ? ", the bytes kept" : ", the bytes lost");
         // A refusal must also leave the block alone, so its size of 4 KB and its bytes count as
         // much as the code.
         return verdict(refusedWith(r, noMemory) && kb == 4 && right);
     }},
    {"realloc-invalid", xmsFunction::reallocate, "reallocate an invalid handle",
     "AX=0000h BL=A2h (the handle is invalid)",
     [](CheckLine& got) { return invalidRefusal(got, xmsFunction::reallocate, 4); }},
};

const Section reallocation{reallocChecks, sizeof reallocChecks / sizeof reallocChecks[0], giveBackBlocks};

// --- 88h to 8Fh: the 32-bit functions -------------------------------------------------

uint32_t largest = 0;
// The block from alloc-any, used by info-any and realloc-any; 0 when there is none.
uint16_t wideBlock = 0;

const char* prepare32Bit() {
    return has32BitFunctions() ? nullptr : "a driver before XMS 3.0 has no 32-bit functions";
}

// A 16-bit figure must stop at 65535 when the true one is larger: for 70000 KB free, 08h has to
// answer 65535 and not the low 16 bits, 4464.
bool agrees(uint16_t figure, uint32_t kb) { return figure == (kb > 0xFFFF ? 0xFFFF : kb); }

// Past 64 MB, and past what this machine has free: a size whose low 16 bits
// (4 KB) a driver could grant in its place.
constexpr uint32_t pastFreeKB = 0x10000 + 4;
// 65536 + 64: a driver that kept only the low 16 bits would grant 64 KB in its place, which 8Eh
// then shows.
constexpr uint32_t past64MB = 65600;

// holdings::call loads only the 16-bit DX, and the size here needs all of EDX. A grant returns the
// handle in DX and is recorded here, so callers must not record it again.
Registers allocateAny(uint32_t kb) {
    Registers r;
    r.setAh(xmsFunction::allocateAny);
    r.setEdx(kb);
    xmsCall(r);
    if (r.ax == 1) holdings::own(r.dx);
    return r;
}

// What a block the driver granted turned out to be, by 8Eh.
CheckLine& grantedSize(CheckLine& got, uint32_t asked, uint32_t kb) {
    got << ", 8Eh EDX=" << kb;
    if (kb != asked) got << ": " << asked << " KB asked, " << kb << " KB granted";
    return got;
}

// query-any sets `largest`, by which the later checks choose their sizes or decide to skip, so it
// has to run first.
const Check wideChecks[] = {
    {"query-any", xmsFunction::queryAnyFree, "query any free memory",
     "EAX no more than EDX, BL=00h, 08h's figures the same up to 65535",
     [](CheckLine& got) {
         // Asked right before 88h, with no allocation in between, so that the two sets of figures
         // describe the same memory.
         Registers small16 = call(xmsFunction::queryFree);
         Registers wide = call(xmsFunction::queryAnyFree);
         largest = wide.eax();
         uint32_t total = wide.edx();
         got << "EAX=" << largest << " EDX=" << total << " BL=";
         got.byte(wide.bl()) << ", 08h " << unsigned(small16.ax) << ' ' << unsigned(small16.dx);
         return verdict(largest <= total && (wide.bl() == 0 || (total == 0 && wide.bl() == noMemory)) &&
                        agrees(small16.ax, largest) && agrees(small16.dx, total));
     }},
    {"alloc-any", xmsFunction::allocateAny, "allocate 2 KB", "a handle",
     [](CheckLine& got) {
         if (handlesGone) return skip(got, "no handle is free");
         if (largest < 2) return skip(got, "less memory free");
         Registers r = allocateAny(2);
         wideBlock = r.ax == 1 ? r.dx : 0;
         got << "handle " << unsigned(wideBlock);
         if (wideBlock == 0) got << ", BL=", got.code(r.bl());
         return verdict(wideBlock != 0);
     }},
    {"info-any", xmsFunction::handleInfoAny, "information of it", "AX=0001h EDX=2 BH=0, CX as 0Eh's BL",
     [](CheckLine& got) {
         if (wideBlock == 0) return skip(got, "no block");
         uint8_t locks = 0xFF, handles16 = 0;
         uint16_t handles = 0;
         uint32_t kb = 0;
         uint16_t ax = xmsHandleInfoAny(wideBlock, &locks, &handles, &kb);
         xmsHandleInfo(wideBlock, nullptr, &handles16, nullptr);
         got << "AX=";
         got.word(ax) << " EDX=" << kb << " BH=" << unsigned(locks) << " CX=" << unsigned(handles)
                      << ", 0Eh BL=" << unsigned(handles16);
         // 8Eh counts free handles in 16 bits and 0Eh in 8, so an FFh from 0Eh agrees with any
         // larger count.
         return verdict(ax == 1 && kb == 2 && locks == 0 &&
                        (handles == handles16 || (handles16 == 0xFF && handles > 0xFF)));
     }},
    {"realloc-any", xmsFunction::reallocateAny, "reallocate it to 3 KB", "AX=0001h, 8Eh EDX=3",
     [](CheckLine& got) {
         if (wideBlock == 0) return skip(got, "no block");
         uint16_t ax = xmsReallocAny(wideBlock, 3);
         uint32_t kb = sizeAnyKB(wideBlock);
         got << "AX=";
         got.word(ax) << ", 8Eh EDX=" << kb;
         // Given back here and not in the tear-down, so that the large allocations that follow
         // find the memory that query-any measured.
         holdings::giveBack(wideBlock);
         wideBlock = 0;
         return verdict(ax == 1 && kb == 3);
     }},
    {"alloc-any-too-big", xmsFunction::allocateAny, "allocate 1 KB more than the largest free block",
     "AX=0000h BL=A0h (all extended memory is allocated)",
     [](CheckLine& got) {
         if (handlesGone) return skip(got, "no handle is free");
         return refusal(got, allocateAny(largest + 1), noMemory);
     }},
    {"alloc-past-64mb", xmsFunction::allocateAny, "allocate 65600 KB, past 64 MB", "a handle, 8Eh EDX=65600",
     [](CheckLine& got) {
         if (largest <= past64MB) return skip(got, "less memory free");
         Registers r = allocateAny(past64MB);
         got.answer(r);
         // Nothing was granted, so there is no handle to measure or give back.
         if (r.ax != 1) return Verdict::Departs;
         uint32_t kb = sizeAnyKB(r.dx);
         grantedSize(got, past64MB, kb);
         holdings::giveBack(r.dx);
         // AX=0001h alone proves little, as the block may be smaller than asked; the size that 8Eh
         // reports decides.
         return verdict(kb == past64MB);
     }},
    {"alloc-past-free", xmsFunction::allocateAny, "allocate 65540 KB, past 64 MB and the free memory",
     "AX=0000h BL=A0h (all extended memory is allocated)",
     [](CheckLine& got) {
         if (handlesGone) return skip(got, "no handle is free");
         if (largest >= pastFreeKB) return skip(got, "as much memory free");
         Registers r = allocateAny(pastFreeKB);
         got.answer(r, noMemory);
         if (r.ax == 1) {
             // The verdict is already a departure. The size shows what happened: 65540 cut to 16
             // bits is 4, written as "65540 KB asked, 4 KB granted".
             grantedSize(got, pastFreeKB, sizeAnyKB(r.dx));
             holdings::giveBack(r.dx);
         }
         return verdict(refusedWith(r, noMemory));
     }},
    {"realloc-past-free", xmsFunction::reallocateAny, "grow a 4 KB block to 65540 KB, past the free memory",
     "AX=0000h BL=A0h (all extended memory is allocated), 8Eh EDX=4",
     [](CheckLine& got) {
         if (largest >= pastFreeKB) return skip(got, "as much memory free");
         uint16_t h = holdings::allocate(4);
         if (h == 0) return skip(got, "no block");
         Registers r;
         r.setAh(xmsFunction::reallocateAny);
         r.dx = h;
         // 8Fh takes the new size in EBX and the handle in DX, unlike 89h, which takes its size in
         // EDX.
         r.setEbx(pastFreeKB);
         xmsCall(r);
         // Measured after a refusal as well, since the block must then still have its 4 KB. A
         // driver that drops the upper half would "grow" it from 4 to 4 KB and answer AX=0001h.
         uint32_t kb = sizeAnyKB(h);
         got.answer(r, noMemory);
         if (r.ax == 1) {
             grantedSize(got, pastFreeKB, kb);
         } else {
             got << ", 8Eh EDX=" << kb;
         }
         holdings::giveBack(h);
         return verdict(refusedWith(r, noMemory) && kb == 4);
     }},
    {"info-any-invalid", xmsFunction::handleInfoAny, "information of an invalid handle",
     "AX=0000h BL=A2h (the handle is invalid)",
     [](CheckLine& got) { return invalidRefusal(got, xmsFunction::handleInfoAny); }},
    {"realloc-any-invalid", xmsFunction::reallocateAny, "reallocate an invalid handle",
     "AX=0000h BL=A2h (the handle is invalid)",
     [](CheckLine& got) { return invalidRefusal(got, xmsFunction::reallocateAny, 4); }},
};

const Section wide{wideChecks, sizeof wideChecks / sizeof wideChecks[0], giveBackBlocks};

// --- the end ---------------------------------------------------------------------------

const Check endChecks[] = {
    {"unknown-function", 0x77, "a function XMS 3.0 does not have", "AX=0000h BL=80h (the function is not implemented)",
     [](CheckLine& got) {
         return refusal(got, call(0x77), notImplemented);
     }},
    {"after", Check::noFunction, "the machine after the checks", "as before",
     [](CheckLine& got) {
         // Everything on record must go back before the state is taken, or what xmscheck itself
         // still holds would count as a change to the machine.
         holdings::giveBackAll();
         State after;
         takeState(after);
         showState(got, after, "");
         // Exact equality: a block that was not freed shows in the sizes, an HMA still held in the
         // refusal code, a leftover enable in the line.
         return verdict(after.totalKB == found.totalKB && after.largestKB == found.largestKB &&
                        after.hma == found.hma && after.a20 == found.a20);
     }},
};

const Section end{endChecks, sizeof endChecks / sizeof endChecks[0], nullptr};

// The sections in the order they run, with what each needs first.
struct Step {
    // A null `prepare` stands for a section that can start at once.
    const Section* section;
    const char* (*prepare)();
};
// The order carries state from section to section. The local count is back at 0 before the HMA
// section uses it, that section leaves the HMA for the release checks, allocation finds out
// whether handles are gone, which the 32-bit checks rely on, and the comparison with the start has
// to come last.
const Step steps[] = {
    {&versionSection, nullptr},
    {&localA20, nullptr},
    {&hma, nullptr},
    {&hmaRelease, nullptr},
    {&allocation, nullptr},
    {&handleCounts, prepareHandleCounts},
    {&moves, prepareMoves},
    {&locks, prepareLocks},
    {&direct, prepareDirect},
    {&reallocation, prepareReallocation},
    {&wide, prepare32Bit},
    {&end, nullptr},
};

// A break ends the program at once: what the checks hold goes back first.
// The manager's registry holds nothing: every block is taken by a raw call.
void giveBackOnBreak() { holdings::giveBackAll(); }

const char usage[] =
    "Usage: xmscheck [/?]\n"
    "Checks the machine's XMS driver against XMS 3.0, one line per check.\n"
    "Exit status: 0 it conforms, 1 it departs, 2 no XMS driver, 3 below a 386,\n"
    "4 an argument it does not know, 130 a break.\n";

// The tests stop at the first mismatch, so a text shorter than two characters is not read past its
// end.
bool isHelp(const char* arg) { return arg[0] == '/' && arg[1] == '?' && arg[2] == '\0'; }

}  // namespace

// The arguments are dealt with before the driver is looked for, so that the help and the refusal
// of an argument work on a machine without one. From then on the order is fixed: break handler,
// driver, version, state, sections.
int programMain(int argc, char** argv) {
    if (argc == 2 && isHelp(argv[1])) {
        consoleOut << usage;
        return 0;
    }
    if (argc > 1) {
        CheckLine refused;
        refused << "xmscheck: unknown argument \"";
        // After a leading /? it is the second argument that is refused: "xmscheck /? x" names x,
        // and "xmscheck x" names x too.
        const char* arg = isHelp(argv[1]) && argc > 2 ? argv[2] : argv[1];
        unsigned n = 0;
        // At most 40 characters are repeated; a longer argument ends in three dots.
        for (; arg[n] != '\0' && n < 40; ++n) refused << arg[n];
        refused << (arg[n] != '\0' ? "...\"" : "\"");
        refused.print();
        consoleOut << usage;
        return 4;
    }
    // Set before the first call that takes anything, which is takeState's request for the HMA.
    platform::atBreak(giveBackOnBreak);
    consoleOut << "xmscheck: the XMS driver against XMS 3.0\n";
    if (xmsDetect() == 0) {
        consoleOut << "No XMS driver is installed.\n";
        return 2;
    }
    uint16_t revision = 0, hmaExists = 0;
    version = xmsGetVersion(&revision, &hmaExists);
    CheckLine line;
    line << "XMS version ";
    // The version is BCD, so its hexadecimal digits are the decimal ones: 0300h is written as
    // 03.00. digits() takes the lowest digits asked for, which leaves the high byte out of the
    // second part.
    line.digits(version >> 8, 2) << '.';
    line.digits(version, 2) << ", driver revision ";
    line.word(revision) << ", HMA " << (hmaExists ? "exists" : "missing");
    line.print();
    // Must follow the version, which selects 88h or 08h, and come before the first section, whose
    // checks already judge by `found`.
    takeState(found);
    line << "Before: ";
    showState(line, found, has32BitFunctions() ? " (from 88h)" : " (from 08h)");
    line.print();

    for (const Step& step : steps) runSection(*step.section, step.prepare);

    consoleOut << checks << " checks: " << passed << " ok, " << departed << " depart, " << skipped << " skipped\n";
    consoleOut << (departed == 0 ? "The driver conforms to XMS 3.0.\n" : "The driver departs from XMS 3.0.\n");
    // Skipped checks do not count against the driver: the status is 0 as long as none departed.
    return departed == 0 ? 0 : 1;
}
