// A driver memory that the host cannot reserve stops the program before it
// starts, as a bad setting does: one line naming the setting, status 125.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "Machine.h"
#include "MachineFrom.h"

namespace {

TEST(DriverMemory, ThatCannotBeReservedIsRefusedWithItsReason) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer's shadow memory alone is past any limit of the address space";
#endif
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(err[0]);
        dup2(err[1], 2);
        // 1 GB of address space: what is mapped already, and not 4 GB more.
        struct rlimit limit = {1024ul * 1024 * 1024, 1024ul * 1024 * 1024};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(99);
        machineFrom("xms=4194303");
        _exit(0);
    }
    close(err[1]);
    std::string message;
    char chunk[256];
    for (ssize_t n; (n = read(err[0], chunk, sizeof chunk)) > 0;) message.append(chunk, static_cast<size_t>(n));
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), host::Machine::badSettingStatus);
    EXPECT_EQ(message, "XMSKIT_PC: xms=4194303: the host cannot reserve that much memory: Cannot allocate memory\n");
}

}
