#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Interrupts.h"
#include "Machine.h"
#include "MachineFrom.h"
#include "TestFiles.h"
#include "TestHooks.h"
#include "XMSCodes.h"
#include "faults/XmsFault.h"
#include "memory/EmulatedXmsDriver.h"

// What stands between a program's far call and the driver: counts, then
// refusals, then the faults of fault=. Each fault's own effect is seen by
// xmscheck (tests/programs/xmscheck_test.cpp).

namespace {

Registers call(uint8_t function, uint16_t dx = 0, uint16_t bx = 0) {
    Registers regs;
    regs.setAh(function);
    regs.dx = dx;
    regs.bx = bx;
    platform::callFar(host::XmsDriver::entryPoint, regs);
    return regs;
}

class XmsControl : public ::testing::Test {
protected:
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
    ASSERT_EQ(call(xmsFunction::lock, handle).ax, 1);
    ASSERT_EQ(call(xmsFunction::lock, handle).ax, 1);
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
    Registers refused = call(xmsFunction::requestHma, 0xFFFF);
    EXPECT_EQ(refused.ax, 0);
    EXPECT_EQ(refused.bl(), xmsError::hmaMissing);
    EXPECT_EQ(call(xmsFunction::requestHma, 0xFFFF).ax, 1) << "the HMA still free, the fault's first grant";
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
    setenv("XMSKIT_XMS_HOLE", "4", 1);
    machineFrom("xms=64");
    unsetenv("XMSKIT_XMS_HOLE");
    EXPECT_EQ(call(xmsFunction::queryFree).dx, 63) << "the hole is made, 1 KB held below it";
    EXPECT_EQ(host::xmsCallsTotal(), 1u);
}

std::string repositoryFile(const char* name) {
    std::filesystem::path root = std::filesystem::path(XMSKIT_READER_FIXTURE).parent_path().parent_path().parent_path();
    bool exists = false;
    std::string text = testfiles::readFile((root / name).string(), &exists);
    EXPECT_TRUE(exists) << name;
    return text;
}

// The names in backquotes after the first cell of a table's row.
std::vector<std::string> quotedNames(const std::string& row) {
    std::vector<std::string> names;
    size_t at = row.find('`', row.find(" | "));
    while (at != std::string::npos) {
        size_t end = row.find('`', at + 1);
        names.push_back(row.substr(at + 1, end - at - 1));
        at = row.find('`', end + 1);
    }
    return names;
}

std::vector<std::string> faultNames() {
    std::vector<std::string> names;
    for (const host::XmsFault& fault : host::xmsFaults()) names.push_back(fault.name);
    return names;
}

// The README's table of settings names every fault, in the table's order.
TEST(XmsFaultTable, TheReadmeNamesEveryFault) {
    std::vector<std::string> rows;
    for (const std::string& line : testfiles::lines(repositoryFile("README.md"))) {
        if (line.compare(0, 11, "| `fault` |") == 0) rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), 1u);
    std::vector<std::string> names = quotedNames(rows[0]);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "NAME[/NAME...]");
    names.erase(names.begin());
    EXPECT_EQ(names, faultNames()) << rows[0];
}

// The manual's list of faults gives each fault's own line, in the table's
// order, and nothing else.
TEST(XmsFaultTable, TheManualListsEachFaultWithItsLine) {
    std::string manual = repositoryFile("docs/library.md");
    size_t list = manual.find("The faults of `fault=`:\n\n");
    ASSERT_NE(list, std::string::npos);
    std::vector<std::string> items;
    for (const std::string& line : testfiles::lines(manual.substr(manual.find("\n\n", list) + 2))) {
        if (line.empty()) break;
        items.push_back(line);
    }
    std::vector<std::string> expected;
    for (const host::XmsFault& fault : host::xmsFaults()) {
        EXPECT_EQ(std::string(fault.doc).find('\n'), std::string::npos) << fault.name;
        expected.push_back(std::string("- `") + fault.name + "`: " + fault.doc);
    }
    EXPECT_EQ(items, expected);
}

}
