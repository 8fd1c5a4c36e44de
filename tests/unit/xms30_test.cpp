// The XMS 3.0 functions beyond the ones the programs use (00h, 0Eh, 88h,
// 89h, 8Eh, 8Fh), the manager's error codes and the XMSHandle accessors.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "FarMemory.h"
#include "HandleFixture.h"
#include "Interrupts.h"
#include "Machine.h"
#include "MachineFrom.h"
#include "TestHooks.h"
#include "XMSHandle.h"
#include "XMSManager.h"
#include "memory/EmulatedXmsDriver.h"

namespace {

using host::XmsDriver;

// In KB this is 2^22 - 1, the largest count whose size in bytes still fits 32 bits: 4194303 * 1024
// is 4294966272, and one KB more would be exactly 2^32.
constexpr uint32_t fourGB = 4194303;

// Calls the driver at its far entry point without going through XMSManager, and hands back the
// registers as the driver left them. EDX carries the size or the handle and EBX the new size of a
// reallocation; the 16-bit functions take theirs from the low halves, DX and BX.
Registers driverCall(uint8_t function, uint32_t edx = 0, uint32_t ebx = 0) {
    Registers regs;
    regs.setAh(function);
    regs.setEdx(edx);
    regs.setEbx(ebx);
    platform::callFar(XmsDriver::entryPoint, regs);
    return regs;
}

// --- the emulated driver ----------------------------------------------------

TEST(Driver32, AFourGigabyteMachineTellsItsTrueFiguresThrough88h) {
    machineFrom("xms=4194303");
    Registers small = driverCall(xmsFunction::queryFree);
    // 08h answers in 16 bits, so both the largest block and the total stop at 0xFFFF here; 88h
    // below gives the figures unclipped.
    EXPECT_EQ(small.ax, 0xFFFF);
    EXPECT_EQ(small.dx, 0xFFFF);

    Registers wide = driverCall(xmsFunction::queryAnyFree);
    EXPECT_EQ(wide.eax(), fourGB);
    EXPECT_EQ(wide.edx(), fourGB);
    // The end would be 0x110000 + 4194303 * 1024 - 1, which is 4296080383 and more than ECX can
    // hold, so the answer stays at its highest value.
    EXPECT_EQ(wide.ecx(), 0xFFFFFFFFu) << "past 4 GB the top address stands for the end";
    EXPECT_EQ(wide.bl(), 0);

    // 70000 is above 65535, so the size has to travel in the whole of EDX; cut to 16 bits it would
    // be 4464.
    Registers alloc = driverCall(xmsFunction::allocateAny, 70000);
    ASSERT_EQ(alloc.ax, 1);
    uint16_t handle = alloc.dx;
    Registers info = driverCall(xmsFunction::handleInfoAny, handle);
    EXPECT_EQ(info.ax, 1);
    EXPECT_EQ(info.edx(), 70000u);
    EXPECT_EQ(info.bh(), 0);
    // The setting names no handle count, so this fixes the default too: 32 handles, one of them
    // taken by the block above.
    EXPECT_EQ(info.cx, 31);
    EXPECT_EQ(driverCall(xmsFunction::handleInfo, handle).dx, 0xFFFF) << "0Eh's 16 bits cannot tell 70,000 KB";

    ASSERT_EQ(driverCall(xmsFunction::reallocateAny, handle, 100000).ax, 1);
    EXPECT_EQ(driverCall(xmsFunction::handleInfoAny, handle).edx(), 100000u);
    // EDX is the total and EAX the largest block. They agree while the free memory is one piece,
    // and the release has to join the returned block to the rest for EAX to reach the full figure
    // again.
    EXPECT_EQ(driverCall(xmsFunction::queryAnyFree).edx(), fourGB - 100000);
    EXPECT_EQ(driverCall(xmsFunction::queryAnyFree).eax(), fourGB - 100000);
    EXPECT_EQ(driverCall(xmsFunction::release, handle).ax, 1);
    EXPECT_EQ(driverCall(xmsFunction::queryAnyFree).eax(), fourGB);
}

TEST(Driver32, HighestAddressIsTheLastByteOfExtendedMemory) {
    machineFrom("xms=1024");
    // Extended memory for blocks starts at 0x110000, above the first megabyte and the 64 KB of the
    // HMA. With 1024 KB it ends before 0x210000, so the last byte is 0x20FFFF.
    EXPECT_EQ(driverCall(xmsFunction::queryAnyFree).ecx(), 0x110000u + 1024u * 1024u - 1u);
}

// One refused driver call. The call runs on the machine that pc describes and may first allocate
// or lock to reach the state it needs; the registers it returns must be those of the refused call
// itself.
struct Refusal32 {
    const char* name;
    const char* pc;
    std::function<Registers()> call;
    uint8_t code;
    // Set for the 88h cases, where the whole of EAX must be 0. For the other functions the result
    // is AX, and the upper half of EAX is not looked at.
    bool figures = false;
};

// GoogleTest finds this overload by the type of its argument and prints the case by name. Without
// it the parameter would appear as a dump of its bytes.
void PrintTo(const Refusal32& r, std::ostream* os) { *os << r.name; }

class Driver32Refusals : public ::testing::TestWithParam<Refusal32> {};

TEST_P(Driver32Refusals, RefuseWithTheirCode) {
    // The machine has to be set up before the call is made, since the lambdas allocate, lock and
    // query on whatever machine is current.
    machineFrom(GetParam().pc);
    Registers r = GetParam().call();
    // 88h answers its figures in EAX: a refusal gives none.
    EXPECT_EQ(r.eax() & (GetParam().figures ? 0xFFFFFFFFu : 0xFFFFu), 0u);
    EXPECT_EQ(r.bl(), GetParam().code);
}

// The sizes sit just past the limits: fourGB + 1 asks for one KB more than the machine has, and 65
// KB is one more than the 64 KB of the reallocation case. That case counts the block's own 4 KB as
// available, so 64 would be the largest size with a chance.
INSTANTIATE_TEST_SUITE_P(
    All, Driver32Refusals,
    ::testing::Values(
        Refusal32{"QueryWithAllMemoryTaken", "xms=64",
                  [] {
                      driverCall(xmsFunction::allocateAny, 64);
                      return driverCall(xmsFunction::queryAnyFree);
                  },
                  xmsError::noMemory, true},
        Refusal32{"AllocationPastTheFreeMemory", "xms=4194303",
                  [] { return driverCall(xmsFunction::allocateAny, fourGB + 1); }, xmsError::noMemory},
        Refusal32{"AllocationWithoutHandles", "handles=0", [] { return driverCall(xmsFunction::allocateAny, 1); },
                  xmsError::noHandles},
        Refusal32{"InformationOfAnInvalidHandle", "xms=64", [] { return driverCall(xmsFunction::handleInfoAny, 7); },
                  xmsError::badHandle},
        Refusal32{"ReallocationOfAnInvalidHandle", "xms=64",
                  [] { return driverCall(xmsFunction::reallocateAny, 7, 2); }, xmsError::badHandle},
        Refusal32{"ReallocationOfALockedBlock", "xms=64",
                  [] {
                      // 60 KB are still free and 8 would fit, so the lock is the one reason left
                      // for the refusal.
                      uint16_t h = driverCall(xmsFunction::allocateAny, 4).dx;
                      driverCall(xmsFunction::lock, h);
                      return driverCall(xmsFunction::reallocateAny, h, 8);
                  },
                  xmsError::locked},
        Refusal32{"ReallocationPastTheFreeMemory", "xms=64",
                  [] { return driverCall(xmsFunction::reallocateAny, driverCall(xmsFunction::allocateAny, 4).dx, 65); },
                  xmsError::noMemory},
        // A 2.0 driver knows none of the 32-bit functions.
        Refusal32{"QueryOfAVersionTwoDriver", "version=2.0", [] { return driverCall(xmsFunction::queryAnyFree); },
                  xmsError::notImplemented, true},
        Refusal32{"AllocationOfAVersionTwoDriver", "version=2.0",
                  [] { return driverCall(xmsFunction::allocateAny, 4); }, xmsError::notImplemented},
        Refusal32{"InformationOfAVersionTwoDriver", "version=2.0",
                  [] { return driverCall(xmsFunction::handleInfoAny, driverCall(xmsFunction::allocate, 4).dx); },
                  xmsError::notImplemented},
        Refusal32{"ReallocationOfAVersionTwoDriver", "version=2.0",
                  [] { return driverCall(xmsFunction::reallocateAny, driverCall(xmsFunction::allocate, 4).dx, 8); },
                  xmsError::notImplemented}),
    [](const ::testing::TestParamInfo<Refusal32>& info) { return std::string(info.param.name); });

TEST(DriverSettings, VersionTwoAnswersAsA20DriverDoes) {
    machineFrom("version=2.0,hma=none");
    Registers version = driverCall(xmsFunction::getVersion);
    // The version comes back in AX, and DX tells whether an HMA exists; hma=none makes that 0
    // whatever the version is.
    EXPECT_EQ(version.ax, xmsVersion::v2);
    EXPECT_EQ(version.dx, 0) << "no HMA";
    uint16_t handle = driverCall(xmsFunction::allocate, 64).dx;
    ASSERT_NE(handle, 0) << "the 2.0 functions serve as before";
    Registers info = driverCall(xmsFunction::handleInfo, handle);
    EXPECT_EQ(info.ax, 1);
    EXPECT_EQ(info.dx, 64);
    EXPECT_EQ(driverCall(xmsFunction::reallocate, handle, 128).ax, 1);
    EXPECT_EQ(driverCall(xmsFunction::release, handle).ax, 1);
}

// memory=MB: the free figures of DOSBox and DOSBox-X with EMS off.
TEST(DriverSettings, MemoryGivesTheFiguresOfDOSBox) {
    // Each figure is the memory in KB less 1088, the first megabyte and the 64 KB HMA: 16 * 1024 -
    // 1088 = 15296, and 128 * 1024 - 1088 = 129984.
    const std::pair<const char*, uint32_t> machines[] = {
        {"memory=16", 15296}, {"memory=2", 960}, {"memory=64", 64448}, {"memory=128", 129984}};
    for (const auto& m : machines) {
        machineFrom(m.first);
        Registers small = driverCall(xmsFunction::queryFree);
        // 08h clips what does not fit 16 bits: memory=128 has 129984 KB and shows 65535, while the
        // 64448 KB of memory=64 still come through unchanged.
        EXPECT_EQ(small.ax, std::min<uint32_t>(m.second, 0xFFFF)) << m.first;
        EXPECT_EQ(small.dx, std::min<uint32_t>(m.second, 0xFFFF)) << m.first;
        EXPECT_EQ(driverCall(xmsFunction::queryAnyFree).edx(), m.second) << m.first;
    }
}

TEST(DriverFaults, NamesAreCheckedAndCombine) {
    host::Settings s;
    std::string error;
    ASSERT_TRUE(host::Settings::parse("fault=locks/overlap/locks", s, error)) << error;
    EXPECT_EQ(s.faults, (std::vector<std::string>{"overlap", "locks"})) << "once each, in the table's order";
    // One unknown name refuses the whole value, even though locks is a known one, and the message
    // quotes the value as written and lists the names that are accepted.
    EXPECT_FALSE(host::Settings::parse("fault=locks/nothing", s, error));
    EXPECT_NE(error.find("bad value \"locks/nothing\" for fault (NAME[/NAME...] of version, hma, "), std::string::npos)
        << error;
    // An empty list and an empty name after a trailing slash are both bad values; a key that does
    // not exist is refused as well.
    EXPECT_FALSE(host::Settings::parse("fault=", s, error));
    EXPECT_FALSE(host::Settings::parse("fault=locks/", s, error));
    EXPECT_FALSE(host::Settings::parse("depart=locks", s, error));
}

TEST(DriverFaults, WithoutTheSettingTheDriverFollowsXms30) {
    // The 256th lock is the plainest fault: refused here, granted there.
    for (const char* pc : {"xms=64", "xms=64,fault=locks"}) {
        machineFrom(pc);
        uint16_t h = driverCall(xmsFunction::allocate, 1).dx;
        // Each of the 255 locks must succeed, or the next call would not be the 256th. The count
        // is 8 bits wide, so 255 is the highest it can hold.
        for (int i = 0; i < 255; ++i) ASSERT_EQ(driverCall(xmsFunction::lock, h).ax, 1);
        Registers last = driverCall(xmsFunction::lock, h);
        EXPECT_EQ(last.ax, std::string(pc) == "xms=64" ? 0 : 1) << pc;
    }
}

// --- the manager -------------------------------------------------------------

class Manager30 : public ::testing::Test {
protected:
    // Refusals and the far call handler belong to the process and not to a test. They are cleared
    // here, where a test that left early through an ASSERT also passes, so that the next test
    // meets the plain driver.
    void TearDown() override {
        host::clearXmsRefusals();
        host::setFarCallHandler(nullptr);
    }
};

// The version fields are static and hold 0 until someone asks. queryVersion fills them with one
// 00h call, and has32BitFunctions then answers from them, which is why the call count stays at 1.
TEST_F(Manager30, VersionIsAskedOnlyWhenWanted) {
    machineFrom("xms=1024");
    XMSManager xms;
    EXPECT_EQ(host::xmsCalls(xmsFunction::getVersion), 0u) << "construction makes the calls it always made";
    EXPECT_EQ(XMSManager::driverVersion, 0);
    ASSERT_EQ(xms.queryVersion(), 1);
    EXPECT_EQ(XMSManager::driverVersion, xmsVersion::v3);
    EXPECT_EQ(XMSManager::driverRevision, XmsDriver::revision);
    EXPECT_EQ(XMSManager::hmaExists, 1);
    EXPECT_EQ(xms.has32BitFunctions(), 1);
    EXPECT_EQ(host::xmsCalls(xmsFunction::getVersion), 1u);

    machineFrom("xms=1024,hma=none");
    XMSManager again;
    EXPECT_EQ(XMSManager::driverVersion, 0) << "a new construction forgets the old driver";
    // Here nobody called queryVersion first, so has32BitFunctions has to ask the driver itself;
    // the HMA field checked next is filled by that same call.
    EXPECT_EQ(again.has32BitFunctions(), 1);
    EXPECT_EQ(XMSManager::hmaExists, 0);
}

TEST_F(Manager30, AVersionTwoDriverGetsNo32BitCall) {
    machineFrom("xms=1024");
    XMSManager xms;
    // Allocated before the handler is in place, so this call is not in the recorded list.
    uint16_t handle = xms.allocEMB(4);
    std::vector<uint8_t> asked;
    // The handler stands in front of a 3.0 driver, notes each function number and changes the
    // answer to 00h alone. A 32-bit call made by mistake would therefore succeed and show up in
    // the list, not fail quietly.
    host::setFarCallHandler([&](Registers& r) {
        asked.push_back(r.ah());
        if (r.ah() == xmsFunction::getVersion) {
            r.ax = xmsVersion::v2;
            r.bx = 0x0201;
            r.dx = 1;
        } else {
            host::Machine::instance().xms().control(r);
        }
    });
    EXPECT_EQ(xms.has32BitFunctions(), 0);
    EXPECT_EQ(xms.queryAnyFree(), -1);
    EXPECT_EQ(XMSManager::lastError, xmsError::notImplemented);
    // Put back to 0 so that the next check proves allocAnyEMB set the code itself and did not just
    // leave the one from the query.
    XMSManager::lastError = 0;
    EXPECT_EQ(xms.allocAnyEMB(4), 0);
    EXPECT_EQ(XMSManager::lastError, xmsError::notImplemented);
    EXPECT_EQ(xms.reallocAnyEMB(handle, 8), 0);
    XMSBlockInfo info;
    EXPECT_EQ(xms.infoAnyEMB(handle, &info), 0);
    // Compared before infoEMB runs, because 0Eh does reach the driver and would add an entry.
    EXPECT_EQ(asked, std::vector<uint8_t>{xmsFunction::getVersion}) << "the version once, then nothing";
    // 0Eh is a 2.0 function.
    EXPECT_EQ(xms.infoEMB(handle, &info), 1);
    EXPECT_EQ(info.kb, 4u);
    // The handler refers to the local list of calls, so it has to be gone before the list is;
    // TearDown would come too late, after the locals of the test are destroyed.
    host::setFarCallHandler(nullptr);
    xms.freeEMB(handle);
}

// A program's fallback: on a 2.0 driver the 32-bit operations refuse at
// once with 80h, and the 16-bit ones serve.
TEST_F(Manager30, OnAVersionTwoMachineThe16BitOperationsServe) {
    machineFrom("version=2.0,xms=4096");
    XMSManager xms;
    EXPECT_EQ(xms.has32BitFunctions(), 0);
    EXPECT_EQ(XMSManager::driverVersion, xmsVersion::v2);
    // The 7s are marks. The static field must keep its 7 because no answer was stored, while the
    // caller's total is overwritten with -1 to show that there is no figure.
    XMSManager::largestFreeKB = 7;
    int32_t total = 7;
    EXPECT_EQ(xms.queryAnyFree(&total), -1);
    EXPECT_EQ(total, -1);
    EXPECT_EQ(XMSManager::largestFreeKB, 7) << "nothing stored";
    EXPECT_EQ(xms.allocAnyEMB(100), 0);
    EXPECT_EQ(XMSManager::lastError, xmsError::notImplemented);
    EXPECT_EQ(host::xmsCalls(xmsFunction::queryAnyFree) + host::xmsCalls(xmsFunction::allocateAny) +
                  host::xmsCalls(xmsFunction::handleInfoAny) + host::xmsCalls(xmsFunction::reallocateAny),
              0u);

    EXPECT_EQ(xms.queryFree(), 4096);
    uint16_t handle = xms.allocEMB(100);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(xms.getEMB(handle)->sizeInBytes(), 100 * 1024);
    // The refusal leaves the block alone: the same handle is then grown to 200 KB through the
    // 16-bit function, and infoEMB reports that size.
    EXPECT_EQ(xms.reallocAnyEMB(handle, 200), 0);
    EXPECT_EQ(XMSManager::lastError, xmsError::notImplemented);
    EXPECT_EQ(xms.reallocEMB(handle, 200), 1);
    XMSBlockInfo info;
    EXPECT_EQ(xms.infoAnyEMB(handle, &info), 0);
    ASSERT_EQ(xms.infoEMB(handle, &info), 1);
    EXPECT_EQ(info.kb, 200u);
    xms.freeEMB(handle);
}

TEST_F(Manager30, TheTotalComesBesideTheLargestBlock) {
    machineFrom("memory=128");
    XMSManager xms;
    // The two blocks lie one after the other from the bottom. Freeing the lower leaves a hole of
    // 1000 KB below the other, so the largest free piece is 129984 - 2000 = 127984 KB and the
    // total is 1000 more.
    uint16_t low = xms.allocAnyEMB(1000);
    uint16_t high = xms.allocAnyEMB(1000);
    xms.freeEMB(low);
    int32_t total = 0;
    EXPECT_EQ(xms.queryAnyFree(&total), 129984 - 2000);
    EXPECT_EQ(total, 129984 - 1000);
    EXPECT_EQ(XMSManager::totalFreeKB, total);
    EXPECT_EQ(xms.queryAnyFree(nullptr), 129984 - 2000);
    xms.freeEMB(high);
}

// A driver of 3.0 that reads only the low 16 bits of the size of 89h and
// 8Fh, as DOSBox 0.74's does, and says it granted the whole.
void grantTheLow16Bits() {
    // 89h takes its size in EDX, but 8Fh has the handle in DX and the size in EBX, so a different
    // register is cut for each. 65600 becomes 64, while sizes up to 65535 pass unchanged. The
    // handler stays until TearDown removes it.
    host::setFarCallHandler([](Registers& r) {
        if (r.ah() == xmsFunction::allocateAny) r.setEdx(r.edx() & 0xFFFF);
        if (r.ah() == xmsFunction::reallocateAny) r.setEbx(r.ebx() & 0xFFFF);
        host::callXmsDriver(r);
    });
}

TEST_F(Manager30, AShortAllocationIsFreedAndRefusedWithItsReason) {
    machineFrom("memory=128");
    XMSManager xms;
    // Counted after the manager is built, so a difference at the end can come from the refused
    // allocation alone.
    size_t heap = host::heapLiveBlocks();
    grantTheLow16Bits();
    // The driver reports success but gives 64 KB. The manager asks 8Eh for the real size, finds
    // less than 65600, releases the block and returns 0, so the caller has nothing to free.
    EXPECT_EQ(xms.allocAnyEMB(65600), 0);
    // Read before queryAnyFree below, since a successful call sets the code back to 0.
    EXPECT_EQ(XMSManager::lastError, XMSManager::shortGrant);
    EXPECT_STREQ(XMSManager::errorName(XMSManager::lastError), "The driver granted a smaller block than was asked");
    EXPECT_EQ(host::xmsCalls(xmsFunction::handleInfoAny), 1u) << "the block's size asked";
    EXPECT_EQ(host::xmsCalls(xmsFunction::release), 1u) << "the short block given back";
    EXPECT_EQ(host::heapLiveBlocks(), heap) << "nothing registered";
    EXPECT_EQ(xms.queryAnyFree(), 129984);

    // A size within 16 bits is granted whole.
    uint16_t handle = xms.allocAnyEMB(65535);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(XMSManager::lastError, 0);
    EXPECT_EQ(xms.getEMB(handle)->sizeInBytes(), 65535 * 1024);
    xms.freeEMB(handle);
}

TEST_F(Manager30, AShortReallocationIsRefusedWithItsReasonAndTheBlockStays) {
    machineFrom("memory=128");
    XMSManager xms;
    uint16_t handle = xms.allocAnyEMB(1000);
    ASSERT_NE(handle, 0);
    grantTheLow16Bits();
    // Unlike a short allocation, this one cannot be undone by freeing: the driver has already cut
    // the block from 1000 KB to 64. The handle stays registered, and the caller can still resize
    // or free it.
    EXPECT_EQ(xms.reallocAnyEMB(handle, 65600), 0);
    EXPECT_EQ(XMSManager::lastError, XMSManager::shortGrant);
    EXPECT_NE(xms.getEMB(handle), nullptr) << "still the program's to free";
    XMSBlockInfo info;
    ASSERT_EQ(xms.infoAnyEMB(handle, &info), 1);
    EXPECT_EQ(info.kb, 64u);
    EXPECT_EQ(xms.reallocAnyEMB(handle, 2000), 1);
    EXPECT_EQ(XMSManager::lastError, 0);
    xms.freeEMB(handle);
}

TEST_F(Manager30, AGrantWhoseSizeCannotBeToldIsFreedWith8EhsCode) {
    machineFrom("memory=128");
    XMSManager xms;
    // The allocation itself succeeds and the size query after it fails. With the size unknown the
    // block is given back, and the code of 8Eh has to outlast the successful release that follows
    // it.
    host::refuseXmsFunction(xmsFunction::handleInfoAny, xmsError::generalError, 1);
    EXPECT_EQ(xms.allocAnyEMB(100), 0);
    EXPECT_EQ(XMSManager::lastError, xmsError::generalError);
    EXPECT_EQ(host::xmsCalls(xmsFunction::release), 1u);
    EXPECT_EQ(xms.queryAnyFree(), 129984);
}

// A driver may round a block up (DOSBox's take 4 KB steps): the block holds
// what was asked, and its object has the size asked.
TEST_F(Manager30, ALargerGrantIsRegisteredAtTheSizeAsked) {
    machineFrom("memory=128");
    XMSManager xms;
    host::setFarCallHandler([](Registers& r) {
        // Rounds up to a multiple of 4: 65601 + 3 is 65604, and clearing the low two bits leaves
        // 65604. The driver's block is then 3 KB larger than the size the object is expected to
        // report.
        if (r.ah() == xmsFunction::allocateAny) r.setEdx((r.edx() + 3) & ~3u);
        host::callXmsDriver(r);
    });
    uint16_t handle = xms.allocAnyEMB(65601);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(xms.getEMB(handle)->sizeInBytes(), 65601 * 1024);
    xms.freeEMB(handle);
}

TEST_F(Manager30, The32BitOperationsServeAFourGigabyteMachine) {
    machineFrom("xms=4194303");
    XMSManager xms;
    EXPECT_EQ(XMSManager::largestFreeKB, 65535) << "construction keeps to 08h";
    // The 32-bit figures are kept in signed 32-bit fields; 4194303 fits easily because they count
    // KB and not bytes.
    EXPECT_EQ(xms.queryAnyFree(), static_cast<int32_t>(fourGB));
    EXPECT_EQ(XMSManager::totalFreeKB, static_cast<int32_t>(fourGB));
    EXPECT_EQ(XMSManager::lastError, 0);

    uint16_t handle = xms.allocAnyEMB(70000);
    ASSERT_NE(handle, 0);
    XMSHandle* block = xms.getEMB(handle);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->sizeInBytes(), 70000 * 1024);
    XMSBlockInfo info;
    ASSERT_EQ(xms.infoAnyEMB(handle, &info), 1);
    EXPECT_EQ(info.kb, 70000u);
    EXPECT_EQ(info.lockCount, 0);
    EXPECT_EQ(info.freeHandles, 31);
    // 2000000 KB are 2048000000 bytes, still below the 2147483647 that a signed 32-bit size in
    // bytes can reach. The free memory left is 4194303 - 2000000 = 2194303 KB.
    ASSERT_EQ(xms.reallocAnyEMB(handle, 2000000), 1);
    ASSERT_EQ(xms.infoAnyEMB(handle, &info), 1);
    EXPECT_EQ(info.kb, 2000000u);
    EXPECT_EQ(xms.queryAnyFree(), static_cast<int32_t>(fourGB - 2000000));

