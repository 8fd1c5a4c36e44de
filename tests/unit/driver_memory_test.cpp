// A driver memory that the host cannot reserve stops the program before it
// starts, as a bad setting does: one line naming the setting, status 125.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "ChildProcess.h"
#include "Machine.h"
#include "MachineFrom.h"

namespace {

TEST(DriverMemory, ThatCannotBeReservedIsRefusedWithItsReason) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer's shadow memory alone is past any limit of the address space";
#endif
    child::Result r = child::runFunction({}, []() -> int {
        // 1 GB of address space: what is mapped already, and not 4 GB more.
        struct rlimit limit = {1024ul * 1024 * 1024, 1024ul * 1024 * 1024};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(99);
        machineFrom("xms=4194303");
        _exit(0);
    }, "", 30);
    ASSERT_TRUE(r.ended.exited) << r.ended.status();
    EXPECT_EQ(r.ended.code, host::Machine::badSettingStatus);
    EXPECT_EQ(r.err, "XMSKIT_PC: xms=4194303: the host cannot reserve that much memory: Cannot allocate memory\n");
}

}
