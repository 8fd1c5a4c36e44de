// Direct mode of XMSHandle: the same results as the moves, what it takes from
// the driver and gives back, and where it must not be used.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "FlatMemory.h"
#include "HandleFixture.h"
#include "memory/AddressSpace.h"
#include "memory/FlatSegment.h"

namespace {

// One step of a script that runs on a direct object and on one that moves.
struct Step {
    enum Kind { Seek, PutChar, PutInt, PutLong, GetChar, GetInt, GetLong, Read, Write } kind;
    int32_t pos;     // Seek, Read, Write (-1: the current position)
    uint16_t count;  // Read, Write
};

struct Script {
    const char* name;
    std::vector<Step> steps;
};

// Each script ends with the object's view of the block checked: a walk that
// crosses windows, the ends of the block, shortened and refused transfers.
std::vector<Script> scripts() {
    std::vector<Script> all = {
        {"typed values at 12",
         {{Step::Seek, 12, 0}, {Step::PutChar, 0, 0}, {Step::PutInt, 0, 0}, {Step::PutLong, 0, 0},
          {Step::Seek, 12, 0}, {Step::GetChar, 0, 0}, {Step::GetInt, 0, 0}, {Step::GetLong, 0, 0}}},
        {"values that end the block wrap, one past it stores nothing",
         {{Step::Seek, 4095, 0}, {Step::PutChar, 0, 0}, {Step::Seek, 4094, 0}, {Step::PutInt, 0, 0},
          {Step::Seek, 4092, 0}, {Step::PutLong, 0, 0}, {Step::GetLong, 0, 0}, {Step::Seek, 4093, 0},
          {Step::PutLong, 0, 0}, {Step::Seek, 4092, 0}, {Step::GetLong, 0, 0}, {Step::Seek, 4095, 0},
          {Step::GetChar, 0, 0}}},
        {"transfers shorten at the end and refuse odd counts and bad positions",
         {{Step::Write, 0, 4000}, {Step::Read, 4000, 4000}, {Step::Write, 10, 101}, {Step::Read, 4096, 8},
          {Step::Read, -1, 0}, {Step::Write, 4094, 64}, {Step::Read, 0, 4096}}},
        {"a write under typed values, then typed values over it",
         {{Step::Seek, 300, 0}, {Step::PutLong, 0, 0}, {Step::Write, 296, 16}, {Step::Seek, 298, 0},
          {Step::GetInt, 0, 0}, {Step::PutInt, 0, 0}, {Step::Read, 290, 32}}},
    };
    Script walk = {"a walk of characters across windows and round the end", {{Step::Seek, 3700, 0}}};
    for (int i = 0; i < 700; ++i) walk.steps.push_back({i % 3 == 2 ? Step::GetChar : Step::PutChar, 0, 0});
    walk.steps.push_back({Step::Read, 0, 4096});
    all.push_back(walk);
    return all;
}

class DirectTest : public HandleTest {
protected:
    // What each step gave back, and the position after it.
    std::vector<int64_t> run(XMSHandle& h, const Script& script) {
        std::vector<int64_t> trace;
        uint8_t bytes[4096];
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
        int64_t n = 0;
        for (const Step& s : script.steps) {
            ++n;
            char c = static_cast<char>('a' + n % 26);
            int16_t i16 = static_cast<int16_t>(n * 1001);
            int32_t i32 = static_cast<int32_t>(n * 70001 + 0x12000000);
            uint16_t count = s.count;
            switch (s.kind) {
            case Step::Seek: trace.push_back(h.seek(s.pos)); break;
            case Step::PutChar: h.put(c); break;
            case Step::PutInt: h.put(i16); break;
            case Step::PutLong: h.put(i32); break;
            case Step::GetChar:
                c = '?';
                h.get(c);
                trace.push_back(c);
                break;
            case Step::GetInt:
                i16 = -1;
                h.get(i16);
                trace.push_back(i16);
                break;
            case Step::GetLong:
                i32 = -1;
                h.get(i32);
                trace.push_back(i32);
                break;
            case Step::Read: {
                uint8_t out[4096];
                memset(out, 0xEE, sizeof out);
                trace.push_back(h.read(far(out), &count, s.pos));
                trace.push_back(count);
                for (uint16_t k = 0; k < s.count && k < sizeof out; ++k) trace.push_back(out[k]);
                break;
            }
            case Step::Write:
                trace.push_back(h.write(platform::farPointerTo(bytes, sizeof bytes), &count, s.pos));
                trace.push_back(count);
                break;
            }
            trace.push_back(position(h));
        }
        return trace;
    }