    // Taken before the oversized requests, so the comparison after them shows that the refusal
    // came from the manager and no 89h call was made.
    unsigned long allocations = host::xmsCalls(xmsFunction::allocateAny);
    EXPECT_EQ(xms.allocAnyEMB(XMSManager::largestBlockKB + 1), 0);
    EXPECT_EQ(XMSManager::lastError, xmsError::noMemory);
    EXPECT_EQ(xms.reallocAnyEMB(handle, XMSManager::largestBlockKB + 1), 0);
    EXPECT_EQ(host::xmsCalls(xmsFunction::allocateAny), allocations)
        << "a size its XMSHandle cannot hold is refused here";
    // The one call is the growth to 2000000 KB above; the oversized reallocation added none.
    EXPECT_EQ(host::xmsCalls(xmsFunction::reallocateAny), 1u);
    xms.freeEMB(handle);
}

TEST_F(Manager30, InfoTellsLocksAndHandles) {
    machineFrom("xms=1024,handles=5");
    XMSManager xms;
    uint16_t handle = xms.allocEMB(12);
    // lockEMB gives an address on success and -1 on failure, so the result is compared with -1 and
    // not with 0.
    ASSERT_NE(xms.lockEMB(handle), -1);
    ASSERT_NE(xms.lockEMB(handle), -1);
    XMSBlockInfo info;
    ASSERT_EQ(xms.infoEMB(handle, &info), 1);
    EXPECT_EQ(info.kb, 12u);
    EXPECT_EQ(info.lockCount, 2);
    EXPECT_EQ(info.freeHandles, 4);
    EXPECT_EQ(xms.infoEMB(0x55, &info), 0);
    EXPECT_EQ(XMSManager::lastError, xmsError::badHandle);
    // One unlock for each lock: with a lock left the driver would refuse the free as a locked
    // block.
    xms.unlockEMB(handle);
    xms.unlockEMB(handle);
    xms.freeEMB(handle);
}

