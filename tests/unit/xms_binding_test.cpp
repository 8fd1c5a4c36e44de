/*
 * Checks the program-side XMS calls against a scripted driver, so that only the register traffic
 * is judged. A multiplex handler says whether a driver is there and hands over its entry point;
 * the calls made after that go to this entry, where a far-call handler logs the registers and puts
 * back a prepared answer. The tests look at what was loaded before the call and at how AX, BX and
 * DX turn into the return value. Detection has to succeed before the fixture's tests can make
 * their calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "TestHooks.h"
#include "XMSDriver.h"
#include "XMSMove.h"

namespace {

// A scripted driver: records the registers of each far call and answers with
// the registers the test chose.
class BindingTest : public ::testing::Test {
protected:
    // Detection runs before the far-call handler is set, because it stores the entry 1234:5678
    // that the later calls must use. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        host::resetMachine();
        host::setMultiplexHandler([](Registers& r) {
            if (r.ax == xmsMultiplex::installationCheck) r.setAl(xmsMultiplex::installed);
            else if (r.ax == xmsMultiplex::controlFunction) {
                r.es = 0x1234;
                r.bx = 0x5678;
            }
        });
        ASSERT_EQ(xmsDetect(), 1);
        // The registers are logged before the answer overwrites AX, BX and DX, so `seen` holds
        // what the caller loaded.
        host::setFarCallHandler([this](Registers& r) {
            seen.push_back(r);
            r.ax = answer.ax;
            r.bx = answer.bx;
            r.dx = answer.dx;
        });
    }
    void TearDown() override { host::resetMachine(); }

    std::vector<Registers> seen;
    Registers answer;
};

TEST(BindingDetect, OnlyTheFullInstallationAnswerCountsAsADriver) {
    // Both halves of AX count: 4480h has the right AL but a changed AH, and 4300h is the question
    // come back unanswered.
    struct Case {
        uint16_t answer;
        int found;
    } cases[] = {{0x4380, 1}, {0x4480, 0}, {0x0080, 0}, {0x4300, 0}, {0x43FF, 0}};
    for (const Case& c : cases) {
        host::resetMachine();
        // A recognisable old entry, so that a failed detection can be shown to leave it alone.
        xmsEntry = FarPointer(0x0AAA, 0x0BBB);
        int secondCalls = 0;
        host::setMultiplexHandler([&](Registers& r) {
            if (r.ax == xmsMultiplex::installationCheck) r.ax = c.answer;
            else if (r.ax == xmsMultiplex::controlFunction) {
                ++secondCalls;
                r.es = 0xC000;
                r.bx = 0x0010;
            }
        });
        EXPECT_EQ(xmsDetect(), c.found) << std::hex << c.answer;
        EXPECT_EQ(xmsEntry, c.found ? FarPointer(0xC000, 0x0010) : FarPointer(0x0AAA, 0x0BBB));
        // The entry point is asked for once after a good answer and not at all after a bad one.
        EXPECT_EQ(secondCalls, c.found);
    }
    host::resetMachine();
}

TEST_F(BindingTest, EachOperationLoadsItsFunctionAndArguments) {
    struct Case {
        const char* name;
        std::function<uint32_t()> call;
        uint8_t function;
        uint16_t dx, bx;
        // Cleared where the function takes no argument in that register, since its content is then
        // of no interest.
        bool checkDx, checkBx;
    } cases[] = {
        {"requestHMA", [] { return xmsRequestHMA(); }, xmsFunction::requestHma, 0xFFFF, 0, true, false},
        {"releaseHMA", [] { return xmsReleaseHMA(); }, xmsFunction::releaseHma, 0, 0, false, false},
        {"globalEnable", [] { return xmsGlobalEnableA20(); }, xmsFunction::globalEnableA20, 0, 0, false, false},
        {"globalDisable", [] { return xmsGlobalDisableA20(); }, xmsFunction::globalDisableA20, 0, 0, false, false},
        {"localEnable", [] { return xmsLocalEnableA20(); }, xmsFunction::localEnableA20, 0, 0, false, false},
        {"localDisable", [] { return xmsLocalDisableA20(); }, xmsFunction::localDisableA20, 0, 0, false, false},
        {"queryA20", [] { return xmsQueryA20(); }, xmsFunction::queryA20, 0, 0, false, false},
        {"queryFree", [] { return xmsQueryFree(1); }, xmsFunction::queryFree, 0, 0, false, false},
        {"alloc", [] { return xmsAlloc(0x0123); }, xmsFunction::allocate, 0x0123, 0, true, false},
        {"free", [] { return xmsFree(0x0042); }, xmsFunction::release, 0x0042, 0, true, false},
        {"lock", [] { return xmsLock(0x0043); }, xmsFunction::lock, 0x0043, 0, true, false},
        {"unlock", [] { return xmsUnlock(0x0044); }, xmsFunction::unlock, 0x0044, 0, true, false},
        {"realloc", [] { return xmsRealloc(0x0045, 0x0678); }, xmsFunction::reallocate, 0x0045, 0x0678, true, true},
    };
    for (const Case& c : cases) {
        seen.clear();
        answer = Registers();
        answer.ax = 1;
        c.call();
        // Stops here on a wrong count, because seen[0] below needs an element.
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0].ah(), c.function) << c.name;
        if (c.checkDx) {
            EXPECT_EQ(seen[0].dx, c.dx) << c.name;
        }
        if (c.checkBx) {
            EXPECT_EQ(seen[0].bx, c.bx) << c.name;
        }
        EXPECT_EQ(host::lastFarCallEntry(), FarPointer(0x1234, 0x5678)) << c.name;
    }
}

TEST_F(BindingTest, PlainResultsAreAxAsTheDriverLeftIt) {
    // 8001h would show a result cut down to its low byte or to a truth value.
    for (uint16_t ax : {0x0000, 0x0001, 0x8001}) {
        answer.ax = ax;
        answer.dx = 0x5555;
        EXPECT_EQ(xmsRequestHMA(), ax);
        EXPECT_EQ(xmsQueryA20(), ax);
        EXPECT_EQ(xmsFree(3), ax);
        EXPECT_EQ(xmsRealloc(3, 4), ax);
    }
}

TEST_F(BindingTest, QueryFreeHandsBackOneFigureBySelector) {
    answer.ax = 40000;
    answer.dx = 65535;
    struct Case {
        uint16_t selector;
        uint16_t figure;
    } cases[] = {{1, 40000}, {2, 65535}, {0, 65535}, {0x0101, 40000}, {0x0100, 65535}};
    // The selector's low byte decides: 0101h acts as 1 and gives AX, 0100h acts as 0 and gives DX.
    for (const Case& c : cases) {
        EXPECT_EQ(xmsQueryFree(c.selector), c.figure) << c.selector;
    }
    EXPECT_EQ(seen.size(), 5u) << "one driver call each time";
}

TEST_F(BindingTest, AllocGivesTheHandleOnlyOnSuccess) {
    struct Case {
        // The failing rows leave a plausible handle in DX, which must not get through as a result.
        uint16_t ax, dx, handle;
    } cases[] = {{0x0001, 0x0007, 7}, {0x0001, 0x8000, 0x8000}, {0x0000, 0x0007, 0}, {0x0000, 0xFFFF, 0}};
    for (const Case& c : cases) {
        answer.ax = c.ax;
        answer.dx = c.dx;
        EXPECT_EQ(xmsAlloc(4), c.handle) << c.ax << " " << c.dx;
    }
}

TEST_F(BindingTest, LockGivesTheLinearAddressOrAllOnes) {
    struct Case {
        uint16_t ax, dx, bx;
        uint32_t address;
    } cases[] = {{1, 0x0011, 0x0000, 0x00110000u}, {1, 0xFFFF, 0xFFFE, 0xFFFFFFFEu}, {0, 0x0011, 0x0000, 0xFFFFFFFFu}};
    // DX is the high half: 0011h and 0000h make 00110000h. FFFFFFFEh is one below the failure
    // value and still counts as an address.
    for (const Case& c : cases) {
        answer.ax = c.ax;
        answer.dx = c.dx;
        answer.bx = c.bx;
        EXPECT_EQ(xmsLock(9), c.address);
    }
}

TEST_F(BindingTest, MoveHandsTheRecordOverAsDsSi) {
    XMSMove record;
    record.Length = 0x00010002;
    record.SourceHandle = 0;
    record.SourceOffset = FarPointer(0xB800, 0x0004).packed();
    record.DestHandle = 5;
    record.DestOffset = 70000;
    uint8_t driverSaw[16] = {};
    // Replaces the fixture's handler and copies the record during the call, from linear address DS
    // * 16 + SI.
    host::setFarCallHandler([&](Registers& r) {
        EXPECT_EQ(r.ah(), xmsFunction::move);
        EXPECT_TRUE(host::readLinear(static_cast<uint32_t>(r.ds) * 16 + r.si, driverSaw, 16));
        r.ax = 1;
    });
    EXPECT_EQ(xmsMove(&record), 1);
    EXPECT_EQ(std::memcmp(driverSaw, &record, 16), 0);
}

}