    static unsigned lockCount(XMSManager& manager, uint16_t handle) {
        XMSBlockInfo info;
        EXPECT_EQ(manager.infoEMB(handle, &info), 1);
        return info.lockCount;
    }
    static unsigned localA20() { return host::Machine::instance().xms().localA20Count(); }
};

TEST_F(DirectTest, EveryScriptGivesTheSameResultsAndBytesAsTheMoves) {
    for (const Script& script : scripts()) {
        SCOPED_TRACE(script.name);
        XMSHandle& direct = block(4);
        XMSHandle& moves = block(4);
        ASSERT_EQ(direct.setDirect(1), 1);
        EXPECT_EQ(direct.isDirect(), 1);
        EXPECT_EQ(moves.isDirect(), 0);
        std::vector<int64_t> viaDirect = run(direct, script);
        std::vector<int64_t> viaMoves = run(moves, script);
        EXPECT_EQ(viaDirect, viaMoves);
        moves.flushWindow();
        EXPECT_EQ(blockCopy(direct), blockCopy(moves));
        xms->freeEMB(direct.handle);
        xms->freeEMB(moves.handle);
    }
}

TEST_F(DirectTest, TransfersMakeNoDriverCallAndTheBlockHoldsTheirBytesAtOnce) {
    XMSHandle& h = block(4);
    ASSERT_EQ(h.setDirect(1), 1);
    host::resetXmsCallCounts();
    int32_t value = 0x11223344;
    h.seek(100);
    h.put(value);
    char bytes[64] = "straight into the block";
    uint16_t count = 24;
    EXPECT_EQ(h.write(far(bytes), &count, 200), 1);
    char back[64] = {};
    count = 24;
    EXPECT_EQ(h.read(far(back), &count, 200), 1);
    EXPECT_STREQ(back, bytes);
    EXPECT_EQ(host::xmsCallsTotal(), 0u);
    // No write-back is due: the block has the value already.
    EXPECT_EQ(memcmp(blockBytes(h) + 100, &value, 4), 0);
    EXPECT_EQ(memcmp(blockBytes(h) + 200, bytes, 24), 0);
}

// The emulated PC starts with the A20 line off, as a DOS machine may: without
// the local enable the block's address would wrap into conventional memory.
TEST_F(DirectTest, TheA20LineIsHeldOnWhileDirectAndGivenBackAfter) {
    XMSHandle& h = block(4);
    ASSERT_FALSE(host::Machine::instance().memory().a20Enabled());
    ASSERT_EQ(h.setDirect(1), 1);
    EXPECT_EQ(localA20(), 1u);
    EXPECT_TRUE(host::Machine::instance().memory().a20Enabled());
    // With the line off these would land at 010000h, in the program's data.
    int16_t value = 0x5A5A;
    for (int i = 0; i < 2048; ++i) h.put(value);
    EXPECT_EQ(blockCopy(h), std::vector<uint8_t>(4096, 0x5A));
    EXPECT_EQ(h.setDirect(0), 0);
    EXPECT_EQ(localA20(), 0u);
    EXPECT_EQ(lockCount(*xms, h.handle), 0u);
    EXPECT_FALSE(host::Machine::instance().memory().a20Enabled());
}

// The lock keeps the block where its address says: a reallocation of a
// locked block is refused, so no direct write can land where it no longer is.
TEST_F(DirectTest, TheBlockStaysLockedWhileDirect) {
    XMSHandle& h = block(4);
    block(4);  // right after it: growing must move the block
    ASSERT_EQ(h.setDirect(1), 1);
    EXPECT_EQ(lockCount(*xms, h.handle), 1u);
    EXPECT_EQ(xms->reallocEMB(h.handle, 16), 0);
    EXPECT_EQ(XMSManager::lastError, xmsError::locked);
    int32_t value = 0x01020304;
    h.seek(40);
    h.put(value);
    EXPECT_EQ(memcmp(blockBytes(h) + 40, &value, 4), 0);
}

TEST_F(DirectTest, ResizeLetsGoOfTheLockAndTakesTheNewAddress) {
    XMSHandle& h = block(4);
    XMSHandle& after = block(4);
    std::vector<uint8_t> afterBytes = blockCopy(after);
    ASSERT_EQ(h.setDirect(1), 1);
    const uint8_t* before = blockBytes(h);
    ASSERT_EQ(h.resize(16), 1);
    ASSERT_NE(blockBytes(h), before) << "the block was to move";
    EXPECT_EQ(h.isDirect(), 1);
    EXPECT_EQ(lockCount(*xms, h.handle), 1u);
    EXPECT_EQ(localA20(), 1u);
    int32_t value = 0x0A0B0C0D;
    h.seek(9000);
    h.put(value);
    EXPECT_EQ(memcmp(blockBytes(h) + 9000, &value, 4), 0);
    EXPECT_EQ(blockCopy(after), afterBytes);
    // Refused, the block stays where it was, locked and direct.
    EXPECT_EQ(h.resize(60000), 0);
    EXPECT_EQ(h.isDirect(), 1);
    EXPECT_EQ(lockCount(*xms, h.handle), 1u);
}

// The lock must be let go before a reallocation; a refused unlock leaves the
// block as it was, still locked once and direct, so that freeing it later
// lets go of that one lock and gives the memory back.
TEST_F(DirectTest, ARefusedUnlockBeforeAResizeChangesNothing) {
    int32_t freeBefore = xms->queryFree();
    XMSHandle& h = block(4);
    ASSERT_EQ(h.setDirect(1), 1);
    const uint8_t* before = blockBytes(h);
    host::refuseXmsFunction(xmsFunction::unlock, xmsError::notLocked, 1);
    host::resetXmsCallCounts();
    EXPECT_EQ(h.resize(16), 0);
    EXPECT_EQ(host::xmsCalls(xmsFunction::reallocate), 0u);
    EXPECT_EQ(h.sizeInBytes(), 4096u);
    EXPECT_EQ(h.isDirect(), 1);
    EXPECT_EQ(lockCount(*xms, h.handle), 1u);
    EXPECT_EQ(blockBytes(h), before);
    xms->freeEMB(h.handle);
    EXPECT_EQ(XMSManager::lastError, 0);
    EXPECT_EQ(xms->queryFree(), freeBefore);
    EXPECT_EQ(localA20(), 0u);
}

// An odd count goes to the manager's move, which refuses it; with no manager
// there is nothing to ask, and the transfer is refused all the same.
TEST_F(DirectTest, AnOddTransferWithoutAManagerIsRefused) {
    XMSHandle& h = block(4);
    ASSERT_EQ(h.setDirect(1), 1);
    uint8_t bytes[3] = {1, 2, 3};
    XMSManager* saved = XMSHandle::manager;
    XMSHandle::manager = nullptr;
    uint16_t count = 3;
    EXPECT_EQ(h.write(platform::farPointerTo(bytes, 3), &count, 0), 0);
    count = 3;
    EXPECT_EQ(h.read(platform::farPointerTo(bytes, 3), &count, 0), 0);
    XMSHandle::manager = saved;
}

// A block of no bytes has no address to lock: resized to 0 KB, the object
// gives the mode up, its lock and enable with it, and is not direct again
// until the block has bytes.
TEST_F(DirectTest, ResizeToNoBytesGivesTheModeUp) {
    XMSHandle& h = block(4);
    ASSERT_EQ(h.setDirect(1), 1);
    host::resetXmsCallCounts();
    ASSERT_EQ(h.resize(0), 1);
    EXPECT_EQ(h.isDirect(), 0);
    EXPECT_EQ(host::xmsCalls(xmsFunction::lock), 0u);
    EXPECT_EQ(lockCount(*xms, h.handle), 0u);
    EXPECT_EQ(localA20(), 0u);
    EXPECT_EQ(h.setDirect(1), 0);
    ASSERT_EQ(h.resize(4), 1);
    EXPECT_EQ(h.setDirect(1), 1);
}

TEST_F(DirectTest, FreeingADirectBlockGivesBackItsLockAndEnableFirst) {
    int32_t freeBefore = xms->queryFree();
    XMSHandle& h = block(4);
    ASSERT_EQ(h.setDirect(1), 1);
    uint16_t handle = h.handle;
    xms->freeEMB(handle);
    EXPECT_EQ(XMSManager::lastError, 0);
    EXPECT_EQ(xms->getEMB(handle), nullptr);
    EXPECT_EQ(xms->queryFree(), freeBefore);
    EXPECT_EQ(localA20(), 0u);
}

TEST_F(DirectTest, ABreakGivesBackADirectBlock) {
    int32_t freeBefore = xms->queryFree();
    XMSHandle& h = block(4);
    ASSERT_EQ(h.setDirect(1), 1);
    XMSManager::giveBackAll();
    EXPECT_EQ(xms->queryFree(), freeBefore);
    EXPECT_EQ(localA20(), 0u);
    EXPECT_FALSE(host::Machine::instance().memory().a20Enabled());
}

// Where direct access is not safe the object keeps to the moves, and says so.
struct Refusal {
    const char* name;
    uint8_t function;
    uint8_t error;
};

TEST_F(DirectTest, ARefusedLockOrEnableLeavesTheMovesAndTakesNothing) {
    const Refusal refusals[] = {
        {"the lock", xmsFunction::lock, xmsError::lockFailed},
        {"the A20 enable", xmsFunction::localEnableA20, xmsError::a20Error},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        XMSHandle& h = block(4);
        host::refuseXmsFunction(r.function, r.error, 1);
        EXPECT_EQ(h.setDirect(1), 0);
        EXPECT_EQ(h.isDirect(), 0);
        EXPECT_EQ(lockCount(*xms, h.handle), 0u);
        EXPECT_EQ(localA20(), 0u);
        host::resetXmsCallCounts();
        int16_t value = 77;
        h.seek(1000);
        h.put(value);
        h.flushWindow();
        EXPECT_GT(moves(), 0u);
        EXPECT_EQ(memcmp(blockBytes(h) + 1000, &value, 2), 0);
        xms->freeEMB(h.handle);
    }
}

// The window may hold the only copy of what was put into it.
TEST_F(DirectTest, ARefusedWriteBackKeepsTheWindowAndTheMoves) {
    XMSHandle& h = block(4);
    char c = 'w';
    h.seek(10);
    h.put(c);
    refuseMoves(1);
    EXPECT_EQ(h.setDirect(1), 0);
    EXPECT_EQ(host::xmsCalls(xmsFunction::lock), 0u);
    EXPECT_EQ(h.windowLoaded(), 1);
    EXPECT_EQ(h.flushWindow(), 1);
    EXPECT_EQ(blockBytes(h)[10], 'w');
}

TEST_F(DirectTest, ALockAddressBelowExtendedMemoryIsNotUsed) {
    host::Settings settings;
    settings.xmsKB = 1024;
    settings.faults = {"locks"};  // 0Ch answers address 0
    host::resetMachine(settings);
    xms.reset(new XMSManager());
    XMSHandle::manager = xms.get();
    XMSHandle& h = block(4);
    EXPECT_EQ(h.setDirect(1), 0);
    EXPECT_EQ(localA20(), 0u);

    // A driver whose locks count as they should but whose 0Ch answers
    // address 0: the lock taken is given back.
    host::resetMachine();
    xms.reset(new XMSManager());
    XMSHandle::manager = xms.get();
    XMSHandle& other = block(4);
    host::setFarCallHandler([](Registers& regs) {
        uint8_t function = regs.ah();
        host::callXmsDriver(regs);
        if (function == xmsFunction::lock && regs.ax == 1) regs.dx = regs.bx = 0;
    });
    EXPECT_EQ(other.setDirect(1), 0);
    host::setFarCallHandler(nullptr);
    EXPECT_EQ(localA20(), 0u);
    EXPECT_EQ(lockCount(*xms, other.handle), 0u);
}

// Under a V86 monitor the limits cannot be raised: no lock, no enable, and
// the moves as before. Going direct all the same would fault at the first
// access past 64 KB.
TEST_F(DirectTest, UnderAV86MonitorTheObjectKeepsToTheMoves) {
    host::Settings settings;
    settings.xmsKB = 1024;
    settings.v86 = true;
    host::resetMachine(settings);
    xms.reset(new XMSManager());
    XMSHandle::manager = xms.get();
    for (const Script& script : scripts()) {
        SCOPED_TRACE(script.name);
        XMSHandle& asked = block(4);
        XMSHandle& moves = block(4);
        host::resetXmsCallCounts();
        EXPECT_EQ(asked.setDirect(1), 0);
        EXPECT_EQ(asked.isDirect(), 0);
        EXPECT_EQ(host::xmsCalls(xmsFunction::lock) + host::xmsCalls(xmsFunction::localEnableA20), 0u);
        EXPECT_EQ(run(asked, script), run(moves, script));
        asked.flushWindow();
        moves.flushWindow();
        EXPECT_EQ(blockCopy(asked), blockCopy(moves));
        xms->freeEMB(asked.handle);
        xms->freeEMB(moves.handle);
    }
    EXPECT_EQ(host::xmsCalls(xmsFunction::unlock), 0u);
    EXPECT_EQ(xms->copyToLocked(0x200000, 0, FarPointer(0x2000, 0), 2), 0);
}

TEST_F(DirectTest, DirectModeOffLoadsTheWindowAgainThroughTheMoves) {
    XMSHandle& h = block(4);
    ASSERT_EQ(h.setDirect(1), 1);
    char c = 'q';
    h.seek(700);
    h.put(c);
    h.seek(700);
    host::resetXmsCallCounts();
    EXPECT_EQ(h.setDirect(0), 0);
    EXPECT_EQ(host::xmsCalls(xmsFunction::move), 1u);
    EXPECT_EQ(h.windowLoaded(), 1);
    char back = 0;
    h.get(back);
    EXPECT_EQ(back, 'q');
}

// The manager's moves by a locked block's address, for a program that locks
// a block itself.
TEST_F(DirectTest, ALockedBlockIsReachedByItsAddress) {
    uint16_t handle = xms->allocEMB(128);
    int32_t address = xms->lockEMB(handle);
    ASSERT_NE(address, -1);
    ASSERT_EQ(xms->localEnableA20(), 1);
    host::resetXmsCallCounts();
    // More than one 16-bit count, from memory of the emulated PC's own.
    std::vector<uint8_t> bytes(70000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 300);
    ASSERT_TRUE(host::writeLinear(0x20000, bytes.data(), 70000));
    EXPECT_EQ(xms->copyToLocked(address, 1000, FarPointer(0x2000, 0), 70000), 1);
    const uint8_t* block = host::Machine::instance().xms().blockBytes(handle);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), block + 1000));
    std::vector<uint8_t> back(70000);
    ASSERT_TRUE(host::writeLinear(0x20000, back.data(), 70000));
    EXPECT_EQ(xms->copyFromLocked(FarPointer(0x2000, 0), address, 1000, 70000), 1);
    ASSERT_TRUE(host::readLinear(0x20000, back.data(), 70000));
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(host::xmsCallsTotal(), 0u);
    EXPECT_EQ(xms->copyToLocked(address, 0, FarPointer(0x2000, 0), 3), 0);
    EXPECT_EQ(xms->copyToLocked(-1, 0, FarPointer(0x2000, 0), 2), 0);
    xms->localDisableA20();
    xms->unlockEMB(handle);
}