// One refusal of each kind: the code it leaves, whether it reached the
// driver, and the name of that code.
struct ErrorCase {
    const char* name;
    const char* pc;
    // Has to return 0 when the operation was refused. Operations with no result of their own
    // return a plain 0, and a different failure value, such as the -1 of lockEMB, is turned into
    // 0.
    std::function<int(XMSManager&)> refused;  // returns the operation's result
    uint8_t code;
    const char* codeName;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Takes the clean-up from Manager30 and adds the parameter through WithParamInterface.
// TestWithParam would bring a second Test base class with it.
class ManagerErrors : public Manager30, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ManagerErrors, KeepTheCodeOfTheLastRefusal) {
    const ErrorCase& c = GetParam();
    machineFrom(c.pc);
    XMSManager xms;
    // A mark that is none of the expected codes, so a refusal that forgot to store its code would
    // be seen.
    XMSManager::lastError = 0x55;
    EXPECT_EQ(c.refused(xms), 0) << "the result is the failure value";
    EXPECT_EQ(XMSManager::lastError, c.code);
    EXPECT_STREQ(XMSManager::errorName(XMSManager::lastError), c.codeName);
    // Skipped for the machine without a driver, where no query can succeed. The code and its name
    // are checked above first, since this query overwrites the code.
    if (XMSManager::present != 0) {
        // Any success puts it back to 0.
        EXPECT_GE(xms.queryFree(), 0);
        EXPECT_EQ(XMSManager::lastError, 0) << "after a query with memory free";
    }
}

