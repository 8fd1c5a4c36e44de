/*
 * Holds a table of deliberate misbehaviours for an emulated extended memory (XMS) driver, and the
 * lookup that turns a slash-separated list of names into table entries. Each entry wraps a driver
 * call: it gets the caller's registers, the next step towards the driver, and a state that lasts
 * between calls for the few that must remember something. A wrapper hands the call on and then
 * alters the answer, changes what the driver is given, or answers by itself. The answer comes back
 * in the registers that held the request, so a wrapper copies what it still needs of the request
 * before handing on.
 */
#include "XmsFault.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "FarPointer.h"
#include "TestHooks.h"
#include "XMSCodes.h"
#include "XMSMove.h"
#include "memory/EmulatedXmsDriver.h"

namespace host {

namespace {

constexpr uint32_t kbBytes = 1024;

// The driver's own ways of answering: success sets AX alone, failure AX and
// BL, every other register left as the caller loaded it.
void succeed(Registers& regs, const Registers& loaded) {
    regs.ax = 0x0001;
    // BL is put back from the caller's copy because a refusal by the driver may already have left
    // an error code there. The copy must therefore be taken before the call is handed on.
    regs.setBl(loaded.bl());
}

void fail(Registers& regs, uint8_t error) {
    regs.ax = 0x0000;
    regs.setBl(error);
}

// Both tests are needed: after a success BL still holds what the caller loaded, which may happen
// to equal an error code.
bool failedWith(const Registers& regs, uint8_t error) { return regs.ax == 0 && regs.bl() == error; }

bool allocation(uint8_t function) { return function == xmsFunction::allocate || function == xmsFunction::allocateAny; }
bool resize(uint8_t function) { return function == xmsFunction::reallocate || function == xmsFunction::reallocateAny; }

// The KB asked of 09h or 89h.
uint32_t askedKB(const Registers& regs) { return regs.ah() == xmsFunction::allocate ? regs.dx : regs.edx(); }

// A live block's size, through 8Eh, or 0Eh of a driver without it.
bool blockKB(const DriverCall& next, uint16_t handle, uint32_t& kb) {
    Registers any = next.ask(xmsFunction::handleInfoAny, handle);
    if (failedWith(any, xmsError::notImplemented)) {
        Registers info = next.ask(xmsFunction::handleInfo, handle);
        // The size is stored before success is known, so after a false return kb is meaningless
        // and callers must test the result first.
        kb = info.dx;
        return info.ax == 1;
    }
    kb = any.edx();
    return any.ax == 1;
}

// The move record at DS:SI.
uint32_t recordAt(const Registers& regs) { return FarPointer(regs.ds, regs.si).linear(); }
// On false the record is not usable; the move faults then hand the call on unchanged and leave the
// answer to the driver.
bool readRecord(const Registers& regs, XMSMove& record) { return readLinear(recordAt(regs), &record, sizeof record); }

// One end of a move as a place in one stretch of bytes: an offset in the
// block, or the linear address in conventional memory.
uint32_t place(uint16_t handle, uint32_t offset) {
    // Conventional memory is compared by linear address because different pairs can name one byte:
    // 1234h:0010h and 1235h:0000h are both 12350h.
    return handle == 0 ? FarPointer::fromPacked(offset).linear() : offset;
}
uint32_t sourcePlace(const XMSMove& m) { return place(m.SourceHandle, m.SourceOffset); }
uint32_t destPlace(const XMSMove& m) { return place(m.DestHandle, m.DestOffset); }

// Bytes at a place of a move's end, read or written as the driver's move
// would; false when they are not all there.
bool endBytes(const DriverCall& next, uint16_t handle, uint32_t at, uint8_t* bytes, uint32_t count, bool write) {
    if (handle == 0) return write ? writeLinear(at, bytes, count) : readLinear(at, bytes, count);
    uint32_t kb;
    if (!blockKB(next, handle, kb)) return false;
    // The sum is taken in 64 bits, since an offset of FFFFFFFFh plus 1 would wrap to 0 in 32 bits
    // and pass. In a 1 KB block one byte at 1023 ends at 1024 and is allowed; one at 1024 is not.
    if (static_cast<uint64_t>(at) + count > static_cast<uint64_t>(kb) * kbBytes) return false;
    // Nothing to copy is a success even at the very end of a block or in a block of 0 KB, so this
    // comes before the block's memory is asked for.
    if (count == 0) return true;
    uint8_t* block = next.driver().blockBytes(handle);
    if (block == nullptr) return false;
    if (write) memcpy(block + at, bytes, count);
    else memcpy(bytes, block + at, count);
    return true;
}

// A move of the record with another length, the caller's record kept.
void moveWithLength(Registers& regs, const DriverCall& next, const XMSMove& record, uint32_t length) {
    XMSMove changed = record;
    changed.Length = length;
    // The driver takes the record from the caller's memory, so the changed length has to be
    // written there for the time of the call. The record is put back whether the move succeeded or
    // not.
    writeLinear(recordAt(regs), &changed, sizeof changed);
    next(regs);
    writeLinear(recordAt(regs), &record, sizeof record);
}

// Local disables until the count is 0 or stops falling; the last answer.
Registers disableLocalsToZero(const DriverCall& next) {
    const XmsDriver& driver = next.driver();
    for (;;) {
        unsigned before = driver.localA20Count();
        Registers disable = next.call(xmsFunction::localDisableA20);
        // From a count of 3 this takes three calls. From 0 it still makes one, so there is a
        // driver's answer to return. The second test ends the loop when a disable does not lower
        // the count, which would otherwise repeat for ever.
        if (driver.localA20Count() == 0 || driver.localA20Count() >= before) return disable;
    }
}

// 8Fh, or 0Fh of a driver without it.
void resizeTo(const DriverCall& next, uint16_t handle, uint32_t kb) {
    Registers any = next.call(xmsFunction::reallocateAny, handle, kb);
    // The older function takes its size in 16 bits, so a larger size is not tried with it and the
    // block stays as it was. Neither answer is passed back: callers are not told whether the
    // resize worked.
    if (failedWith(any, xmsError::notImplemented) && kb <= 0xFFFF) next.call(xmsFunction::reallocate, handle, kb);
}

// Made on first use: a program's global constructors may already read the
// settings, before this file's globals are made.
const std::vector<XmsFault>& faultTable() {
    // The table is built once and never changed, so pointers to its entries stay good for the rest
    // of the run. The order of the entries is also the order in which parseXmsFaultNames gives out
    // chosen names.
    static const std::vector<XmsFault> table = {
        {"version", "00h gives a version that is not BCD and denies the HMA",
         [](Registers& r, const DriverCall& next, FaultState&) {
             uint8_t function = r.ah();
             next(r);
             if (function != xmsFunction::getVersion) return;
             // The low digit Ah is not a decimal digit, which is what makes the version invalid as
             // BCD.
             r.ax = 0x030A;
             r.dx = 0;
         }},
        {"hma", "the owner's second request and a release of an HMA not held succeed",
         [](Registers& r, const DriverCall& next, FaultState& held) {
             Registers in = r;
             next(r);
             if (in.ah() == xmsFunction::requestHma) {
                 // The state records that a request was granted through this wrapper. An "in use"
                 // refusal turns into success only while that is so; if the HMA was taken
                 // otherwise, the refusal stands.
                 if (r.ax == 1) held.on = true;
                 else if (held.on && r.bl() == xmsError::hmaInUse) succeed(r, in);
             }
             if (in.ah() == xmsFunction::releaseHma) {
                 if (r.ax == 1) held.on = false;
                 else if (r.bl() == xmsError::hmaNotAllocated) succeed(r, in);
             }
         }},
        {"hma-refused", "every second request of the free HMA is refused with 91h",
         [](Registers& r, const DriverCall& next, FaultState& granted) {
             if (r.ah() != xmsFunction::requestHma) return next(r);
             next(r);
             // A checker that probed the HMA and found it free is then refused it.
             if (r.ax != 1 || ++granted.count % 2 != 0) return;
             // Reached on the second, fourth and later even grants; requests the driver refused
             // are not counted. The HMA has really been granted by now, so it must be released
             // again, or it would stay taken though the caller was told it did not get it.
             next.call(xmsFunction::releaseHma);
             fail(r, xmsError::hmaInUse);
         }},
        {"hma-release", "the owner's release frees the HMA but answers 93h",
         [](Registers& r, const DriverCall& next, FaultState&) {
             if (r.ah() != xmsFunction::releaseHma) return next(r);
             next(r);
             // The release has taken place by now, so the HMA can be requested again although its
             // owner was told the release failed. A refusal from the driver itself keeps its own
             // code.
             if (r.ax == 1) fail(r, xmsError::hmaNotAllocated);
         }},
        {"a20", "a disable turns the line off whatever the local count, answering 1",
         [](Registers& r, const DriverCall& next, FaultState&) {
             if (r.ah() == xmsFunction::localDisableA20) {
                 Registers last = disableLocalsToZero(next);
                 // Only AX and BL are copied from the last disable; the other registers stay as
                 // the caller loaded them.
                 r.ax = last.ax;
                 r.setBl(last.bl());
                 return;
             }
             // Local enables would keep the line on through a global disable, so they are removed
             // first. With a count of 0 this is skipped, because the helper makes at least one
             // call even then.
             if (r.ah() == xmsFunction::globalDisableA20 && next.driver().localA20Count() != 0) disableLocalsToZero(next);
             next(r);
         }},
        {"a20-stuck", "06h never turns the line off",
         [](Registers& r, const DriverCall& next, FaultState&) {
             if (r.ah() != xmsFunction::localDisableA20) return next(r);
             // The driver never sees the call, so its local count is not lowered either.
             fail(r, xmsError::a20StillEnabled);
         }},
        {"a20-enable", "03h and 05h are refused with 82h",
         [](Registers& r, const DriverCall& next, FaultState&) {
             if (r.ah() != xmsFunction::globalEnableA20 && r.ah() != xmsFunction::localEnableA20) return next(r);
             fail(r, xmsError::a20Error);
         }},
        {"a20-query", "07h leaves BL = 01h",
         [](Registers& r, const DriverCall& next, FaultState&) {
             uint8_t function = r.ah();
             next(r);
             if (function == xmsFunction::queryA20) r.setBl(1);
         }},
        {"free-memory", "08h and 88h tell a largest block 1 KB larger than the total",
         [](Registers& r, const DriverCall& next, FaultState&) {
             uint8_t function = r.ah();
             next(r);
             // With a total of 640 KB the largest block is told as 641. At FFFFh the value is
             // held, as adding 1 would wrap it to 0.
             if (function == xmsFunction::queryFree) r.ax = r.dx == 0xFFFF ? 0xFFFF : static_cast<uint16_t>(r.dx + 1);
             // EAX carries a size here, not a success flag, so a driver without 88h is recognised
             // by BL alone.
             if (function == xmsFunction::queryAnyFree && r.bl() != xmsError::notImplemented) r.setEax(r.edx() + 1);
         }},
        {"alloc", "blocks of up to 2 KB are refused (A0h); other refusals have the wrong code",
         [](Registers& r, const DriverCall& next, FaultState&) {
             if (!allocation(r.ah())) return next(r);
             Registers in = r;
             bool small = askedKB(in) <= 2;
             next(r);
             if (r.ax == 1) {
                 if (!small) return;
                 // The driver did grant the block, so it is given back before the refusal is
                 // reported. DX, which held the new handle, then returns to the caller's value, as
                 // a refusal leaves it.
                 next.call(xmsFunction::release, r.dx);
                 r.dx = in.dx;
                 return fail(r, xmsError::noMemory);
             }
             if (r.bl() == xmsError::notImplemented) return;
             // A refusal for lack of handles is told as lack of memory, and a larger request
             // refused for another reason is told as lack of handles. Small requests get the
             // memory code whatever the reason, so they agree with the refusal above.
             r.setBl(small || r.bl() == xmsError::noHandles ? xmsError::noMemory : xmsError::noHandles);
         }},
        {"release", "a locked block is freed; freeing an invalid handle succeeds",
         [](Registers& r, const DriverCall& next, FaultState&) {
             if (r.ah() != xmsFunction::release) return next(r);
             Registers in = r;
             next(r);
             if (failedWith(r, xmsError::badHandle)) return succeed(r, in);
             if (!failedWith(r, xmsError::locked)) return;
             // Each unlock takes one lock off, so the block is unlocked as many times as its lock
             // count says before the release is tried again.
             uint8_t locks = next.ask(xmsFunction::handleInfo, in.dx).bh();
             for (unsigned i = 0; i < locks; ++i) next.call(xmsFunction::unlock, in.dx);
             // The refused release has overwritten AX and BL, and AH chooses the function, so the
             // request is loaded afresh.
             r = in;
             next(r);
         }},
        {"leak", "a freed block's memory is never free again",
         [](Registers& r, const DriverCall& next, FaultState& hidden) {
             uint32_t kb = 0;
             // The size must be asked before the release, because the handle is no longer valid
             // afterwards. Blocks of 0 KB have no memory to hide.
             if (r.ah() != xmsFunction::release || !blockKB(next, r.dx, kb) || kb == 0) return next(r);
             // A block of the fault's own (count its handle) takes the memory:
             // one for all, made before the first release so that the freed
             // handle is free, and so that the handles the driver has left stay
             // as many from then on. A driver with no handle left for it then
             // leaks nothing.
             if (hidden.count == 0) {
                 Registers made = next.call(xmsFunction::allocate, 0);
                 // A count of 0 stands for no block made yet, so after a failed attempt the next
                 // suitable release tries again.
                 if (made.ax == 1) hidden.count = made.dx;
             }
             next(r);
             uint32_t held;
             if (r.ax == 1 && hidden.count != 0 && blockKB(next, static_cast<uint16_t>(hidden.count), held)) {
                 // The hidden block grows by what was just freed: releases of 64 KB and then 100
                 // KB bring it to 164 KB. This has to follow the release, which is what makes that
                 // memory available.
                 resizeTo(next, static_cast<uint16_t>(hidden.count), held + kb);
             }
         }},
        {"odd-move", "moves of odd length are carried out",
         [](Registers& r, const DriverCall& next, FaultState&) {
             XMSMove m;
             if (r.ah() != xmsFunction::move || !readRecord(r, m) || m.Length % 2 == 0) return next(r);
             // The driver moves the even part; the fault carries the last byte.
             uint8_t last, overwritten;
             // For a length of 5 the driver moves 4 bytes and the byte at offset 4 is carried
             // here. It is read before the move, since overlapping ends could overwrite it. The
             // destination's byte is read just to learn that it exists. An odd length is at least
             // 1, so taking 1 off cannot wrap.
             if (!endBytes(next, m.SourceHandle, sourcePlace(m) + m.Length - 1, &last, 1, false) ||
                 !endBytes(next, m.DestHandle, destPlace(m) + m.Length - 1, &overwritten, 1, false)) {
                 // Past an end: the driver's refusal of the even move one longer.
                 return moveWithLength(r, next, m, m.Length + 1);
             }
             moveWithLength(r, next, m, m.Length - 1);
             if (r.ax == 1) endBytes(next, m.DestHandle, destPlace(m) + m.Length - 1, &last, 1, true);
         }},
        {"move-bounds", "a move past a block's end is cut to the block and succeeds",
         [](Registers& r, const DriverCall& next, FaultState&) {
             XMSMove m;
             if (r.ah() != xmsFunction::move || !readRecord(r, m)) return next(r);
             // As a driver that trusts its callers too little and tells them nothing.
             uint32_t length = m.Length;
             const uint16_t handles[] = {m.SourceHandle, m.DestHandle};
             const uint32_t offsets[] = {m.SourceOffset, m.DestOffset};
             for (int end = 0; end < 2; ++end) {
                 uint32_t kb;
                 // Conventional memory has no block to be cut to, and an invalid handle is left
                 // for the driver to refuse.
                 if (handles[end] == 0 || !blockKB(next, handles[end], kb)) continue;
                 uint64_t size = static_cast<uint64_t>(kb) * kbBytes;
                 // Each end can only shorten the length, so the tighter one decides. In a 4 KB
                 // block, 200 bytes from offset 4000 become 96. An offset at or past the end gives
                 // 0, and testing for it first keeps the subtraction from wrapping.
                 length = offsets[end] >= size ? 0 : static_cast<uint32_t>(std::min<uint64_t>(length, size - offsets[end]));
             }
             if (length == m.Length) return next(r);
             moveWithLength(r, next, m, length);
         }},
        {"overlap", "a forward overlapping move repeats bytes; a backward one is refused with A7h",
         [](Registers& r, const DriverCall& next, FaultState&) {
             XMSMove m;
             // Ends in different blocks cannot overlap. When both handles are 0, the linear
             // addresses are compared.
             if (r.ah() != xmsFunction::move || !readRecord(r, m) || m.SourceHandle != m.DestHandle) return next(r);
             uint32_t from = sourcePlace(m), to = destPlace(m), low = std::min(from, to);
             bool forward = to > from && to < from + m.Length, backward = from > to && from < to + m.Length;
             // The span covers both ends. From 0 to 4 with length 10 it is 14 bytes, and the loop
             // copies byte 0 to 4, 1 to 5 and so on, so the first four bytes repeat through the
             // destination. Equal places count as neither direction and go to the driver.
             uint32_t spanned = std::max(from, to) - low + m.Length;
             std::vector<uint8_t> span(spanned);
             if ((!forward && !backward) || !endBytes(next, m.SourceHandle, low, span.data(), spanned, false)) return next(r);
             if (backward) return fail(r, xmsError::badLength);
             // Lowest byte first: it reads bytes it has already overwritten.
             for (uint32_t i = 0; i < m.Length; ++i) span[to - low + i] = span[from - low + i];
             // The driver still makes its own correct move, which supplies the checks and the
             // answer. The repeated bytes were worked out beforehand, because this move changes
             // the source, and they replace the result only on success.
             next(r);
             if (r.ax == 1) endBytes(next, m.DestHandle, to, span.data() + (to - low), m.Length, true);
         }},
        {"move-handles", "invalid handles of a move are refused with A2h",
         [](Registers& r, const DriverCall& next, FaultState&) {
             uint8_t function = r.ah();
             next(r);
             if (function != xmsFunction::move) return;
             if (failedWith(r, xmsError::badSourceHandle) || failedWith(r, xmsError::badDestHandle)) {
                 r.setBl(xmsError::badHandle);
             }
         }},
        {"short-move", "every move leaves out its last two bytes",
         [](Registers& r, const DriverCall& next, FaultState&) {
             XMSMove m;
             uint8_t kept[2];
             // The destination's last two bytes are saved before the move and put back after it:
             // of 10 bytes moved, those at 8 and 9 show their old content. If they cannot be read,
             // the driver handles the move alone.
             if (r.ah() != xmsFunction::move || !readRecord(r, m) || m.Length < 2 ||
                 !endBytes(next, m.DestHandle, destPlace(m) + m.Length - 2, kept, 2, false)) {
                 return next(r);
             }
             next(r);
             if (r.ax == 1) endBytes(next, m.DestHandle, destPlace(m) + m.Length - 2, kept, 2, true);
         }},
        {"locks", "0Ch answers address 0 and the count stops at FFh silently; 0Dh lowers no count",
         [](Registers& r, const DriverCall& next, FaultState&) {
             Registers in = r;
             if (in.ah() == xmsFunction::unlock) {
                 // The block's information is asked for in place of the unlock, so an invalid
                 // handle is still refused with the driver's code while the lock count stays.
                 // Unlocking a block that has no lock succeeds too.
                 Registers info = next.ask(xmsFunction::handleInfo, in.dx);
                 return info.ax == 1 ? succeed(r, in) : fail(r, info.bl());
             }
             next(r);
             if (in.ah() != xmsFunction::lock) return;
             if (failedWith(r, xmsError::lockOverflow)) return succeed(r, in);
             if (r.ax != 1) return;
             // The block has really been locked; only the address in DX:BX is lost.
             r.dx = 0;
             r.bx = 0;
         }},
        {"info", "0Eh and 8Eh tell one free handle too many, one KB too many and no lock",
         [](Registers& r, const DriverCall& next, FaultState&) {
             uint8_t function = r.ah();
             next(r);
             if (r.ax != 1) return;
             if (function == xmsFunction::handleInfo) {
                 r.setBh(0);
                 // Values already at their largest are left alone, since one more would wrap them
                 // to 0.
                 if (r.bl() != 0xFF) r.setBl(static_cast<uint8_t>(r.bl() + 1));
                 if (r.dx != 0xFFFF) ++r.dx;
             }
             if (function == xmsFunction::handleInfoAny) {
                 r.setBh(0);
                 ++r.cx;
                 r.setEdx(r.edx() + 1);
             }
         }},
        {"realloc", "0Fh and 8Fh answer 1 and leave the size, locked blocks too",
         [](Registers& r, const DriverCall& next, FaultState&) {
             if (!resize(r.ah())) return next(r);
             // 8Eh for 8Fh: a driver without the one has not the other.
             uint8_t info = r.ah() == xmsFunction::reallocate ? xmsFunction::handleInfo : xmsFunction::handleInfoAny;
             // Only the handle is checked, so the lock count plays no part and a locked block gets
             // the same success. The resize itself never reaches the driver.
             Registers asked = next.ask(info, r.dx);
             if (asked.ax != 1) return fail(r, asked.bl());
             r.ax = 0x0001;
         }},
        {"handle-code", "an invalid handle is refused with 8Eh instead of A2h",
         [](Registers& r, const DriverCall& next, FaultState&) {
             next(r);
             if (failedWith(r, xmsError::badHandle)) r.setBl(xmsError::generalError);
         }},
        {"wide", "89h allocates 1 KB less than asked and refuses with 80h; 8Fh is refused with 80h",
         [](Registers& r, const DriverCall& next, FaultState&) {
             Registers in = r;
             if (in.ah() == xmsFunction::reallocateAny) {
                 Registers info = next.ask(xmsFunction::handleInfoAny, in.dx);
                 // An invalid handle keeps the code that the information call gave; only a valid
                 // one is told that the function does not exist.
                 return fail(r, info.ax == 1 ? xmsError::notImplemented : info.bl());
             }
             if (in.ah() != xmsFunction::allocateAny) return next(r);
             // A request for 10000h KB goes on as FFFFh. One for 0 KB stays 0, as taking 1 off
             // would ask for FFFFFFFFh.
             if (in.edx() != 0) r.setEdx(in.edx() - 1);
             next(r);
             // The subtraction may have borrowed from the upper half, so that is restored in
             // either case. DX is restored only after a refusal, because on success it holds the
             // new handle.
             r.edxHigh = in.edxHigh;
             if (r.ax == 1) return;
             r.dx = in.dx;
             r.setBl(xmsError::notImplemented);
         }},
        {"functions", "an unknown function answers AX = 1",
         [](Registers& r, const DriverCall& next, FaultState&) {
             Registers in = r;
             next(r);
             if (failedWith(r, xmsError::notImplemented)) succeed(r, in);
         }},
        {"a20-global", "a local disable to count 0 turns the line off under a global enable",
         [](Registers& r, const DriverCall& next, FaultState&) {
             Registers in = r;
             next(r);
             const XmsDriver& driver = next.driver();
             // The count is read after the driver's disable, so this acts when that call brought
             // it to 0, and also when it was 0 before.
             if (in.ah() != xmsFunction::localDisableA20 || driver.localA20Count() != 0 || !driver.globalA20()) return;
             next.call(xmsFunction::globalDisableA20);
             succeed(r, in);
         }},
        {"a20-wrap", "the local count has 16 bits and wraps at 65536 enables",
         [](Registers& r, const DriverCall& next, FaultState&) {
             uint8_t function = r.ah();
             next(r);
             // The driver counts past 16 bits, so the wrap is made by hand: on reaching 65536 the
             // count is brought down to 0 by as many disables. Their answers are dropped, and the
             // caller sees the enable's success.
             if (function != xmsFunction::localEnableA20 || next.driver().localA20Count() != 0x10000) return;
             for (unsigned i = 0; i < 0x10000; ++i) next.call(xmsFunction::localDisableA20);
         }},
        {"short-grant", "89h and 8Fh take only the low 16 bits of the KB asked",
         [](Registers& r, const DriverCall& next, FaultState&) {
             if (r.ah() != xmsFunction::allocateAny && r.ah() != xmsFunction::reallocateAny) return next(r);
             // The size is in EDX for 89h but in EBX for 8Fh. The reference is bound before the
             // call, while AH still tells which, and is used again to restore the half. A request
             // for 10001h KB thus becomes one for 1 KB.
             uint16_t& high = r.ah() == xmsFunction::allocateAny ? r.edxHigh : r.ebxHigh;
             uint16_t asked = high;
             high = 0;
             next(r);
             high = asked;
         }},
        {"query-no-local", "07h tells the line off while only local enables hold it",
         [](Registers& r, const DriverCall& next, FaultState&) {
             uint8_t function = r.ah();
             next(r);
             if (function == xmsFunction::queryA20 && !next.driver().globalA20()) r.ax = 0;
         }},
        {"query-no-global", "07h tells the line off while only a global enable holds it",
         [](Registers& r, const DriverCall& next, FaultState&) {
             uint8_t function = r.ah();
             next(r);
             if (function == xmsFunction::queryA20 && next.driver().localA20Count() == 0) r.ax = 0;
         }},
        {"query-sticky", "07h tells the line on once it has been on",
         [](Registers& r, const DriverCall& next, FaultState& seen) {
             uint8_t function = r.ah();
             next(r);
             if (function != xmsFunction::queryA20) return;
             // The state is set by queries alone, so a time when the line was on and nobody asked
             // leaves no trace.
             seen.on = seen.on || r.ax == 1;
             r.ax = seen.on ? 1 : 0;
         }},
        {"refused-resize", "a refused growth leaves the block 1 KB smaller",
         [](Registers& r, const DriverCall& next, FaultState&) {
             Registers in = r;
             if (!resize(in.ah())) return next(r);
             next(r);
             uint32_t kb;
             // The caller's registers keep the refusal while the block shrinks, say from 64 KB to
             // 63. A block of 0 KB is left, as one less would wrap to a huge size.
             if (failedWith(r, xmsError::noMemory) && blockKB(next, in.dx, kb) && kb != 0) resizeTo(next, in.dx, kb - 1);
         }},
        {"info-gaps", "0Eh and 8Eh count each stretch of free memory as a handle in use",
         [](Registers& r, const DriverCall& next, FaultState&) {
             // As HimemX 3.35 and JemmEx, which give those handles out all the same.
             uint8_t function = r.ah();
             next(r);
             if (r.ax != 1) return;
             unsigned stretches = next.driver().freeStretches();
             // The count stops at 0 instead of wrapping: with 3 stretches, 30 handles are told as
             // 27 and 2 as none.
             auto less = [stretches](unsigned count) { return count > stretches ? count - stretches : 0; };
             if (function == xmsFunction::handleInfo) r.setBl(static_cast<uint8_t>(less(r.bl())));
             if (function == xmsFunction::handleInfoAny) r.cx = static_cast<uint16_t>(less(r.cx));
         }},
        {"last-handle", "09h of 0 KB with one handle left makes a block of the largest free memory",
         [](Registers& r, const DriverCall& next, FaultState&) {
             // As HimemX 3.35 and JemmEx.
             Registers in = r;
             if (!allocation(in.ah())) return next(r);
             next(r);
             // The free handles are counted after the allocation, so 0 means that this block took
             // the last one.
             if (askedKB(in) != 0 || r.ax != 1 || next.ask(xmsFunction::handleInfo, r.dx).bl() != 0) return;
             Registers free = next.ask(xmsFunction::queryAnyFree);
             bool narrow = failedWith(free, xmsError::notImplemented);
             uint32_t largest = narrow ? next.ask(xmsFunction::queryFree).ax : free.eax();
             // Sizes above FFFFh KB need the wider function. The new size is not told: the
             // caller's registers still hold the answer to the request for 0 KB.
             next.call(largest > 0xFFFF ? xmsFunction::reallocateAny : xmsFunction::reallocate, r.dx, largest);
         }},
        {"lock-address", "0Ch answers the address 1 KB past the block's",
         [](Registers& r, const DriverCall& next, FaultState&) {
             uint8_t function = r.ah();
             next(r);
             if (function != xmsFunction::lock || r.ax != 1) return;
             // The halves are joined before adding so that a carry reaches DX: 0010h:FC00h plus
             // 400h gives 0011h:0000h.
             uint32_t linear = ((static_cast<uint32_t>(r.dx) << 16) | r.bx) + kbBytes;
             r.dx = static_cast<uint16_t>(linear >> 16);
             r.bx = static_cast<uint16_t>(linear & 0xFFFF);
         }},
    };
    return table;
}

}

const std::vector<XmsFault>& xmsFaults() { return faultTable(); }

// Matches the whole name exactly and gives null when there is none. The pointer leads into the
// shared table, so the caller must not free it.
const XmsFault* xmsFaultNamed(const std::string& name) {
    const std::vector<XmsFault>& table = faultTable();
    for (const XmsFault& fault : table) {
        if (name == fault.name) return &fault;
    }
    return nullptr;
}

// Marks the named entries first and then collects them in table order, so "a20/version/a20" gives
// version and a20, once each. On failure out is left as it was and expected gets the list of valid
// names; on success expected is not touched.
bool parseXmsFaultNames(const std::string& value, std::vector<std::string>& out, std::string& expected) {
    const std::vector<XmsFault>& table = faultTable();
    std::vector<bool> chosen(table.size(), false);
    bool good = true;
    for (size_t at = 0;;) {
        size_t slash = value.find('/', at);
        // Without a further slash the rest of the value is taken. An empty value or a slash at the
        // end yields an empty name, which matches no entry and makes the whole list invalid.
        const XmsFault* fault = xmsFaultNamed(value.substr(at, slash == std::string::npos ? slash : slash - at));
        // The entry's position is its distance from the table's start, which works because the
        // lookup returns a pointer into this same table.
        if (fault == nullptr) good = false;
        else chosen[static_cast<size_t>(fault - table.data())] = true;
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    if (!good) {
        expected = "NAME[/NAME...] of ";
        for (size_t i = 0; i < table.size(); ++i) expected += (i == 0 ? "" : ", ") + std::string(table[i].name);
        return false;
    }
    out.clear();
    for (size_t i = 0; i < table.size(); ++i) {
        if (chosen[i]) out.push_back(table[i].name);
    }
    return true;
}

}