// The emulated processor itself, as the library relies on it.
class FlatSegmentTest : public ::testing::Test {
protected:
    void SetUp() override { host::resetMachine(); }
    static host::FlatSegment& segment() { return host::Machine::instance().flatSegment(); }
};

TEST_F(FlatSegmentTest, WithTheA20LineOffAnAddressLosesBit20) {
    ASSERT_EQ(platform::flatMemoryReady(), 1);
    host::Machine::instance().memory().setA20(false);
    uint8_t byte = 0xC3;
    segment().write(0x129800, &byte, 1);
    uint8_t low = 0;
    ASSERT_TRUE(host::readLinear(0x029800, &low, 1));
    EXPECT_EQ(low, 0xC3);
    host::Machine::instance().memory().setA20(true);
    uint8_t high = 0;
    segment().read(0x129800, &high, 1);
    EXPECT_EQ(high, 0x00);

    // A run across the first megabyte's end wraps where bit 20 carries: its
    // first half stays below, its second lands at 0, the HMA untouched.
    host::Machine::instance().memory().setA20(false);
    const uint8_t run[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    segment().write(0x0FFFFE, run, sizeof run);
    uint8_t below[2] = {}, wrapped[2] = {}, hma[2] = {0xEE, 0xEE};
    ASSERT_TRUE(host::readLinear(0x0FFFFE, below, 2));
    ASSERT_TRUE(host::readLinear(0x000000, wrapped, 2));
    ASSERT_TRUE(host::readLinear(0x100000, hma, 2));
    EXPECT_EQ(std::vector<uint8_t>(below, below + 2), std::vector<uint8_t>(run, run + 2));
    EXPECT_EQ(std::vector<uint8_t>(wrapped, wrapped + 2), std::vector<uint8_t>(run + 2, run + 4));
    EXPECT_EQ(std::vector<uint8_t>(hma, hma + 2), std::vector<uint8_t>(2, 0x00));
    uint8_t back[4] = {};
    segment().read(0x0FFFFE, back, sizeof back);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(run, run + 4));
}

