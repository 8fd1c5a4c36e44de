/*
 * Answers the XMS calls of an emulated PC from one anonymous host mapping that stands for its
 * extended memory. control picks a handler by AH; handlers that allocate, move or change state
 * leave AX = 1, or AX = 0 with an error code in BL, while the queries put their figures there.
 * Blocks are entries in a handle table of fixed size, and free space is stored nowhere: it is
 * worked out from the live blocks when a query or a placement needs it. Each change to the A20
 * flag or count is followed by syncGate, which passes the resulting line to the address space.
 */
#include "EmulatedXmsDriver.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <string>

#include "AddressSpace.h"
#include "BlockCopy.h"
#include "XMSMove.h"

namespace host {

namespace {

constexpr uint32_t kbBytes = 1024;
constexpr uint16_t figureCap = 0xFFFF;

// A figure of 70,000 KB is told as 65,535; a plain cast would wrap it to 4,464.
uint16_t capped(uint32_t kb) { return static_cast<uint16_t>(std::min<uint32_t>(kb, figureCap)); }

// The record's fields are little-endian, as the PC's memory is: read as the
// host's own numbers, they are only right on a host of that byte order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the move record is read in the host's byte order");

void succeed(Registers& regs) { regs.ax = 0x0001; }

}

XmsDriver::XmsDriver(const Settings& settings, AddressSpace& memory)
    : memory_(memory),
      installed_(settings.xmsInstalled),
      totalKB_(settings.xmsInstalled ? settings.xmsKB : 0),
      blocks_(settings.handles),
      hma_(settings.hma == HmaSetting::None    ? Hma::Missing
           : settings.hma == HmaSetting::Taken ? Hma::Taken
                                               : Hma::Free),
      globalA20_(false),
      localA20_(0),
      version_(settings.xmsVersion) {
    extendedBytes_ = static_cast<size_t>(totalKB_) * kbBytes;
    if (extendedBytes_ != 0) {
        // Anonymous pages read as zero until they are written, so nothing is cleared here. release
        // does not clear either: a stretch that is used again still holds the old block's bytes.
        void* bytes = mmap(nullptr, extendedBytes_, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (bytes == MAP_FAILED) {
            settingError_ = "XMSKIT_PC: xms=" + std::to_string(totalKB_) +
                     ": the host cannot reserve that much memory: " + strerror(errno);
            // With both sizes back at 0 the queries and place see a machine without extended
            // memory, although installed_ keeps what the settings asked.
            totalKB_ = 0;
            extendedBytes_ = 0;
        } else {
            extended_ = static_cast<uint8_t*>(bytes);
        }
    }
    // The address space learns the starting state here: the line is off, as neither the flag nor
    // the count holds it.
    syncGate();
}

XmsDriver::~XmsDriver() {
    if (extended_ != nullptr) munmap(extended_, extendedBytes_);
}

bool XmsDriver::multiplex(Registers& regs) {
    if (!installed_) return false;
    if (regs.ax == xmsMultiplex::installationCheck) {
        regs.setAl(xmsMultiplex::installed);
        return true;
    }
    if (regs.ax == xmsMultiplex::controlFunction) {
        regs.es = entryPoint.segment();
        regs.bx = entryPoint.offset();
        return true;
    }
    return false;
}

void XmsDriver::fail(Registers& regs, uint8_t error) const {
    regs.ax = 0x0000;
    regs.setBl(error);
}

bool XmsDriver::a20Line() const { return globalA20_ || localA20_ != 0; }

void XmsDriver::syncGate() { memory_.setA20(a20Line()); }

// Gives null for handle 0, a handle past the table and an entry that is not live. The pointer
// stays good across calls because blocks_ never changes its size after construction.
XmsDriver::Block* XmsDriver::block(uint16_t handle) {
    if (handle == 0 || handle > blocks_.size()) return nullptr;
    Block& b = blocks_[handle - 1];
    return b.live ? &b : nullptr;
}

uint8_t* XmsDriver::blockBytes(uint16_t handle) {
    Block* b = block(handle);
    if (b == nullptr || b->kb == 0) return nullptr;
    return bytesAt(b->startKB, 0);
}

uint8_t* XmsDriver::extendedMemory(uint32_t linear, uint32_t count) {
    if (extended_ == nullptr || linear < extendedBase) return nullptr;
    // Held in 64 bits so that the sum below cannot wrap: linear FFFFFFF0h gives offset FFEEFFF0h,
    // and a count of 120000h would bring a 32-bit sum round to FFF0h, which looks in range.
    uint64_t offset = linear - extendedBase;
    // A span that runs over the end gives null as a whole; FlatSegment then asks again byte by
    // byte.
    if (offset + count > extendedBytes_) return nullptr;
    return extended_ + offset;
}

uint8_t* XmsDriver::bytesAt(uint32_t startKB, uint32_t offset) {
    // A 0 KB block has no bytes, but a move of nothing still needs a pointer.
    static uint8_t nothing;
    if (extended_ == nullptr) return &nothing;
    // The offset is not checked here: move has already held it within the block, and the other
    // callers pass 0.
    return extended_ + static_cast<size_t>(startKB) * kbBytes + offset;
}

std::vector<std::pair<uint32_t, uint32_t>> XmsDriver::usedSpans(const Block* skip) const {
    std::vector<std::pair<uint32_t, uint32_t>> used;
    for (const Block& b : blocks_) {
        if (b.live && b.kb != 0 && &b != skip) used.emplace_back(b.startKB, b.kb);
    }
    // Pairs sort by their start. As live blocks do not overlap, gaps and place can walk the list
    // once, and subtracting the last end from the next start never goes below zero.
    std::sort(used.begin(), used.end());
    return used;
}

// With 100 KB in all and blocks of 20 KB at 10 and 10 KB at 50, the gaps are 10, 20 and 40 KB:
// largest is 40, total is 70 and the result is 3.
unsigned XmsDriver::gaps(const Block* skip, uint32_t& largest, uint32_t& total) const {
    std::vector<std::pair<uint32_t, uint32_t>> used = usedSpans(skip);
    largest = 0;
    total = 0;
    unsigned stretches = 0;
    uint32_t at = 0;
    for (const auto& u : used) {
        uint32_t gap = u.first - at;
        largest = std::max(largest, gap);
        total += gap;
        stretches += gap != 0 ? 1 : 0;
        at = u.first + u.second;
    }
    uint32_t gap = totalKB_ - at;
    largest = std::max(largest, gap);
    total += gap;
    return stretches + (gap != 0 ? 1 : 0);
}

bool XmsDriver::place(const Block* skip, uint32_t kb, uint32_t& startKB) const {
    // An empty block needs no room, so it can be made even when memory is full.
    if (kb == 0) {
        startKB = 0;
        return true;
    }
    std::vector<std::pair<uint32_t, uint32_t>> used = usedSpans(skip);
    // First fit from the bottom: later frees then leave holes between blocks,
    // and the largest free block falls below the total, as on a real driver.
    uint32_t at = 0;
    // With 100 KB in all and blocks of 20 KB at 10 and 10 KB at 50, a request for 15 KB lands at
    // 30, and one for 35 KB lands at 60, behind the last block.
    for (const auto& u : used) {
        if (u.first - at >= kb) {
            startKB = at;
            return true;
        }
        at = u.first + u.second;
    }
    if (totalKB_ - at >= kb) {
        startKB = at;
        return true;
    }
    return false;
}

void XmsDriver::control(Registers& regs) {
    uint8_t function = regs.ah();

    // To a 2.0 driver the functions of XMS 3.0 are unknown ones.
    if (version_ < xmsVersion::v3 && function >= xmsFunction::queryAnyFree && function <= xmsFunction::reallocateAny)
        return unknownFunction(regs);

    switch (function) {
    case xmsFunction::getVersion:
        regs.ax = version_;
        regs.bx = revision;
        // DX tells whether the HMA exists, not whether it is free: it stays 1 while somebody holds
        // it.
        regs.dx = hma_ == Hma::Missing ? 0 : 1;
        return;
    case xmsFunction::requestHma: return requestHma(regs);
    case xmsFunction::releaseHma: return releaseHma(regs);
    case xmsFunction::globalEnableA20: return globalEnable(regs);
    case xmsFunction::globalDisableA20: return globalDisable(regs);
    case xmsFunction::localEnableA20: return localEnable(regs);
    case xmsFunction::localDisableA20: return localDisable(regs);
    case xmsFunction::queryA20:
        // AX = 0 is an answer here, not a failure; the 0 in BL tells the two apart.
        regs.ax = a20Line() ? 1 : 0;
        regs.setBl(0);
        return;
    case xmsFunction::queryFree: return queryFree(regs);
    case xmsFunction::allocate: return allocate(regs);
    case xmsFunction::release: return release(regs);
    case xmsFunction::move: return move(regs);
    case xmsFunction::lock: return lock(regs);
    case xmsFunction::unlock: return unlock(regs);
    case xmsFunction::handleInfo: return information(regs);
    case xmsFunction::reallocate: return reallocate(regs);
    case xmsFunction::queryAnyFree: return queryAnyFree(regs);
    case xmsFunction::allocateAny: return allocateAny(regs);
    case xmsFunction::handleInfoAny: return informationAny(regs);
    case xmsFunction::reallocateAny: return reallocateAny(regs);
    default: return unknownFunction(regs);
    }
}

// 10h and 11h (upper memory blocks) and everything else: this driver
// manages no upper memory.
void XmsDriver::unknownFunction(Registers& regs) const {
    fail(regs, xmsError::notImplemented);
}

// Only Free and Ours change into each other, here and in releaseHma. Missing and Taken come from
// the settings and last as long as the driver.
void XmsDriver::requestHma(Registers& regs) {
    switch (hma_) {
    case Hma::Missing: return fail(regs, xmsError::hmaMissing);
    case Hma::Ours:
    case Hma::Taken: return fail(regs, xmsError::hmaInUse);
    case Hma::Free:
        hma_ = Hma::Ours;
        return succeed(regs);
    }
}

void XmsDriver::releaseHma(Registers& regs) {
    switch (hma_) {
    case Hma::Missing: return fail(regs, xmsError::hmaMissing);
    case Hma::Free:
    case Hma::Taken: return fail(regs, xmsError::hmaNotAllocated);
    case Hma::Ours:
        hma_ = Hma::Free;
        return succeed(regs);
    }
}

void XmsDriver::globalEnable(Registers& regs) {
    // A flag, not a count: one global disable undoes any number of global enables.
    globalA20_ = true;
    syncGate();
    succeed(regs);
}

void XmsDriver::globalDisable(Registers& regs) {
    globalA20_ = false;
    syncGate();
    // The flag is cleared even when this fails: the error only tells the caller that local enables
    // still hold the line on.
    if (a20Line()) return fail(regs, xmsError::a20StillEnabled);
    succeed(regs);
}

void XmsDriver::localEnable(Registers& regs) {
    // Local enables are counted, so each needs its own disable: after two, the first disable
    // answers a20StillEnabled, and the second drops the line if the global flag is clear too.
    ++localA20_;
    syncGate();
    succeed(regs);
}

void XmsDriver::localDisable(Registers& regs) {
    // At 0 the count stays put; going below would wrap it to a huge number and hold the line on.
    if (localA20_ != 0) --localA20_;
    syncGate();
    if (a20Line()) return fail(regs, xmsError::a20StillEnabled);
    succeed(regs);
}

void XmsDriver::queryFree(Registers& regs) {
    uint32_t largest, total;
    gaps(nullptr, largest, total);
    regs.ax = capped(largest);
    regs.dx = capped(total);
    regs.setBl(total == 0 ? xmsError::noMemory : 0);
}

void XmsDriver::queryAnyFree(Registers& regs) {
    uint32_t largest, total;
    gaps(nullptr, largest, total);
    regs.setEax(largest);
    regs.setEdx(total);
    // The last byte of the memory this driver manages; past 4 GB it has no
    // 32-bit address, and the top one stands for it.
    uint64_t end = extendedBase + static_cast<uint64_t>(totalKB_) * kbBytes;
    // For 1,024 KB the end is 110000h + 100000h = 210000h, so ECX tells 20FFFFh.
    regs.setEcx(totalKB_ == 0 ? 0 : static_cast<uint32_t>(std::min<uint64_t>(end, uint64_t(1) << 32) - 1));
    regs.setBl(total == 0 ? xmsError::noMemory : 0);
}

void XmsDriver::allocate(Registers& regs) { allocateKB(regs, regs.dx); }

void XmsDriver::allocateAny(Registers& regs) {
    allocateKB(regs, regs.edx());
}

// Takes the lowest free entry, then the first place that fits. The entry is looked for first, so a
// full table answers noHandles even when memory is short as well. Nothing is written until both
// are found.
void XmsDriver::allocateKB(Registers& regs, uint32_t kb) {
    Block* free = nullptr;
    uint16_t handle = 0;
    for (size_t i = 0; i < blocks_.size(); ++i) {
        if (!blocks_[i].live) {
            free = &blocks_[i];
            handle = static_cast<uint16_t>(i + 1);
            break;
        }
    }
    if (free == nullptr) return fail(regs, xmsError::noHandles);
    uint32_t start;
    if (!place(nullptr, kb, start)) return fail(regs, xmsError::noMemory);
    *free = Block{true, start, kb, 0};
    regs.dx = handle;
    succeed(regs);
}

// Resetting the entry frees its handle and its space together, so a later allocation may hand out
// the same handle number again.
void XmsDriver::release(Registers& regs) {
    Block* b = block(regs.dx);
    if (b == nullptr) return fail(regs, xmsError::badHandle);
    if (b->locks != 0) return fail(regs, xmsError::locked);
    *b = Block();
    succeed(regs);
}

void XmsDriver::move(Registers& regs) {
    XMSMove record;
    const FarPointer at(regs.ds, regs.si);
    // The record is copied out before anything else, so a move that overwrites the record's own
    // memory cannot change its parameters midway.
    if (!memory_.copyOut(at.linear(), &record, sizeof record)) return fail(regs, xmsError::generalError);
    uint32_t length = record.Length;
    const uint16_t sourceHandle = record.SourceHandle;
    const uint32_t sourceOffset = record.SourceOffset;
    const uint16_t destHandle = record.DestHandle;
    const uint32_t destOffset = record.DestOffset;

    // The order of the checks decides which error a record with several wrong fields gets: length
    // first, then both handles, then the source's range, then the destination's.
    if (length % 2 != 0) return fail(regs, xmsError::badLength);
    Block* source = nullptr;
    Block* dest = nullptr;
    if (sourceHandle != 0 && (source = block(sourceHandle)) == nullptr) return fail(regs, xmsError::badSourceHandle);
    if (destHandle != 0 && (dest = block(destHandle)) == nullptr) return fail(regs, xmsError::badDestHandle);

    // Resolve both ends wholly before a byte moves: a refused move leaves
    // every byte as it was. Conventional addresses are taken as the linear
    // address they name, the HMA included, as a driver does that turns the
    // line on for its moves.
    uint8_t* from;
    if (source == nullptr) {
        // With handle 0 the offset field holds a packed far pointer into conventional memory, not
        // a distance into a block.
        from = memory_.resolve(FarPointer::fromPacked(sourceOffset).linear(), length);
        if (from == nullptr) return fail(regs, xmsError::badSourceOffset);
    } else {
        uint32_t size = source->kb * kbBytes;
        if (length > size) return fail(regs, xmsError::badLength);
        // Compared this way round because offset + length could wrap: in a 64 KB block, offset
        // FFFFFFFEh with length 2 would add up to 0 and pass. The check above keeps size - length
        // from going below zero.
        if (sourceOffset > size - length) return fail(regs, xmsError::badSourceOffset);
        from = bytesAt(source->startKB, sourceOffset);
    }
    uint8_t* to;
    if (dest == nullptr) {
        to = memory_.resolve(FarPointer::fromPacked(destOffset).linear(), length);
        if (to == nullptr) return fail(regs, xmsError::badDestOffset);
    } else {
        uint32_t size = dest->kb * kbBytes;
        if (length > size) return fail(regs, xmsError::badLength);
        if (destOffset > size - length) return fail(regs, xmsError::badDestOffset);
        to = bytesAt(dest->startKB, destOffset);
    }
    // Overlapping moves come out right in both directions, not only forward.
    if (length != 0) copyBlock(to, from, length);
    succeed(regs);
}

void XmsDriver::lock(Registers& regs) {
    Block* b = block(regs.dx);
    if (b == nullptr) return fail(regs, xmsError::badHandle);
    // The count has eight bits: one more lock would wrap it to 0, and the block could then be
    // released or moved while its address is in use.
    if (b->locks == 0xFF) return fail(regs, xmsError::lockOverflow);
    // Memory past 4 GB has no 32-bit linear address to give: a wrapped one
    // would name the bottom of memory.
    uint64_t linear = extendedBase + static_cast<uint64_t>(b->startKB) * kbBytes;
    if (linear + static_cast<uint64_t>(b->kb) * kbBytes > (uint64_t(1) << 32)) return fail(regs, xmsError::lockFailed);
    // While the count is not 0, release and reallocateKB refuse the block, which keeps the address
    // given out below valid.
    ++b->locks;
    // A block that starts at 1,024 KB lies at linear 210000h, given as DX = 0021h and BX = 0000h.
    regs.dx = static_cast<uint16_t>(linear >> 16);
    regs.bx = static_cast<uint16_t>(linear & 0xFFFF);
    succeed(regs);
}

void XmsDriver::unlock(Registers& regs) {
    Block* b = block(regs.dx);
    if (b == nullptr) return fail(regs, xmsError::badHandle);
    if (b->locks == 0) return fail(regs, xmsError::notLocked);
    --b->locks;
    succeed(regs);
}

unsigned XmsDriver::freeHandleEntries() const {
    unsigned count = 0;
    for (const Block& each : blocks_) count += each.live ? 0 : 1;
    return count;
}

unsigned XmsDriver::freeStretches() const {
    uint32_t largest, total;
    return gaps(nullptr, largest, total);
}

void XmsDriver::information(Registers& regs) {
    Block* b = block(regs.dx);
    if (b == nullptr) return fail(regs, xmsError::badHandle);
    regs.setBh(b->locks);
    // BL holds at most 255, so 300 free handles are told as 255; informationAny has all of CX for
    // the count.
    regs.setBl(static_cast<uint8_t>(std::min(freeHandleEntries(), 0xFFu)));
    // A block made by 89h or 8Fh may be larger than DX can tell.
    regs.dx = capped(b->kb);
    succeed(regs);
}

void XmsDriver::informationAny(Registers& regs) {
    Block* b = block(regs.dx);
    if (b == nullptr) return fail(regs, xmsError::badHandle);
    regs.setBh(b->locks);
    regs.cx = static_cast<uint16_t>(freeHandleEntries());
    regs.setEdx(b->kb);
    succeed(regs);
}

void XmsDriver::reallocate(Registers& regs) {
    Block* b = block(regs.dx);
    if (b == nullptr) return fail(regs, xmsError::badHandle);
    reallocateKB(regs, b, regs.bx);
}

void XmsDriver::reallocateAny(Registers& regs) {
    Block* b = block(regs.dx);
    if (b == nullptr) return fail(regs, xmsError::badHandle);
    reallocateKB(regs, b, regs.ebx());
}

void XmsDriver::reallocateKB(Registers& regs, Block* b, uint32_t kb) {
    if (b->locks != 0) return fail(regs, xmsError::locked);
    // Shrinking, or asking for the same size, never moves the block: the bytes past the new end
    // simply count as free from then on.
    if (kb <= b->kb) {
        b->kb = kb;
        // An empty block holds no place, so its start goes back to the 0 that place gives for 0
        // KB.
        if (kb == 0) b->startKB = 0;
        return succeed(regs);
    }
    // Grow where it stands when the space after it is free; otherwise the
    // first place that holds the new size, counting its own space as free.
    uint32_t next = totalKB_;
    for (const Block& other : blocks_) {
        if (other.live && other.kb != 0 && &other != b && other.startKB >= b->startKB) {
            next = std::min(next, other.startKB);
        }
    }
    // A 20 KB block at 10 with its next neighbour at 50 can grow to 40 KB in place, but not to 41.
    // An empty block has no place to grow from and goes straight to the search.
    if (b->kb != 0 && next - b->startKB >= kb) {
        b->kb = kb;
        return succeed(regs);
    }
    uint32_t start;
    if (!place(b, kb, start)) return fail(regs, xmsError::noMemory);
    // The new place may overlap the old one: a 20 KB block at 10 whose neighbour starts at 35
    // grows to 30 KB by moving to 0, across its own first half. This must come before the entry
    // changes, as it reads the old start and size.
    if (b->kb != 0) memmove(bytesAt(start, 0), bytesAt(b->startKB, 0), static_cast<size_t>(b->kb) * kbBytes);
    b->startKB = start;
    b->kb = kb;
    succeed(regs);
}

}
