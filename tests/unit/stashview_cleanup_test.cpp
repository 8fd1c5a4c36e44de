#include <gtest/gtest.h>

#include <string>

#include "Settings.h"
#include "TableTexts.h"
#include "TestHooks.h"
#include "XMSManager.h"

// The program itself, run in this process so that the driver can be looked
// at after it has returned. Only its paths that end before the first key
// wait are run here.
#include "../../demos/stashview.cpp"

namespace {

struct CleanupCase {
    const char* name;
    const char* pc;
    int status;
    std::string out;  // in the texts of the table of cases
    unsigned long blocksFreed;
};

class StashviewCleanup : public ::testing::TestWithParam<CleanupCase> {};

// What a failed run leaves at the driver: every block it got is given back,
// so the machine has all its extended memory afterwards.
TEST_P(StashviewCleanup, LeavesNoBlockAllocated) {
    const CleanupCase& c = GetParam();
    host::Settings settings;
    std::string error;
    ASSERT_TRUE(host::Settings::parse(c.pc, settings, error)) << error;
    host::resetMachine(settings);

    testing::internal::CaptureStdout();
    int status = programMain(0, nullptr);
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, tableText("host-pipe", c.out));
    EXPECT_EQ(host::xmsCalls(xmsFunction::release), c.blocksFreed);
    XMSManager after;
    EXPECT_EQ(after.queryFree(), static_cast<int32_t>(settings.xmsKB));
}

INSTANTIATE_TEST_SUITE_P(
    AllocationFails, StashviewCleanup,
    ::testing::Values(CleanupCase{"SecondAllocation", "handles=1,xms=16", 1, "{stuffing 0}{allocation-failed}", 1},
                      CleanupCase{"ThirdAllocation", "handles=2,xms=16", 1,
                                  "{stuffing 0}{stuffing 1}{allocation-failed}", 2}),
    [](const ::testing::TestParamInfo<CleanupCase>& info) { return std::string(info.param.name); });

}