// Where the program's own data lies, a read harms nothing (xmscheck reads
// there on purpose) and sees the emulated memory, never the host bytes,
// which may be gone by then; a write, which only a wrapped or wrong address
// makes, stops the machine.
TEST_F(FlatSegmentTest, TheProgramsOwnDataIsNeitherReadNorWritten) {
    ASSERT_EQ(platform::flatMemoryReady(), 1);
    host::Machine::instance().memory().setA20(true);
    const uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
    uint32_t at = platform::farPointerTo(data, sizeof data).linear();
    uint8_t seen[4] = {0x11, 0x22, 0x33, 0x44};
    segment().read(at, seen, sizeof seen);
    EXPECT_EQ(std::vector<uint8_t>(seen, seen + 4), std::vector<uint8_t>(4, 0));
    EXPECT_EXIT(segment().write(at, seen, 1), ::testing::ExitedWithCode(host::FlatSegment::faultStatus),
                "the program's own data");
}

TEST_F(FlatSegmentTest, AnAccessPast64KBWithoutTheLimitsStopsTheMachine) {
    uint8_t pair[2] = {0, 0};
    uint8_t byte = 0;
    segment().read(0xFFFE, pair, 2);  // inside the limit
    EXPECT_EXIT(segment().read(0xFFFF, pair, 2), ::testing::ExitedWithCode(host::FlatSegment::faultStatus),
                "general protection fault");
    EXPECT_EXIT(
        {
            host::Settings settings;
            settings.v86 = true;
            host::resetMachine(settings);
            if (platform::flatMemoryReady() != 0) _Exit(0);
            segment().write(0x110000, &byte, 1);
        },
        ::testing::ExitedWithCode(host::FlatSegment::faultStatus), "V86 mode");
}

}
