/*
 * Drives XMSManager against the emulated driver and compares its answers with what the driver and
 * the emulated memory hold. A test sets up its machine from a line such as "xms=3072" and only
 * then constructs the manager, which looks for the driver and asks for the free figures at once.
 * Those figures are static, so they carry over from one manager to the next. The HMA tests share a
 * fixture that holds the area and the A20 line around each test body, and the last test gives back
 * the holdings of several managers together.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "memory/AddressSpace.h"
#include "FarMemory.h"
#include "Machine.h"
#include "MachineFrom.h"
#include "Probes.h"
#include "TestHooks.h"
#include "memory/EmulatedXmsDriver.h"
#include "XMSDriver.h"
#include "XMSManager.h"

namespace {

class ManagerTest : public ::testing::Test {
protected:
    host::XmsDriver& driver() { return host::Machine::instance().xms(); }
    host::AddressSpace& memory() { return host::Machine::instance().memory(); }
    unsigned long calls(uint8_t function) { return host::xmsCalls(function); }
};

TEST_F(ManagerTest, WithoutADriverEveryOperationFailsWithoutACall) {
    machineFrom("xms=3072");
    // Gives the static figures known values, so the checks below can tell what a construction
    // without a driver changes and what it leaves.
    XMSManager earlier;
    ASSERT_EQ(XMSManager::totalFreeKB, 3072);

    machineFrom("xms=none");
    XMSManager xms;
    EXPECT_EQ(XMSManager::present, 0);
    EXPECT_EQ(XMSManager::largestFreeKB, 0);
    EXPECT_EQ(XMSManager::totalFreeKB, 3072) << "left as the earlier construction set it";
    // Result and figure differ here: the caller gets -1, while largestFreeKB stays 0.
    EXPECT_EQ(xms.queryFree(), -1);
    EXPECT_EQ(XMSManager::largestFreeKB, 0);
    EXPECT_EQ(xms.requestHMA(), 0);
    EXPECT_EQ(xms.hmaOwned, 0);
    EXPECT_EQ(xms.globalEnableA20(), 0);
    EXPECT_EQ(xms.localEnableA20(), 0);
    EXPECT_EQ(xms.queryA20(), 0);
    xms.globalDisableA20();
    xms.localDisableA20();
    xms.releaseHMA();
    char bytes[4] = "abc";
    EXPECT_TRUE(xms.writeHMA(1, 0, 4, platform::farPointerTo(bytes, 4)).isNull());
    EXPECT_TRUE(xms.readHMA(1, 0, 4, platform::farPointerTo(bytes, 4)).isNull());
    EXPECT_EQ(xms.allocEMB(4), 0);
    EXPECT_EQ(xms.reallocEMB(1, 4), 0);
    xms.freeEMB(1);
    EXPECT_EQ(xms.lockEMB(1), -1);
    EXPECT_EQ(xms.unlockEMB(1), 0);
    EXPECT_EQ(xms.copyToEMB(1, 0, platform::farPointerTo(bytes, 4), 2), 0);
    EXPECT_EQ(xms.copyFromEMB(platform::farPointerTo(bytes, 4), 1, 0, 2), 0);
    EXPECT_EQ(xms.copyEMBToEMB(1, 0, 1, 2, 2), 0);
    // `earlier` did call its driver. machineFrom starts the counts anew, so this zero speaks for
    // the second machine.
    EXPECT_EQ(host::xmsCallsTotal(), 0u);
}

TEST_F(ManagerTest, ConstructionTakesBothFreeFiguresInTwoCalls) {
    struct Case {
        const char* pc;
        int32_t largest;
    } cases[] = {{"xms=40000", 40000}, {"xms=65535", 65535}, {"xms=64", 64},
                 // As the driver tells them: at most 65,535 KB each.
                 {"xms=131072", 65535}, {"xms=4194303", 65535}};
    for (const Case& c : cases) {
        machineFrom(c.pc);
        XMSManager xms;
        EXPECT_EQ(XMSManager::present, 1) << c.pc;
        EXPECT_EQ(XMSManager::largestFreeKB, c.largest) << c.pc;
        // With nothing allocated the free memory is one piece, so the total equals the largest
        // block.
        EXPECT_EQ(XMSManager::totalFreeKB, c.largest) << c.pc;
        EXPECT_EQ(calls(xmsFunction::queryFree), 2u) << c.pc;
        EXPECT_EQ(xms.queryFree(), c.largest) << c.pc;
        // Two calls from the construction and two from this queryFree.
        EXPECT_EQ(calls(xmsFunction::queryFree), 4u) << c.pc;
    }
}

TEST_F(ManagerTest, FreeFiguresFollowFragmentation) {
    machineFrom("xms=1024");
    XMSManager xms;
    uint16_t a = xms.allocEMB(256);
    uint16_t b = xms.allocEMB(256);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    // Opens a 256 KB hole below `b`. Above it 1024 - 512 = 512 KB are free, so the largest block
    // is 512 KB and the total 256 + 512 = 768 KB.
    xms.freeEMB(a);
    EXPECT_EQ(xms.queryFree(), 512);
    EXPECT_EQ(XMSManager::totalFreeKB, 768);
    xms.freeEMB(b);
}

class HmaTest : public ManagerTest {
protected:
    void SetUp() override {
        // The HMA comes first, since globalEnableA20 is refused to a manager that doesn't hold it.
        ASSERT_EQ(xms.requestHMA(), 1);
        ASSERT_EQ(xms.globalEnableA20(), 1);
    }
    void TearDown() override {
        // Undoes SetUp in the opposite order, so the line is given back while the HMA is still
        // held.
        xms.globalDisableA20();
        xms.releaseHMA();
    }
    // Reads the emulated memory directly, so an offset error shared by writeHMA and readHMA can't
    // cancel out. Segment FFFFh starts at FFFF0h, which makes offset 0010h the linear address
    // 100000h.
    uint8_t hmaByte(uint16_t offset) { return memory().read(FarPointer(0xFFFF, offset)); }

    host::Machine& machine = machineFrom("xms=3072");  // before the manager finds its driver
    XMSManager xms;
};

TEST_F(HmaTest, RequestSetsTheAddressToTheFirstByte) {
    EXPECT_EQ(xms.hmaOwned, 1);
    EXPECT_EQ(XMSManagerProbe::hmaAddress(xms), FarPointer(0xFFFF, 0x0010));
}

TEST_F(HmaTest, TransfersCountFromTheFirstByteOfTheArea) {
    char text[10] = "Excellent";
    char back[10] = {};
    // Element 5 of size 1 starts at 0010h + 5 = 0015h. The last letter has index 8 and so lands at
    // 001Dh.
    FarPointer written = xms.writeHMA(1, 5, 10, platform::farPointerTo(text, 10));
    EXPECT_EQ(written, FarPointer(0xFFFF, 0x0015));
    EXPECT_EQ(hmaByte(0x0015), 'E');
    EXPECT_EQ(hmaByte(0x001D), 't');
    FarPointer destination = platform::farPointerTo(back, 10);
    EXPECT_EQ(xms.readHMA(1, 5, 10, destination), destination);
    EXPECT_STREQ(back, "Excellent");
    EXPECT_EQ(XMSManagerProbe::hmaAddress(xms), FarPointer(0xFFFF, 0x0015));
}

// Each accepted transfer, a read as well as a write, sets the address where
// it starts.
TEST_F(HmaTest, EachTransferSetsTheAddress) {
    static uint8_t bytes[4] = {1, 2, 3, 4};
    FarPointer at = platform::farPointerTo(bytes, sizeof bytes);
    EXPECT_EQ(xms.writeHMA(2, 3, 2, at), FarPointer(0xFFFF, 0x0016));
    // The write put its four bytes at 0016h to 0019h, since 2 x 3 = 6 past 0010h. Index 9 starts
    // this read at 0019h, so it brings back the 4 and then bytes that the write didn't reach.
    EXPECT_EQ(xms.readHMA(1, 9, 4, at), at);
    EXPECT_EQ(XMSManagerProbe::hmaAddress(xms), FarPointer(0xFFFF, 0x0019));
    EXPECT_EQ(bytes[0], 4) << "the last byte written";
    EXPECT_EQ(bytes[1], 0) << "the byte after it";
}

TEST_F(HmaTest, RangesMustFitTheAreasBytes) {
    // 65,520 is 65,536 less the 16 offsets below the area, so each buffer can hold the whole of
    // it.
    static uint8_t source[65520];
    static uint8_t back[65520];
    std::memset(source, 0x5A, sizeof source);
    FarPointer from = platform::farPointerTo(source, sizeof source);
    FarPointer to = platform::farPointerTo(back, sizeof back);
    // `offset` is 0010h plus size x index: for {2, 100, 0} that is 0010h + 00C8h = 00D8h. Refused
    // cases don't use it.
    struct Case {
        uint16_t size, index, count;
        bool accepted;
        uint16_t offset;
    } cases[] = {
        {1, 65519, 1, true, 0xFFFF},     // ends exactly at the last byte
        {1, 65519, 2, false, 0},         // one byte more
        {16, 4096, 0, false, 0},         // offset 65536
        {16, 4094, 1, true, 0xFFF0},     // the last 16-byte element
        {2, 100, 0, true, 0x00D8},       // nothing copied, address returned
        {1, 65520, 0, true, 0x0000},     // nothing, at the area's end: the offset wraps
        {1, 65521, 0, false, 0},         // past the end
        {65535, 2, 1, false, 0},         // products taken exactly in 32 bits
        {1, 0, 65520, true, 0x0010},     // the whole area
        {65520, 0, 1, true, 0x0010},     // the whole area as one element
        {65520, 61441, 4112, false, 0},  // the end is 65,520 bytes past 4 GB: it must not wrap
        {65535, 65535, 65535, false, 0}, // the largest product of all
    };
    // The 16 bytes below the area, which a wrapped range would reach first.
    const uint8_t below = 0xC3;
    for (uint16_t offset = 0; offset < 0x10; ++offset) memory().write(FarPointer(0xFFFF, offset), below);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " " << c.index << " " << c.count);
        // A refused transfer must leave the address where it was.
        FarPointer before = XMSManagerProbe::hmaAddress(xms);
        FarPointer written = xms.writeHMA(c.size, c.index, c.count, from);
        // Cleared between the write and the read, so a 5Ah found in it was brought by this read.
        std::memset(back, 0, sizeof back);
        FarPointer read = xms.readHMA(c.size, c.index, c.count, to);
        if (c.accepted) {
            EXPECT_EQ(written, FarPointer(0xFFFF, c.offset));
            EXPECT_EQ(read, to);
            EXPECT_EQ(XMSManagerProbe::hmaAddress(xms), written);
            // Widened before the multiplication; even 65535 x 65535 = 4,294,836,225 fits in 32
            // bits.
            uint32_t length = static_cast<uint32_t>(c.size) * c.count;
            for (uint32_t i = 0; i < length; ++i) {
                if (back[i] != 0x5A) {
                    ADD_FAILURE() << "byte " << i << " of the read is " << int(back[i]);
                    // One report for each case is enough; a failed read could otherwise add one
                    // for each of up to 65,520 bytes.
                    break;
                }
            }
            // For the whole area the length equals the buffer's size, and back[length] would lie
            // outside it.
            if (length < sizeof back) {
                EXPECT_EQ(back[length], 0) << "the read goes no further";
            }
        } else {
            EXPECT_TRUE(written.isNull());
            EXPECT_TRUE(read.isNull());
            EXPECT_EQ(XMSManagerProbe::hmaAddress(xms), before);
            EXPECT_EQ(back[0], 0);
        }
    }
    EXPECT_EQ(hmaByte(0xFFFF), 0x5A);
    // A range that ran past offset FFFFh would go on at 0000h and overwrite these marks.
    for (uint16_t offset = 0; offset < 0x10; ++offset) EXPECT_EQ(hmaByte(offset), below) << offset;
}

TEST_F(HmaTest, CountZeroCopiesNothing) {
    char text[2] = "Z";
    xms.writeHMA(1, 0, 1, platform::farPointerTo(text, 2));
    char other[2] = "Q";
    // The address of element 0 comes back although nothing is copied.
    EXPECT_EQ(xms.writeHMA(1, 0, 0, platform::farPointerTo(other, 2)), FarPointer(0xFFFF, 0x0010));
    EXPECT_EQ(hmaByte(0x0010), 'Z');
}

TEST_F(HmaTest, ASecondRefusedRequestKeepsOwnership) {
    EXPECT_EQ(xms.requestHMA(), 0);
    // The flag has to survive the refusal: releaseHMA makes no driver call for a manager that
    // doesn't own the HMA, so the area would stay taken.
    EXPECT_EQ(xms.hmaOwned, 1);
}

TEST_F(ManagerTest, HmaNotHeldRefusesTransfersAndGlobalEnable) {
    machineFrom("xms=3072,hma=taken");
    XMSManager xms;
    EXPECT_EQ(xms.requestHMA(), 0);
    EXPECT_EQ(xms.hmaOwned, 0);
    char text[4] = "abc";
    EXPECT_TRUE(xms.writeHMA(1, 0, 4, platform::farPointerTo(text, 4)).isNull());
    EXPECT_EQ(xms.globalEnableA20(), 0);
    EXPECT_EQ(calls(xmsFunction::globalEnableA20), 0u) << "no call without the HMA";
    xms.globalDisableA20();
    EXPECT_EQ(calls(xmsFunction::globalDisableA20), 1u) << "disable asks the driver all the same";
    // The area belongs to someone else here, and a release passed on to the driver could take it
    // from its holder.
    xms.releaseHMA();
    EXPECT_EQ(calls(xmsFunction::releaseHma), 0u);
}

TEST_F(ManagerTest, LocalA20IsCountedByTheDriverAndQueried) {
    machineFrom("xms=3072");
    XMSManager xms;
    EXPECT_EQ(xms.queryA20(), 0);
    EXPECT_EQ(xms.localEnableA20(), 1);
    EXPECT_EQ(xms.localEnableA20(), 1);
    // Two enables less one disable leave a count of 1, so the line stays on until the second
    // disable.
    xms.localDisableA20();
    EXPECT_EQ(xms.queryA20(), 1) << "one local enable still stands";
    xms.localDisableA20();
    EXPECT_EQ(xms.queryA20(), 0);
}

TEST_F(ManagerTest, RefusalsComeBackAsZero) {
    machineFrom("xms=3072");
    XMSManager xms;
    host::refuseXmsFunction(xmsFunction::requestHma, xmsError::hmaInUse);
    EXPECT_EQ(xms.requestHMA(), 0);
    EXPECT_EQ(xms.hmaOwned, 0);
    host::refuseXmsFunction(xmsFunction::localEnableA20, xmsError::a20Error);
    EXPECT_EQ(xms.localEnableA20(), 0);
}

// What a break gives back (XMSManager::giveBackAll, run by the DOS runtime's
// break handler): everything that every live manager holds, as xmstour and
// stashview hold it at their waits, and nothing it does not hold.
TEST_F(ManagerTest, ABreakGivesBackWhatEveryLiveManagerHolds) {
    machineFrom("xms=3072");
    XMSManager tour;
    XMSManager view;
    // A block that no manager holds, and one of a manager that has ended.
    uint16_t other = xmsAlloc(4);
    // Declared outside the inner block, because the handle is needed after its manager has gone.
    uint16_t destroyedManagers;
    {
        XMSManager gone;
        // The manager ends without freeing this block, and the driver keeps it allocated.
        destroyedManagers = gone.allocEMB(4);
    }
    ASSERT_NE(tour.allocEMB(600), 0);
    uint16_t locked = tour.allocEMB(64);
    ASSERT_NE(tour.lockEMB(locked), -1);
    // A second lock on the same block: an XMS driver refuses to free a locked block, so both locks
    // must be undone first.
    ASSERT_NE(tour.lockEMB(locked), -1);
    ASSERT_EQ(tour.requestHMA(), 1);
    ASSERT_EQ(tour.globalEnableA20(), 1);
    ASSERT_EQ(view.localEnableA20(), 1);
    ASSERT_EQ(view.localEnableA20(), 1);
    ASSERT_EQ(view.localEnableA20(), 1);
    // Three enables less one leave two, so a single disable during the break wouldn't be enough.
    view.localDisableA20();
    for (int i = 0; i < 3; ++i) ASSERT_NE(view.allocEMB(4), 0);

    XMSManager::giveBackAll();

    // queryFree gives the largest free block, so 3072 - 8 = 3064 KB also shows that the memory
    // given back is one piece.
    EXPECT_EQ(view.queryFree(), 3072 - 4 - 4) << "all but the blocks of no live manager";
    EXPECT_NE(driver().blockBytes(other), nullptr);
    EXPECT_NE(driver().blockBytes(destroyedManagers), nullptr);
    EXPECT_EQ(tour.hmaOwned, 0);
    // Both remaining enables of `view` must be taken back for this zero.
    EXPECT_EQ(driver().localA20Count(), 0u);
    EXPECT_FALSE(driver().a20Line());
    EXPECT_EQ(tour.requestHMA(), 1) << "the HMA is free again";
    // The manager must forget the handle as well, or it could later act on a block that the driver
    // has since given to another.
    EXPECT_EQ(tour.findEMB(locked), nullptr);
}

}
