// records over emulated PCs of every size and driver, in this process so that
// the driver can be changed and looked at afterwards. The texts are the DOS
// cases' own (expected/).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <xmskit/Program.h>
#include <xmskit/Settings.h>
#include <xmskit/TestHooks.h>
#include <xmskit/XMSManager.h>

namespace {

std::string expected(const std::string& name) {
    if (name.empty()) return "";
    std::ifstream in(std::string(EXPECTED_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) ADD_FAILURE() << "no " << name;
    return text.str();
}

host::Settings machine(const std::string& text) {
    host::Settings settings;
    std::string error;
    if (!host::Settings::parse(text, settings, error)) ADD_FAILURE() << error;
    host::resetMachine(settings);
    return settings;
}

std::vector<char*> argvOf(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return argv;
}

// A driver that reads only the low 16 bits of 89h's and 8Fh's sizes and
// says it granted the whole, as DOSBox 0.74's does.
void grantTheLow16Bits() {
    host::setFarCallHandler([](Registers& r) {
        if (r.ah() == 0x89) r.setEdx(r.edx() & 0xFFFF);
        if (r.ah() == 0x8F) r.setEbx(r.ebx() & 0xFFFF);
        host::callXmsDriver(r);
    });
}

struct Case {
    const char* name;
    const char* pc;
    const char* count;
    const char* keys;
    const char* out;  // a file of expected/, or "" for nothing
    const char* err;  // the same
    int status;
    std::function<void()> driver = [] {};
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Records : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override { host::setFarCallHandler(nullptr); }
};

TEST_P(Records, SaysWhatItKeptAndWhyNot) {
    const Case& c = GetParam();
    host::Settings settings = machine(c.pc);
    c.driver();
    ASSERT_TRUE(host::setStandardInput(c.keys));
    std::vector<std::string> arguments = {"records", c.count};
    std::vector<char*> argv = argvOf(arguments);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = programMain(2, argv.data());
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, expected(c.out));
    EXPECT_EQ(err, expected(c.err));
    EXPECT_EQ(status, c.status);

    host::setFarCallHandler(nullptr);
    if (!settings.xmsInstalled) return;
    XMSManager after;
    EXPECT_EQ(after.queryFree(), static_cast<int32_t>(std::min<uint32_t>(settings.xmsKB, 0xFFFF)))
        << "every block given back";
    if (after.has32BitFunctions()) {
        int32_t total = 0;
        after.queryAnyFree(&total);
        EXPECT_EQ(total, static_cast<int32_t>(settings.xmsKB));
    }
}

const char* const tableKeys = "199999\r1\b7\r250000\r\r";

INSTANTIATE_TEST_SUITE_P(
    All, Records,
    ::testing::Values(
        Case{"TablePast64MBAt128MB", "memory=128", "200000", tableKeys, "table.txt", "", 0},
        Case{"TablePast64MBAt4GB", "xms=4194303", "200000", tableKeys, "table.txt", "", 0},
        Case{"TableTooLargeAt16MB", "memory=16", "200000", "", "", "too-large.err", 1},
        Case{"AVersionTwoDriverServesThrough16Bits", "version=2.0,memory=64", "100000", "99999\r\r", "fallback.txt",
             "fallback.err", 0},
        Case{"AShortGrantIsCaught", "memory=128", "200000", "", "", "short-grant.err", 1, grantTheLow16Bits},
        Case{"NoDriver", "xms=none", "10", "", "", "no-driver.err", 1},
        Case{"BadCount", "", "ten", "", "", "usage.err", 2}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// On the host a break is SIGINT, which ends the process at its key wait.
TEST(RecordsBreak, CtrlCAtAKeyWaitEndsTheProcess) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Whatever the test runner's own disposition of SIGINT.
        signal(SIGINT, SIG_DFL);
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        machine("memory=16");
        std::vector<std::string> arguments = {"records", "1000"};
        std::vector<char*> argv = argvOf(arguments);
        _exit(programMain(2, argv.data()));
    }
    close(in[0]);
    close(out[1]);
    // The keys up to the Ctrl-C; the pipe stays open, so the next key wait
    // waits until the signal comes.
    ASSERT_EQ(write(in[1], "5\r", 2), 2);
    std::string want = expected("ctrl-c.txt");
    std::string got;
    char buffer[256];
    ssize_t n;
    // A program that says less than that waits for keys all the same: the
    // poll's limit only keeps such a fault from hanging the test.
    pollfd ready{out[0], POLLIN, 0};
    while (got.size() < want.size() && poll(&ready, 1, 20000) == 1 && (n = read(out[0], buffer, sizeof buffer)) > 0) {
        got.append(buffer, n);
    }
    EXPECT_EQ(got, want);
    kill(child, SIGINT);
    // A child that lived on would read the end of its keys and end itself.
    close(in[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    close(out[0]);
}

}