// Shortens the block-to-block copy for the cases below. The destination comes before the source,
// each a handle followed by a byte offset.
int move(XMSManager& xms, uint16_t dest, uint32_t destOffset, uint16_t source, uint32_t sourceOffset,
         int32_t length) {
    return xms.copyEMBToEMB(dest, destOffset, source, sourceOffset, length);
}

INSTANTIATE_TEST_SUITE_P(
    All, ManagerErrors,
    ::testing::Values(
        ErrorCase{"NoDriver", "xms=none", [](XMSManager& x) { return x.allocEMB(1); }, xmsError::notImplemented,
                  "The function is not implemented"},
        ErrorCase{"OutOfMemory", "xms=64", [](XMSManager& x) { return x.allocEMB(65); }, xmsError::noMemory,
                  "All extended memory is allocated"},
        ErrorCase{"OutOfHandles", "xms=64,handles=1",
                  [](XMSManager& x) {
                      // Takes the single handle; 63 KB remain free, so the second allocation fails
                      // for want of a handle and not of memory.
                      x.allocEMB(1);
                      return x.allocEMB(1);
                  },
                  xmsError::noHandles, "All available extended memory handles are in use"},
        ErrorCase{"FreeOfAnInvalidHandle", "xms=64",
                  [](XMSManager& x) {
                      x.freeEMB(9);
                      return 0;
                  },
                  xmsError::badHandle, "The handle is invalid"},
        ErrorCase{"FreeOfALockedBlock", "xms=64",
                  [](XMSManager& x) {
                      uint16_t h = x.allocEMB(1);
                      x.lockEMB(h);
                      x.freeEMB(h);
                      return 0;
                  },
                  xmsError::locked, "The block is locked"},
        ErrorCase{"UnlockOfAnUnlockedBlock", "xms=64", [](XMSManager& x) { return x.unlockEMB(x.allocEMB(1)); },
                  xmsError::notLocked, "The block is not locked"},
        ErrorCase{"LockCountOverflow", "xms=64",
                  [](XMSManager& x) {
                      uint16_t h = x.allocEMB(1);
                      // Fills the lock count to 255. The next lock is the one under test, and
                      // anything but -1 from it becomes 1 and fails the case.
                      for (int i = 0; i < 255; ++i) x.lockEMB(h);
                      return x.lockEMB(h) == -1 ? 0 : 1;
                  },
                  xmsError::lockOverflow, "The block's lock count overflowed"},
        ErrorCase{"ReallocationOfALockedBlock", "xms=64",
                  [](XMSManager& x) {
                      uint16_t h = x.allocEMB(1);
                      x.lockEMB(h);
                      return x.reallocEMB(h, 2);
                  },
                  xmsError::locked, "The block is locked"},
        ErrorCase{"ReallocationOfAnUnregisteredHandle", "xms=64", [](XMSManager& x) { return x.reallocEMB(3, 2); },
                  xmsError::badHandle, "The handle is invalid"},
        ErrorCase{"MoveFromPastTheEnd", "xms=64",
                  [](XMSManager& x) {
                      uint16_t h = x.allocEMB(1);
                      // The block has 1024 bytes, at offsets 0 to 1023, so a source offset of 1024
                      // is the first one outside it.
                      return move(x, h, 0, h, 1024, 2);
                  },
                  xmsError::badSourceOffset, "The SourceOffset is invalid"},
        ErrorCase{"MoveToPastTheEnd", "xms=64",
                  [](XMSManager& x) {
                      uint16_t h = x.allocEMB(1);
                      // Offset 1023 is inside the block, but the second of the two bytes would
                      // fall at 1024. The source range from 0 fits, which leaves the destination
                      // to blame.
                      return move(x, h, 1023, h, 0, 2);
                  },
                  xmsError::badDestOffset, "The DestOffset is invalid"},
        ErrorCase{"MoveLongerThanTheBlock", "xms=64",
                  [](XMSManager& x) {
                      uint16_t h = x.allocEMB(1);
                      // Both offsets are 0 and valid, so the 1026 bytes are reported as a bad
                      // length and not as a bad offset.
                      return move(x, h, 0, h, 0, 1026);
                  },
                  xmsError::badLength, "The Length is invalid"},
        ErrorCase{"MoveOfOddLength", "xms=64",
                  [](XMSManager& x) {
                      uint16_t h = x.allocEMB(1);
                      unsigned long before = host::xmsCalls(xmsFunction::move);
                      int result = move(x, h, 0, h, 2, 3);
                      // Adds the number of move calls that reached the driver. The sum is 0 only
                      // if the copy was refused and the manager found the odd length by itself.
                      return result + static_cast<int>(host::xmsCalls(xmsFunction::move) - before);
                  },
                  xmsError::badLength, "The Length is invalid"},
        ErrorCase{"MoveToAnUnregisteredHandle", "xms=64",
                  [](XMSManager& x) {
                      char bytes[2] = {};
                      // Handle 4 was not allocated. For a copy the code tells which side is wrong,
                      // so this is not the general code for an invalid handle; the next case is
                      // the same for the source.
                      return x.copyToEMB(4, 0, platform::farPointerTo(bytes, 2), 2);
                  },
                  xmsError::badDestHandle, "The DestHandle is invalid"},
        ErrorCase{"MoveFromAnUnregisteredHandle", "xms=64",
                  [](XMSManager& x) {
                      char bytes[2] = {};
                      return x.copyFromEMB(platform::farPointerTo(bytes, 2), 4, 0, 2);
                  },
                  xmsError::badSourceHandle, "The SourceHandle is invalid"},
        ErrorCase{"HmaTaken", "xms=64,hma=taken", [](XMSManager& x) { return x.requestHMA(); }, xmsError::hmaInUse,
                  "The HMA is already in use"},
        ErrorCase{"NoHma", "xms=64,hma=none", [](XMSManager& x) { return x.requestHMA(); }, xmsError::hmaMissing,
                  "The HMA does not exist"},
        ErrorCase{"ReleaseOfAnHmaNotHeld", "xms=64",
                  [](XMSManager& x) {
                      x.releaseHMA();
                      return 0;
                  },
                  xmsError::hmaNotAllocated, "The HMA is not allocated"},
        ErrorCase{"LocalDisableWithTheCountLeft", "xms=64",
                  [](XMSManager& x) {
                      // Local enables are counted. Two enables and one disable leave a count of 1,
                      // so the line stays on and the driver says so with an error code.
                      x.localEnableA20();
                      x.localEnableA20();
                      x.localDisableA20();
                      return 0;
                  },
                  xmsError::a20StillEnabled, "The A20 line is still enabled"},
        ErrorCase{"GlobalDisableWhileLocallyEnabled", "xms=64",
                  [](XMSManager& x) {
                      x.requestHMA();
                      x.globalEnableA20();
                      // The local enable is what keeps the line on: the global disable finds its
                      // count at 1 and reports A20 as still enabled.
                      x.localEnableA20();
                      x.globalDisableA20();
                      return 0;
                  },
                  xmsError::a20StillEnabled, "The A20 line is still enabled"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST_F(Manager30, A20OffIsAnAnswerNotARefusal) {
    machineFrom("xms=64");
    XMSManager xms;
    XMSManager::lastError = 0x55;
    // A 0 from queryA20 can mean that the line is off or that the driver failed. lastError
    // separates the two: it is 0 after the first and holds the driver's code after the second.
    EXPECT_EQ(xms.queryA20(), 0);
    EXPECT_EQ(XMSManager::lastError, 0);
    host::refuseXmsFunction(xmsFunction::queryA20, xmsError::a20Error);
    EXPECT_EQ(xms.queryA20(), 0);
    EXPECT_EQ(XMSManager::lastError, xmsError::a20Error);
}

TEST_F(Manager30, EveryCodeHasItsOwnName) {
    const uint8_t codes[] = {0x00, 0x80, 0x81, 0x82, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94, 0xA0, 0xA1,
                             0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD};
    std::vector<std::string> names;
    // Stored as strings so that the loop compares the texts and not the pointers. The 25 codes
    // make 300 pairs, each compared once.
    for (uint8_t code : codes) names.push_back(XMSManager::errorName(code));
    for (size_t i = 0; i < names.size(); ++i) {
        for (size_t j = i + 1; j < names.size(); ++j) EXPECT_NE(names[i], names[j]) << i << " " << j;
    }
    EXPECT_STREQ(XMSManager::errorName(0x83), "The error code is not one of XMS 3.0");
}

// --- XMSHandle --------------------------------------------------------------

class HandleAccess : public HandleTest {};

TEST_F(HandleAccess, SizeAndPositionAreSeenFromOutside) {
    XMSHandle& h = block(4);
    // A const view of the same object, so the accessors must be callable on a const handle and
    // must show changes made through the other reference.
    const XMSHandle& seen = h;
    EXPECT_EQ(seen.sizeInBytes(), 4096);
    EXPECT_EQ(seen.currentPosition(), 0);
    ASSERT_EQ(h.seek(4000), 1);
    EXPECT_EQ(seen.currentPosition(), 4000);
    // The position wraps at the end of the block: 4000 + 100 = 4100, less the size of 4096, is 4.
    h.advance(100);
    EXPECT_EQ(seen.currentPosition(), 4);
    ASSERT_EQ(h.resize(8), 1);
    EXPECT_EQ(seen.sizeInBytes(), 8192);
    // The driver's block shrinks to 2 KB here without the object being told. Its size changed with
    // resize above, so code that relies on sizeInBytes should resize through the object.
    xms->reallocEMB(h.handle, 2);
    EXPECT_EQ(seen.sizeInBytes(), 8192) << "reallocEMB leaves the object's size";
}

TEST_F(HandleAccess, AZeroFromFlushWindowCanBeToldApart) {
    uint16_t handle = xms->allocEMB(4);
    XMSHandle& h = *xms->getEMB(handle);
    EXPECT_EQ(h.windowInUse(), 1);
    EXPECT_EQ(h.windowLoaded(), 0) << "a new window holds nothing";
    // flushWindow returns 0 both when there is nothing to write and when the driver refuses the
    // move. windowLoaded tells them apart: 0 before the load, still 1 after a refusal.
    EXPECT_EQ(h.flushWindow(), 0);

    ASSERT_EQ(h.loadWindow(), 1);
    EXPECT_EQ(h.windowLoaded(), 1);
    refuseMoves(1);
    EXPECT_EQ(h.flushWindow(), 0);
    // A refused flush must keep the window loaded, or its data would be lost; the second flush
    // writes the same window once moves are allowed again.
    EXPECT_EQ(h.windowLoaded(), 1) << "so this 0 is a refusal";
    EXPECT_EQ(XMSManager::lastError, xmsError::badLength);
    EXPECT_EQ(h.flushWindow(), 1);
    EXPECT_EQ(XMSManager::lastError, 0);

    h.setBuffering(0);
    EXPECT_EQ(h.windowInUse(), 0);
    EXPECT_EQ(h.windowLoaded(), 0);
    h.setBuffering(1);
    EXPECT_EQ(h.windowInUse(), 1);
    // Buffering is still switched on at this point, so a size of 0 alone is enough to leave the
    // handle without a window.
    ASSERT_EQ(h.setBufferSize(0), 1);
    EXPECT_EQ(h.windowInUse(), 0) << "no window at all";
}

// Which typed transfers compile: exactly char, int16_t and int32_t.
template <typename T, typename = void>
struct CanPut : std::false_type {};
// Chosen when the call to put compiles; otherwise the substitution fails quietly and the false
// version above stands. The type of the call must also be void to match the default argument, so
// giving put a result would make each type count as refused.
template <typename T>
struct CanPut<T, decltype(std::declval<XMSHandle&>().put(std::declval<const T&>()))> : std::true_type {};
template <typename T, typename = void>
struct CanGet : std::false_type {};
// Uses a non-const T&, as a caller's variable would be passed, so a conversion through a temporary
// cannot make the call valid. As with put, get has to return void.
template <typename T>
struct CanGet<T, decltype(std::declval<XMSHandle&>().get(std::declval<T&>()))> : std::true_type {};

template <typename T>
constexpr bool typed() {
    return CanPut<T>::value && CanGet<T>::value;
}
// Not the opposite of typed: a type that only one of put and get accepts satisfies neither, and so
// fails whichever of the two is asserted for it.
template <typename T>
constexpr bool refused() {
    return !CanPut<T>::value && !CanGet<T>::value;
}

static_assert(typed<char>() && typed<int16_t>() && typed<int32_t>(), "the three types are served");
// signed char is listed because it is a type of its own, distinct from both char and unsigned
// char, although it has the same width.
static_assert(refused<uint16_t>() && refused<uint32_t>() && refused<uint8_t>() && refused<signed char>(),
              "unsigned and other character types would be stored in a width they do not have");
static_assert(refused<long>() && refused<long long>() && refused<bool>() && refused<double>(),
              "no other arithmetic type is converted");
static_assert(refused<const char*>() && refused<XMSHandle*>(), "nor pointers");

TEST_F(HandleAccess, TypedTransfersKeepTheirWidths) {
    XMSHandle& h = block(1, 64);
    h.put('a');
    // The casts choose the overload: a bare 0x0102 is an int and would be stored in four bytes.
    // The widths 1 + 2 + 4 give the position 7 checked below.
    h.put(int16_t(0x0102));
    h.put(int32_t(0x03040506));
    EXPECT_EQ(h.currentPosition(), 7);
    // The values may still be in the window; the flush brings them to the block, which is what
    // blockBytes reads.
    ASSERT_EQ(h.flushWindow(), 1);
    // Low byte first, as on the PC, with no padding between the values. The eighth byte must still
    // be the block's earlier pattern, which shows that nothing was written past the seventh.
    const uint8_t expected[] = {'a', 0x02, 0x01, 0x06, 0x05, 0x04, 0x03, pattern(7)};
    EXPECT_EQ(std::vector<uint8_t>(blockBytes(h), blockBytes(h) + 8), std::vector<uint8_t>(expected, expected + 8));
}

}
