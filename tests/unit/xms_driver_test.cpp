/*
 * Drives the emulated XMS driver through register-level far calls and compares its answers, its
 * memory and the A20 gate with what is expected. Scripts of steps run in order on one machine, so
 * a later step relies on the handles, locks and free space left by the earlier ones. Separate
 * tests cover very large machines, reallocation and moves, where the bytes themselves are
 * compared. The last tests turn to the controls around the driver: refusals, call counts, replaced
 * handlers and faults. Resetting or building the machine comes first in a test, before references
 * into it are taken.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "memory/AddressSpace.h"
#include "FarMemory.h"
#include "Heap.h"
#include "Interrupts.h"
#include "Machine.h"
#include "MachineFrom.h"
#include "TestHooks.h"
#include "XMSMove.h"
#include "memory/EmulatedXmsDriver.h"

namespace {

using host::XmsDriver;

// Registers are unsigned, so -1 can't be mistaken for an expected value.
constexpr int any = -1;

// Makes the far call as a program would and returns the registers as the driver left them. DX and
// BX carry the arguments; a function that takes none simply gets zeros.
Registers call(uint8_t function, uint16_t dx = 0, uint16_t bx = 0) {
    Registers regs;
    regs.setAh(function);
    regs.dx = dx;
    regs.bx = bx;
    platform::callFar(XmsDriver::entryPoint, regs);
    return regs;
}

// A lock answers with the high half in DX and the low half in BX: 0011h and 1000h make 00111000h.
// The cast comes first so that the shift is done in 32 unsigned bits.
uint32_t lockedAddress(const Registers& regs) { return (static_cast<uint32_t>(regs.dx) << 16) | regs.bx; }

// One driver call and what it must answer; `any` leaves a register unchecked.
struct Step {
    uint8_t function;
    uint16_t dx;
    uint16_t bx;
    // The expected values are int rather than uint16_t, so that they can hold `any` beside the
    // full range of a register.
    int ax;
    int bl;
    int dxOut;
    int bh = any;
    // BH is the high byte of BX, so a step checks either the byte or the whole register. To reach
    // this last field a script has to write `any` for BH.
    int bxOut = any;
};

struct Script {
    const char* name;
    // Machine settings as text for settingsFrom; an empty text changes none of them.
    const char* pc;
    std::vector<Step> steps;
};

// GoogleTest finds this by its name and argument type and prints the script's name instead of the
// raw bytes of the struct.
void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class DriverScript : public ::testing::TestWithParam<Script> {};

TEST_P(DriverScript, AnswersEveryStep) {
    const Script& script = GetParam();
    // Reset once per script and not per step, because the steps build on each other.
    host::resetMachine(settingsFrom(script.pc));
    for (size_t i = 0; i < script.steps.size(); ++i) {
        const Step& s = script.steps[i];
        Registers r = call(s.function, s.dx, s.bx);
        // The trace lasts until the end of the loop body, so a failed register check below names
        // its step, counted from 0, and its function.
        SCOPED_TRACE("step " + std::to_string(i) + ", function " + std::to_string(s.function));
        auto check = [](const char* reg, int expected, unsigned actual) {
            if (expected != any) {
                EXPECT_EQ(actual, static_cast<unsigned>(expected)) << reg;
            }
        };
        check("ax", s.ax, r.ax);
        check("bl", s.bl, r.bl());
        check("dx", s.dxOut, r.dx);
        check("bh", s.bh, r.bh());
        check("bx", s.bxOut, r.bx);
    }
}

// Short names of the function numbers, for the scripts.
constexpr uint8_t Version = xmsFunction::getVersion;
constexpr uint8_t RequestHma = xmsFunction::requestHma;
constexpr uint8_t ReleaseHma = xmsFunction::releaseHma;
constexpr uint8_t GlobalOn = xmsFunction::globalEnableA20;
constexpr uint8_t GlobalOff = xmsFunction::globalDisableA20;
constexpr uint8_t LocalOn = xmsFunction::localEnableA20;
constexpr uint8_t LocalOff = xmsFunction::localDisableA20;
constexpr uint8_t QueryA20 = xmsFunction::queryA20;
constexpr uint8_t QueryFree = xmsFunction::queryFree;
constexpr uint8_t Alloc = xmsFunction::allocate;
constexpr uint8_t Free = xmsFunction::release;
constexpr uint8_t Lock = xmsFunction::lock;
constexpr uint8_t Unlock = xmsFunction::unlock;
constexpr uint8_t Info = xmsFunction::handleInfo;
constexpr uint8_t Realloc = xmsFunction::reallocate;

// A step reads: function, DX, BX, then the expected AX, BL, DX, BH and BX. In FreeSpaceFragments
// three blocks of 300 leave 100 of 1000 KB; freeing the middle one makes the largest hole 300 and
// the total 400, so 301 KB is refused. Freeing block 1 joins two holes into 600. In
// LockCountsAndAddresses block 1 takes 4 KB from 110000h, which puts block 2 at 111000h, and Info
// answers with the free handles in BL, the size in DX and the lock count in BH.
INSTANTIATE_TEST_SUITE_P(
    Functions, DriverScript,
    ::testing::Values(
        Script{"VersionWithHma", "", {{Version, 0, 0, xmsVersion::v3, any, 1, any, XmsDriver::revision}}},
        Script{"VersionWithoutHma", "hma=none", {{Version, 0, 0, xmsVersion::v3, any, 0}}},
        Script{"HmaOneOwnerAtATime",
               "",
               {{RequestHma, 0xFFFF, 0, 1, any, any},
                {RequestHma, 0xFFFF, 0, 0, xmsError::hmaInUse, any},
                {ReleaseHma, 0, 0, 1, any, any},
                {ReleaseHma, 0, 0, 0, xmsError::hmaNotAllocated, any},
                {RequestHma, 0xFFFF, 0, 1, any, any}}},
        Script{"HmaHeldByAnotherProgram",
               "hma=taken",
               {{RequestHma, 0xFFFF, 0, 0, xmsError::hmaInUse, any},
                {ReleaseHma, 0, 0, 0, xmsError::hmaNotAllocated, any}}},
        Script{"NoHma",
               "hma=none",
               {{RequestHma, 0xFFFF, 0, 0, xmsError::hmaMissing, any},
                {ReleaseHma, 0, 0, 0, xmsError::hmaMissing, any}}},
        Script{"GlobalA20",
               "hma=none",
               {{QueryA20, 0, 0, 0, 0, any},
                {GlobalOn, 0, 0, 1, any, any},
                {QueryA20, 0, 0, 1, 0, any},
                {GlobalOff, 0, 0, 1, any, any},
                {QueryA20, 0, 0, 0, 0, any}}},
        Script{"LocalA20IsCounted",
               "",
               {{LocalOn, 0, 0, 1, any, any},
                {LocalOn, 0, 0, 1, any, any},
                {LocalOff, 0, 0, 0, xmsError::a20StillEnabled, any},
                {QueryA20, 0, 0, 1, 0, any},
                {LocalOff, 0, 0, 1, any, any},
                {QueryA20, 0, 0, 0, 0, any},
                {LocalOff, 0, 0, 1, any, any},
                {QueryA20, 0, 0, 0, 0, any}}},
        Script{"GlobalAndLocalHoldTheLineForEachOther",
               "",
               {{GlobalOn, 0, 0, 1, any, any},
                {LocalOn, 0, 0, 1, any, any},
                {GlobalOff, 0, 0, 0, xmsError::a20StillEnabled, any},
                {QueryA20, 0, 0, 1, 0, any},
                {GlobalOn, 0, 0, 1, any, any},
                {LocalOff, 0, 0, 0, xmsError::a20StillEnabled, any},
                {GlobalOff, 0, 0, 1, any, any},
                {QueryA20, 0, 0, 0, 0, any}}},
        Script{"QueryFreeWhole", "xms=40000", {{QueryFree, 0, 0, 40000, 0, 40000}}},
        Script{"QueryFreeNothingInstalled", "xms=0", {{QueryFree, 0, 0, 0, xmsError::noMemory, 0}}},
        Script{"QueryFreeAllAllocated",
               "xms=64",
               {{Alloc, 64, 0, 1, any, 1},
                {QueryFree, 0, 0, 0, xmsError::noMemory, 0},
                {Alloc, 1, 0, 0, xmsError::noMemory, any}}},
        Script{"FreeSpaceFragments",
               "xms=1000",
               {{Alloc, 300, 0, 1, any, 1},
                {Alloc, 300, 0, 1, any, 2},
                {Alloc, 300, 0, 1, any, 3},
                {QueryFree, 0, 0, 100, 0, 100},
                {Free, 2, 0, 1, any, any},
                {QueryFree, 0, 0, 300, 0, 400},
                {Alloc, 301, 0, 0, xmsError::noMemory, any},
                {Free, 1, 0, 1, any, any},
                {QueryFree, 0, 0, 600, 0, 700},  // neighbours join again
                {Free, 3, 0, 1, any, any},
                {QueryFree, 0, 0, 1000, 0, 1000}}},
        Script{"ZeroKBBlocks",
               "xms=0",
               {{Alloc, 0, 0, 1, any, 1}, {Info, 1, 0, 1, 31, 0, 0}, {Free, 1, 0, 1, any, any}}},
        Script{"HandlesRunOut",
               "handles=2",
               {{Alloc, 1, 0, 1, any, 1},
                {Alloc, 0, 0, 1, any, 2},
                {Alloc, 1, 0, 0, xmsError::noHandles, any},
                {Free, 1, 0, 1, any, any},
                {Alloc, 1, 0, 1, any, 1}}},
        Script{"NoHandlesAtAll", "handles=0", {{Alloc, 0, 0, 0, xmsError::noHandles, any}}},
        Script{"InvalidHandles",
               "",
               {{Free, 0, 0, 0, xmsError::badHandle, any},
                {Free, 1, 0, 0, xmsError::badHandle, any},
                {Free, 33, 0, 0, xmsError::badHandle, any},
                {Lock, 5, 0, 0, xmsError::badHandle, any},
                {Unlock, 5, 0, 0, xmsError::badHandle, any},
                {Info, 5, 0, 0, xmsError::badHandle, any},
                {Realloc, 5, 4, 0, xmsError::badHandle, any},
                {Alloc, 4, 0, 1, any, 1},
                {Free, 1, 0, 1, any, any},
                {Free, 1, 0, 0, xmsError::badHandle, any}}},
        Script{"LockCountsAndAddresses",
               "handles=4",
               {{Alloc, 4, 0, 1, any, 1},
                {Alloc, 8, 0, 1, any, 2},
                {Unlock, 2, 0, 0, xmsError::notLocked, any},
                {Lock, 1, 0, 1, any, 0x0011, any, 0x0000},
                {Lock, 2, 0, 1, any, 0x0011, any, 0x1000},
                {Lock, 2, 0, 1, any, 0x0011, any, 0x1000},
                {Info, 2, 0, 1, 2, 8, 2},
                {Free, 2, 0, 0, xmsError::locked, any},
                {Realloc, 2, 16, 0, xmsError::locked, any},
                {Unlock, 2, 0, 1, any, any},
                {Info, 2, 0, 1, 2, 8, 1},
                {Unlock, 2, 0, 1, any, any},
                {Unlock, 2, 0, 0, xmsError::notLocked, any},
                {Free, 2, 0, 1, any, any},
                {Info, 1, 0, 1, 3, 4, 1}}},
        Script{"ReallocGrowsInPlace",
               "xms=100",
               {{Alloc, 10, 0, 1, any, 1},
                {Realloc, 1, 90, 1, any, any},
                {Info, 1, 0, 1, any, 90, 0},
                {Lock, 1, 0, 1, any, 0x0011, any, 0x0000},
                {Unlock, 1, 0, 1, any, any},
                {Realloc, 1, 101, 0, xmsError::noMemory, any},
                {Info, 1, 0, 1, any, 90, 0},
                {Realloc, 1, 0, 1, any, any},
                {QueryFree, 0, 0, 100, 0, 100}}},
        Script{"NoUpperMemory",
               "",
               {{xmsFunction::requestUmb, 0xFFFF, 0, 0, xmsError::notImplemented, any},
                {xmsFunction::releaseUmb, 0xC800, 0, 0, xmsError::notImplemented, any},
                {xmsFunction::reallocateUmb, 0, 0, 0, xmsError::notImplemented, any}}}),
    [](const ::testing::TestParamInfo<Script>& info) { return std::string(info.param.name); });

TEST(XmsDriverFigures, FreeFiguresAreCappedAt16Bits) {
    // 65,535 KB is the largest figure a register can hold, so this machine is the last one whose
    // free memory is told exactly.
    host::resetMachine(settingsFrom("xms=65535"));
    Registers r = call(QueryFree);
    EXPECT_EQ(r.ax, 65535);
    EXPECT_EQ(r.dx, 65535);
}

// Machines with more extended memory than 16 bits of KB can tell: function
// 08h says 65,535 KB for each figure until less is free, blocks are at most
// 65,535 KB, and all of it can be allocated and reached. The memory is used
// at two bytes per block only, so these machines cost little host memory.
TEST(XmsDriverFigures, MachinesBeyond64MB) {
    struct Case {
        const char* pc;
        unsigned fullBlocks;   // of 65,535 KB
        uint16_t restKB;       // what is left after them
        unsigned lockable;     // blocks whose bytes all lie below 4 GB
    };
    // Sizes are full blocks plus a rest: 131072 = 2 * 65535 + 2 and 4194303 = 64 * 65535 + 63.
    // Blocks start at 110000h, 1088 KB up. In the second machine block 64 would end at 1088 + 64 *
    // 65535 = 4195328 KB, past the 4194304 KB of 4 GB, so 63 can be locked. In the third 1088 +
    // 4193216 is exactly 4194304.
    const Case cases[] = {
        {"xms=131072,handles=255", 2, 2, 3},
        {"xms=4194303,handles=255", 64, 63, 63},
        // The last block ends exactly at 4 GB: its last byte has an address.
        {"xms=4193216,handles=255", 63, 64511, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pc);
        host::resetMachine(settingsFrom(c.pc));
        // Fetched after the reset, so that it refers to this case's machine.
        XmsDriver& xms = host::Machine::instance().xms();
        Registers r = call(QueryFree);
        EXPECT_EQ(r.ax, 65535);
        EXPECT_EQ(r.dx, 65535);
        EXPECT_EQ(r.bl(), 0);

        // Handles must come out as 1, 2, 3 and so on; the address formula and the loops below
        // count on it.
        for (unsigned i = 0; i < c.fullBlocks; ++i) {
            r = call(Alloc, 65535);
            ASSERT_EQ(r.ax, 1) << "block " << i;
            ASSERT_EQ(r.dx, i + 1);
        }
        // With the full blocks gone the figures drop below the cap and are exact: 131072 - 131070
        // leaves 2 KB.
        r = call(QueryFree);
        EXPECT_EQ(r.ax, c.restKB);
        EXPECT_EQ(r.dx, c.restKB);
        r = call(Alloc, c.restKB);
        ASSERT_EQ(r.ax, 1);
        uint16_t rest = r.dx;
        r = call(QueryFree);
        EXPECT_EQ(r.ax, 0);
        EXPECT_EQ(r.dx, 0);
        EXPECT_EQ(r.bl(), xmsError::noMemory);
        EXPECT_EQ(call(Alloc, 1).bl(), xmsError::noMemory);

        // The first and last bytes of every block are its own.
        const uint16_t handles = static_cast<uint16_t>(c.fullBlocks + 1);
        for (uint16_t h = 1; h <= handles; ++h) {
            uint8_t* bytes = xms.blockBytes(h);
            uint32_t size = (h == rest ? c.restKB : 65535u) * 1024u;
            ASSERT_NE(bytes, nullptr);
            // Zero is expected before the marks are written, which also shows that no earlier
            // block's mark landed here.
            EXPECT_EQ(bytes[0], 0);
            EXPECT_EQ(bytes[size - 1], 0);
            // There are at most 65 blocks, so h and h + 100 both fit in a byte and the two ends of
            // a block carry different marks.
            bytes[0] = static_cast<uint8_t>(h);
            bytes[size - 1] = static_cast<uint8_t>(h + 100);
        }
        // Read back in a second loop, once all marks are in place; two blocks sharing memory would
        // have overwritten each other's marks by now.
        for (uint16_t h = 1; h <= handles; ++h) {
            uint32_t size = (h == rest ? c.restKB : 65535u) * 1024u;
            EXPECT_EQ(xms.blockBytes(h)[0], h) << h;
            EXPECT_EQ(xms.blockBytes(h)[size - 1], h + 100) << h;
            EXPECT_EQ(call(Info, h).dx, size / 1024u) << h;
        }

        // Bytes past 4 GB have no 32-bit linear address: their lock fails.
        for (uint16_t h = 1; h <= handles; ++h) {
            r = call(Lock, h);
            if (h <= c.lockable) {
                EXPECT_EQ(r.ax, 1) << h;
                // Blocks lie end to end in handle order, so block 2 starts at 110000h + 3FFFC00h =
                // 410FC00h.
                EXPECT_EQ(lockedAddress(r), 0x110000u + (h - 1) * 65535u * 1024u) << h;
                // The lock is taken off again because block 2 is freed below, and a locked block
                // can't be freed.
                EXPECT_EQ(call(Unlock, h).ax, 1) << h;
            } else {
                EXPECT_EQ(r.ax, 0) << h;
                EXPECT_EQ(r.bl(), xmsError::lockFailed) << h;
                EXPECT_EQ(call(Info, h).bh(), 0) << h << ": no lock counted";
            }
        }

        // A freed block gives 65,535 KB back, and a new block takes its place.
        ASSERT_EQ(call(Free, 2).ax, 1);
        r = call(QueryFree);
        // The freed block is the only free memory now, so both figures are its exact size.
        EXPECT_EQ(r.ax, 65535);
        EXPECT_EQ(r.dx, 65535);
        r = call(Alloc, 65535);
        EXPECT_EQ(r.ax, 1);
        // The freed handle number is given out again, though the machine has 255 handles and
        // higher ones are unused.
        EXPECT_EQ(r.dx, 2);
        EXPECT_EQ(lockedAddress(call(Lock, 2)), 0x110000u + 65535u * 1024u);
    }
}

TEST(XmsDriverInstallation, AnswersTheMultiplexCheck) {
    struct Case {
        const char* pc;
        uint16_t ax;
        uint16_t axAfter;
        uint16_t es;
        uint16_t bx;
    };
    // The installation check changes AL only, while the control function leaves AX alone and fills
    // ES:BX. Without a driver the registers come back as they went in, hence the zeros.
    const Case cases[] = {
        {"", xmsMultiplex::installationCheck, xmsMultiplex::installationCheck | xmsMultiplex::installed, 0, 0},
        {"", xmsMultiplex::controlFunction, xmsMultiplex::controlFunction, XmsDriver::entryPoint.segment(),
         XmsDriver::entryPoint.offset()},
        {"xms=none", xmsMultiplex::installationCheck, xmsMultiplex::installationCheck, 0, 0},
        {"xms=none", xmsMultiplex::controlFunction, xmsMultiplex::controlFunction, 0, 0},
        {"", 0x1600, 0x1600, 0, 0},  // not the driver's
    };
    for (const Case& c : cases) {
        host::resetMachine(settingsFrom(c.pc));
        Registers regs;
        regs.ax = c.ax;
        platform::multiplexInterrupt(regs);
        EXPECT_EQ(regs.ax, c.axAfter) << c.pc << " " << std::hex << c.ax;
        EXPECT_EQ(regs.es, c.es) << c.pc << " " << std::hex << c.ax;
        EXPECT_EQ(regs.bx, c.bx) << c.pc << " " << std::hex << c.ax;
    }
}

TEST(XmsDriverA20, DrivesTheAddressSpaceGate) {
    host::resetMachine(host::Settings());
    // The gate is read from the address space itself, so the test doesn't depend on what the
    // driver reports about it.
    host::AddressSpace& memory = host::Machine::instance().memory();
    // `gate` is the state after the step. The first LocalOff leaves it open because two local
    // enables came before; the second closes it.
    const struct {
        uint8_t function;
        bool gate;
    } steps[] = {{GlobalOn, true}, {GlobalOff, false}, {LocalOn, true}, {LocalOn, true},
                 {LocalOff, true}, {LocalOff, false}};
    EXPECT_FALSE(memory.a20Enabled());
    for (const auto& s : steps) {
        call(s.function);
        EXPECT_EQ(memory.a20Enabled(), s.gate) << int(s.function);
    }
}

TEST(XmsDriverLock, CountsUpTo255) {
    host::resetMachine(host::Settings());
    ASSERT_EQ(call(Alloc, 1).dx, 1);
    // 255 is the most that the 8-bit count in BH can tell.
    for (int i = 0; i < 255; ++i) ASSERT_EQ(call(Lock, 1).ax, 1) << i;
    Registers r = call(Lock, 1);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.bl(), xmsError::lockOverflow);
    // The refused lock must leave the count at 255, neither raised nor wrapped round to 0.
    EXPECT_EQ(call(Info, 1).bh(), 255);
}

// Reallocation keeps the block's bytes: where it has to move, also when the
// new place overlaps the old one, and where it grows in place. A block that
// fits exactly into the free space after it stays, though a hole below it
// would hold it as well.
TEST(XmsDriverRealloc, MovedBlocksKeepTheirBytes) {
    struct Case {
        const char* name;
        std::vector<uint16_t> blocksKB;  // allocated in order: handles 1, 2, ...
        std::vector<uint16_t> freed;
        uint16_t handle;
        uint16_t newKB;
        uint32_t newAddress;
    };
    // In KB above 110000h: in the first case block 1 lies at 0 to 4 with block 2 behind it, so 8
    // KB fit only from 8 on. In the second, block 2 at 4 to 8 moves down to 0 to 8 and overlaps
    // its old place. In the last, block 2 at 4 and the freed block 3 behind it make exactly 8 KB,
    // so the address stays.
    const Case cases[] = {
        {"PastItsNeighbour", {4, 4}, {}, 1, 8, 0x110000 + 8 * 1024},
        {"IntoTheHoleBelowIt", {4, 4, 4}, {1}, 2, 8, 0x110000},
        {"GrowsInPlaceIntoAFreedNeighbour", {4, 4}, {2}, 1, 8, 0x110000},
        {"GrowsInPlaceIntoAnExactFitAboveAHole", {4, 4, 4, 4}, {1, 3}, 2, 8, 0x110000 + 4 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::resetMachine(settingsFrom("xms=64"));
        XmsDriver& xms = host::Machine::instance().xms();
        for (uint16_t kb : c.blocksKB) ASSERT_EQ(call(Alloc, kb).ax, 1);
        uint8_t* bytes = xms.blockBytes(c.handle);
        uint32_t oldSize = c.blocksKB[c.handle - 1] * 1024u;
        // The pattern runs through all 256 byte values before it repeats, so a copy that is a few
        // bytes off doesn't match.
        for (uint32_t i = 0; i < oldSize; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        // Freed only after all the allocations, so that no handle number is reused and a block's
        // place in the list remains its handle.
        for (uint16_t h : c.freed) ASSERT_EQ(call(Free, h).ax, 1);

        ASSERT_EQ(call(Realloc, c.handle, c.newKB).ax, 1);
        // Locking is how the address is learned; the lock is taken off again straight afterwards.
        Registers locked = call(Lock, c.handle);
        EXPECT_EQ(lockedAddress(locked), c.newAddress);
        call(Unlock, c.handle);
        EXPECT_EQ(call(Info, c.handle).dx, c.newKB);
        // Fetched again because the block may have moved, which leaves the old pointer aimed at
        // its former place.
        bytes = xms.blockBytes(c.handle);
        size_t wrong = 0;
        // Counts mismatches, so a bad copy gives one failure and not thousands. Only the old bytes
        // are compared; the added ones are left unchecked.
        for (uint32_t i = 0; i < oldSize; ++i) wrong += bytes[i] != static_cast<uint8_t>(i * 7 + 1);
        EXPECT_EQ(wrong, 0u);
    }
}

// --- Moves ---------------------------------------------------------------

class XmsMoves : public ::testing::Test {
protected:
    // Gives the moves two blocks of 4 KB, handles 1 and 2, and a program buffer, each with its own
    // pattern: block 1 starts with 50, block 2 with 100 and the buffer with 200. The values wrap
    // at 256.
    void SetUp() override {
        host::resetMachine(settingsFrom("xms=64"));
        ASSERT_EQ(call(Alloc, 4).dx, 1);
        ASSERT_EQ(call(Alloc, 4).dx, 2);
        for (uint16_t h = 1; h <= 2; ++h) {
            uint8_t* b = host::Machine::instance().xms().blockBytes(h);
            for (int i = 0; i < 4096; ++i) b[i] = static_cast<uint8_t>(h * 50 + i);
        }
        for (int i = 0; i < 64; ++i) data[i] = static_cast<uint8_t>(200 + i);
        // The far pointer covers 30 of the 64 bytes. The other 34 still belong to the array, so a
        // move that runs over the end lands where everything() can see it.
        dataAt = platform::farPointerTo(data, 30);  // less than half is named
    }

    // Builds a move record on the stack and passes its address in DS:SI. With a handle of 0 the
    // matching offset is a packed segment:offset pointer and not a byte count into a block.
    Registers move(uint32_t length, uint16_t sh, uint32_t so, uint16_t dh, uint32_t dOff) {
        XMSMove record{length, sh, so, dh, dOff};
        FarPointer at = platform::farPointerTo(&record, sizeof record);
        Registers regs;
        regs.setAh(xmsFunction::move);
        regs.ds = at.segment();
        regs.si = at.offset();
        platform::callFar(XmsDriver::entryPoint, regs);
        return regs;
    }

    // Takes a copy of the memory a wrong move could hit: both blocks, the whole buffer with its
    // unnamed tail, low memory below the program area, and the HMA. Comparing two copies shows
    // whether a refused move wrote there.
    std::vector<uint8_t> everything() {
        XmsDriver& xms = host::Machine::instance().xms();
        std::vector<uint8_t> all(xms.blockBytes(1), xms.blockBytes(1) + 4096);
        all.insert(all.end(), xms.blockBytes(2), xms.blockBytes(2) + 4096);
        all.insert(all.end(), data, data + sizeof data);
        uint8_t* low = host::Machine::instance().memory().lowMemory(0, host::AddressSpace::programAreaStart);
        all.insert(all.end(), low, low + host::AddressSpace::programAreaStart);
        uint8_t* hma = host::Machine::instance().memory().lowMemory(0x100000, 0xFFF0);
        all.insert(all.end(), hma, hma + 0xFFF0);
        return all;
    }

    alignas(16) uint8_t data[64];
    FarPointer dataAt;
};

TEST_F(XmsMoves, RefusedMovesTouchNothing) {
    struct Case {
        const char* name;
        uint32_t length;
        uint16_t sh;
        uint32_t so;
        uint16_t dh;
        uint32_t dOff;
        uint8_t error;
    };
    const uint32_t named = dataAt.packed();
    // The block cases overrun 4096 bytes: 4094 + 4 = 4098 and 4093 + 4 = 4097. FFFFFFFEh + 4 would
    // wrap to 2 in 32 bits and look valid. A length of 4098 can't fit at any offset and is
    // reported as a bad length. 0FFE:0000 is FFE0h, so 64 bytes cross 10000h. FFFF:FFF0 is
    // 10FFE0h, 16 bytes short of the HMA's end, so 32 bytes don't fit.
    const Case cases[] = {
        {"OddLength", 3, 1, 0, 2, 0, xmsError::badLength},
        {"SourceHandleNotLive", 2, 3, 0, 2, 0, xmsError::badSourceHandle},
        {"DestHandleNotLive", 2, 1, 0, 7, 0, xmsError::badDestHandle},
        {"SourceRunsPastTheBlock", 4, 1, 4094, 2, 0, xmsError::badSourceOffset},
        {"SourceOffsetWrapsIn32Bits", 4, 1, 0xFFFFFFFE, 2, 0, xmsError::badSourceOffset},
        {"DestRunsPastTheBlock", 4, 1, 0, 2, 4093, xmsError::badDestOffset},
        {"LongerThanTheBlock", 4098, 1, 0, 2, 0, xmsError::badLength},
        {"ProgramSourcePastWhatItNames", 32, 0, named, 1, 0, xmsError::badSourceOffset},
        {"ProgramDestPastWhatItNames", 32, 1, 0, 0, named, xmsError::badDestOffset},
        {"ProgramDestInsideTheSlotButPastTheEnd", 2, 1, 0, 0, FarPointer::fromPacked(named).plus(30).packed(),
         xmsError::badDestOffset},
        // The first program region starts at 10000h; this runs into it.
        {"LowMemoryRunningIntoAProgramRegion", 64, 0, FarPointer(0x0FFE, 0x0000).packed(), 1, 0,
         xmsError::badSourceOffset},
        {"PastTheTopOfTheHma", 32, 1, 0, 0, FarPointer(0xFFFF, 0xFFF0).packed(), xmsError::badDestOffset},
    };
    // The case that runs from low memory into a program region holds only if the buffer's region
    // is the one that starts there.
    ASSERT_EQ(dataAt.linear(), host::AddressSpace::programAreaStart);
    for (const Case& c : cases) {
        // A fresh copy for each case, so that a change made by one case isn't reported again for
        // the next.
        std::vector<uint8_t> before = everything();
        Registers r = move(c.length, c.sh, c.so, c.dh, c.dOff);
        EXPECT_EQ(r.ax, 0) << c.name;
        EXPECT_EQ(r.bl(), c.error) << c.name;
        EXPECT_TRUE(everything() == before) << c.name << ": bytes changed";
    }
}

TEST_F(XmsMoves, MovesBetweenBlocksAndProgramData) {
    XmsDriver& xms = host::Machine::instance().xms();
    // Program data into a block at an offset.
    ASSERT_EQ(move(30, 0, dataAt.packed(), 2, 100).ax, 1);
    // Offset 100 leaves the start of block 2 alone; the 30 bytes are exactly what the far pointer
    // names.
    EXPECT_EQ(memcmp(xms.blockBytes(2) + 100, data, 30), 0);
    // A block into program data, right up to the end of both.
    ASSERT_EQ(move(30, 1, 4066, 0, dataAt.packed()).ax, 1);
    // 4066 + 30 = 4096, so the source ends with the block while the destination ends with the
    // named bytes.
    EXPECT_EQ(memcmp(data, xms.blockBytes(1) + 4066, 30), 0);
    EXPECT_EQ(data[30], 230) << "past the named bytes";
    // Block to block, the whole block.
    ASSERT_EQ(move(4096, 1, 0, 2, 0).ax, 1);
    EXPECT_EQ(memcmp(xms.blockBytes(1), xms.blockBytes(2), 4096), 0);
    // Nothing at all is a move too, even at the very end of a block.
    ASSERT_EQ(move(0, 1, 4096, 2, 4096).ax, 1);
}

TEST_F(XmsMoves, HandleZeroReachesTheHmaWhateverTheGate) {
    host::AddressSpace& memory = host::Machine::instance().memory();
    // The gate has to be closed, or the next checks would say nothing about wrapping.
    ASSERT_FALSE(memory.a20Enabled());
    // FFFF:0010 is FFFF0h + 10h = 100000h, the first byte of the HMA. With the gate closed, a
    // processor's own access there would wrap to address 0.
    ASSERT_EQ(move(4, 1, 0, 0, FarPointer(0xFFFF, 0x0010).packed()).ax, 1);
    EXPECT_EQ(memory.lowMemory(0x100000, 1)[0], 50);
    EXPECT_EQ(memory.lowMemory(0, 1)[0], 0) << "not wrapped to the bottom";
    // FFFF:FFFE is 10FFEEh, so two bytes end exactly at 10FFF0h, the end of the HMA.
    ASSERT_EQ(move(2, 1, 0, 0, FarPointer(0xFFFF, 0xFFFE).packed()).ax, 1) << "the last two bytes";
}

TEST_F(XmsMoves, OverlappingMovesInsideABlockComeOutRight) {
    XmsDriver& xms = host::Machine::instance().xms();
    // The move overwrites part of its own source, so the expected bytes must be saved beforehand.
    std::vector<uint8_t> original(xms.blockBytes(1), xms.blockBytes(1) + 4096);
    // The destination lies 10 bytes above the source. Copying upwards byte by byte would overwrite
    // bytes 10 and up before they were read.
    ASSERT_EQ(move(1000, 1, 0, 1, 10).ax, 1);  // forward
    EXPECT_EQ(memcmp(xms.blockBytes(1) + 10, original.data(), 1000), 0);
    // Block 1 has changed, so the second move needs a new copy to compare with.
    std::vector<uint8_t> shifted(xms.blockBytes(1), xms.blockBytes(1) + 4096);
    ASSERT_EQ(move(1000, 1, 10, 1, 0).ax, 1);  // backward
    EXPECT_EQ(memcmp(xms.blockBytes(1), shifted.data() + 10, 1000), 0);
}

TEST_F(XmsMoves, TheRecordMustBeReadable) {
    // DS:SI past the end of the bytes that the record's region names.
    uint8_t shortRecord[16] = {};
    // Only 8 of the 16 bytes of a move record are named, so the driver can't read the whole of it
    // and answers with a general error.
    FarPointer at = platform::farPointerTo(shortRecord, 8);
    Registers regs;
    regs.setAh(xmsFunction::move);
    regs.ds = at.segment();
    regs.si = at.offset();
    std::vector<uint8_t> before = everything();
    platform::callFar(XmsDriver::entryPoint, regs);
    EXPECT_EQ(regs.ax, 0);
    EXPECT_EQ(regs.bl(), xmsError::generalError);
    EXPECT_TRUE(everything() == before);
}

// --- Test levers -----------------------------------------------------------

TEST(XmsDriverLevers, RefusalsAndCallCounts) {
    host::resetMachine(host::Settings());
    // The last argument limits the refusal to that many calls. Without it, as in the next line,
    // the refusal lasts until it is cleared or the machine is reset.
    host::refuseXmsFunction(Alloc, xmsError::noMemory, 2);
    host::refuseXmsFunction(QueryA20, xmsError::a20Error);
    Registers r = call(Alloc, 16);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.bl(), xmsError::noMemory);
    EXPECT_EQ(r.dx, 16) << "a refusal leaves the caller's registers";
    EXPECT_EQ(call(Alloc, 16).ax, 0);
    EXPECT_EQ(call(Alloc, 16).ax, 1) << "only the next two were refused";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(call(QueryA20).bl(), xmsError::a20Error);
    // Refused calls count too: two refused and one granted Alloc make 3, and the three A20 queries
    // bring the total to 6.
    EXPECT_EQ(host::xmsCalls(Alloc), 3u);
    EXPECT_EQ(host::xmsCalls(QueryA20), 3u);
    EXPECT_EQ(host::xmsCallsTotal(), 6u);
    host::clearXmsRefusals();
    EXPECT_EQ(call(QueryA20).bl(), 0);
    host::resetXmsCallCounts();
    EXPECT_EQ(host::xmsCallsTotal(), 0u);
    // Left in force on purpose, so that the reset in the next line has something to remove.
    host::refuseXmsFunction(Alloc, xmsError::noMemory);
    host::resetMachine(host::Settings());
    EXPECT_EQ(call(Alloc, 1).ax, 1) << "a new machine refuses nothing";
}

TEST(XmsDriverLevers, ScriptedHandlersReplaceTheMachine) {
    host::resetMachine(host::Settings());
    // The handler answers in place of the machine, and 4381h differs from the driver's own 4380h,
    // so the source of the answer is clear.
    host::setMultiplexHandler([](Registers& r) { r.ax = 0x4381; });
    host::setFarCallHandler([](Registers& r) {
        r.ax = 0;
        r.dx = 0x1234;
    });
    Registers regs;
    regs.ax = xmsMultiplex::installationCheck;
    platform::multiplexInterrupt(regs);
    EXPECT_EQ(regs.ax, 0x4381);
    Registers r = call(Alloc, 4);
    EXPECT_EQ(r.dx, 0x1234);
    EXPECT_EQ(host::lastFarCallEntry(), XmsDriver::entryPoint);
    EXPECT_EQ(host::xmsCallsTotal(), 0u) << "the driver was not reached";
    // A null handler takes the script away, and the next call reaches the driver again.
    host::setFarCallHandler(nullptr);
    EXPECT_EQ(call(Alloc, 4).ax, 1);
}

TEST(XmsDriverLevers, HeapAllocationsFailOnRequest) {
    host::resetMachine(host::Settings());
    // Later counts are compared with this starting value, as other blocks may already be alive.
    size_t live = host::heapLiveBlocks();
    host::failNextHeapAllocations(2);
    EXPECT_EQ(platform::heapAllocate(8), nullptr);
    EXPECT_EQ(platform::heapAllocate(8), nullptr);
    void* third = platform::heapAllocate(8);
    EXPECT_NE(third, nullptr);
    // The limit is inclusive: a request for 50 bytes fails and one for 49 succeeds.
    host::failHeapAllocationsOfAtLeast(50);
    EXPECT_EQ(platform::heapAllocate(50), nullptr);
    void* small = platform::heapAllocate(49);
    EXPECT_NE(small, nullptr);
    EXPECT_EQ(host::heapLiveBlocks(), live + 2);
    platform::heapRelease(third);
    platform::heapRelease(small);
    // Releasing null is allowed and must not lower the count of live blocks.
    platform::heapRelease(nullptr);
    EXPECT_EQ(host::heapLiveBlocks(), live);
}

TEST(XmsDriverLeversDeath, AFarCallToNowhereStops) {
    host::resetMachine(host::Settings());
    Registers regs;
    // GoogleTest runs the call in a child process, which must die with the far address in its
    // error output.
    EXPECT_DEATH(platform::callFar(FarPointer(0x1234, 0x5678), regs), "1234:5678");
}

// What stands between a program's far call and the driver: counts, then
// refusals, then the faults of fault=.
class XmsControl : public ::testing::Test {
protected:
    // Refusals and handlers are set through global functions and not held by the fixture, so they
    // are removed here before another test can meet them.
    void TearDown() override {
        host::clearXmsRefusals();
        host::setFarCallHandler(nullptr);
    }
};

// fault=release frees a locked block by unlocking it and releasing it again:
// the program made one call, and one is counted.
TEST_F(XmsControl, CountsAreOfTheProgramsCallsNotOfAFaultsOwn) {
    machineFrom("xms=64,fault=release");
    uint16_t handle = call(xmsFunction::allocate, 1).dx;
    // Two locks, so the block can be freed only after two unlocks, and neither of these may show
    // up in the counts.
    ASSERT_EQ(call(xmsFunction::lock, handle).ax, 1);
    ASSERT_EQ(call(xmsFunction::lock, handle).ax, 1);
    // Clears the count of the allocation and the two locks, which leaves the release as the one
    // call to be counted.
    host::resetXmsCallCounts();
    EXPECT_EQ(call(xmsFunction::release, handle).ax, 1);
    EXPECT_EQ(host::Machine::instance().xms().blockBytes(handle), nullptr) << "the driver freed it";
    EXPECT_EQ(host::xmsCalls(xmsFunction::release), 1u);
    EXPECT_EQ(host::xmsCalls(xmsFunction::unlock), 0u);
    EXPECT_EQ(host::xmsCallsTotal(), 1u);
}

// A refused call reaches neither a fault nor the driver. fault=hma-refused
// refuses every second request that the driver grants.
TEST_F(XmsControl, ARefusalComesBeforeTheFaults) {
    machineFrom("fault=hma-refused");
    host::refuseXmsFunction(xmsFunction::requestHma, xmsError::hmaMissing, 1);
    // This machine has an HMA, so the answer hmaMissing can come only from the refusal.
    Registers refused = call(xmsFunction::requestHma, 0xFFFF);
    EXPECT_EQ(refused.ax, 0);
    EXPECT_EQ(refused.bl(), xmsError::hmaMissing);
    // Had the refused call reached the fault, this would already be its second grant and would
    // fail.
    EXPECT_EQ(call(xmsFunction::requestHma, 0xFFFF).ax, 1) << "the HMA still free, the fault's first grant";
    // The HMA is given back so that the driver itself would grant the next request, and the
    // refusal that follows is the fault's.
    EXPECT_EQ(call(xmsFunction::releaseHma).ax, 1);
    EXPECT_EQ(call(xmsFunction::requestHma, 0xFFFF).bl(), xmsError::hmaInUse) << "the fault's second";
    EXPECT_EQ(host::xmsCalls(xmsFunction::requestHma), 3u) << "refused calls are counted";
}

// A test's far-call handler that passes the call on reaches the driver as a
// program's call does: counted and with its faults.
TEST_F(XmsControl, CallXmsDriverIsTheFarCallWithoutAHandler) {
    machineFrom("fault=version");
    host::setFarCallHandler([](Registers& r) { host::callXmsDriver(r); });
    EXPECT_EQ(call(xmsFunction::getVersion).ax, 0x030A);
    EXPECT_EQ(host::xmsCalls(xmsFunction::getVersion), 1u);
}

// The hole that the machine leaves for the DOS harness's tests is made by
// calls of its own, which no program made.
TEST_F(XmsControl, TheMachinesOwnCallsAreNotCounted) {
    // Set before the machine is built, since the hole is made while it is being set up, and
    // removed right afterwards so that later machines don't get one.
    setenv("XMSKIT_XMS_HOLE", "4", 1);
    machineFrom("xms=64");
    unsetenv("XMSKIT_XMS_HOLE");
    // The total counts the hole as free, so only the 1 KB that is held is missing: 64 - 1 = 63.
    EXPECT_EQ(call(xmsFunction::queryFree).dx, 63) << "the hole is made, 1 KB held below it";
    EXPECT_EQ(host::xmsCallsTotal(), 1u);
}

}
