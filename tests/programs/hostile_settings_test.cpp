// Settings that name the wrong thing, and programs started without their
// standard streams: nothing may be harmed, nothing may hang.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ProgramRun.h"
#include "TableTexts.h"
#include "TestFiles.h"

namespace {

using testfiles::readFile;

// A block device of this machine, or "" where /dev shows none.
std::string someBlockDevice() {
    DIR* dev = opendir("/dev");
    if (dev == nullptr) return "";
    std::string found;
    while (struct dirent* entry = readdir(dev)) {
        std::string path = std::string("/dev/") + entry->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
            found = path;
            break;
        }
    }
    closedir(dev);
    return found;
}

class HostileSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path.empty());
        dir_ = folder_.path;
        file_ = dir_ + "/file";
        fifo_ = dir_ + "/fifo";
        std::ofstream(file_, std::ios::binary) << "12345678";
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    }
    void TearDown() override { ASSERT_TRUE(testfiles::removeTree(dir_)); }

    static ProgramRun run(const char* program, const std::string& pc, const std::string& input = "") {
        ProgramRun r;
        r.program = program;
        r.pc = pc;
        r.input = input;
        // A program that hangs in an open is stopped here and fails.
        r.timeoutSeconds = 10;
        return r;
    }

    testfiles::TempDir folder_{"xmskit-hostile"};
    std::string dir_, file_, fifo_;
};

TEST_F(HostileSettings, RefusedBeforeTheProgramStartsWithOneLineAndStatus125) {
    struct Case {
        const char* program;
        std::string pc;
        std::string line;
    };
    std::vector<Case> cases = {
        {"portscan", "lpt1=" + file_, "lpt1: \"" + file_ + "\" is not a parallel port (an ordinary file)"},
        {"prncheck", "lpt2=" + dir_, "lpt2: \"" + dir_ + "\" is not a parallel port (a directory)"},
        {"portscan", "lpt1=" + fifo_, "lpt1: \"" + fifo_ + "\" is not a parallel port (a FIFO)"},
        {"prncheck", "lpt1=/dev/null",
         "lpt1: \"/dev/null\" is not a parallel port (a character device without an lp status: "
         "Inappropriate ioctl for device)"},
        {"portscan", "lpt2=" + dir_ + "/lp9", "lpt2: \"" + dir_ + "/lp9\" is not a parallel port (No such file or directory)"},
        {"prncheck", "lpt1=status:90,prn=" + fifo_,
         "prn: \"" + fifo_ + "\" cannot be opened for appending (a FIFO without a reader)"},
        {"stashview", "screen=" + fifo_, "screen: \"" + fifo_ + "\" cannot be opened for appending (a FIFO without a reader)"},
        {"prncheck", "lpt1=status:90,prn=" + dir_ + "/missing/prn",
         "prn: \"" + dir_ + "/missing/prn\" cannot be opened for appending (No such file or directory)"},
        {"xmstour", "prn=" + dir_, "prn: \"" + dir_ + "\" cannot be opened for appending (Is a directory)"},
        {"prncheck", "lpt1=status:90,prn=/dev/xmskit-no-such-printer",
         "prn: \"/dev/xmskit-no-such-printer\" cannot be opened for appending (No such file or directory)"},
        {"stashview", "screen=/dev/xmskit-no-such-screen",
         "screen: \"/dev/xmskit-no-such-screen\" cannot be opened for appending (No such file or directory)"},
        {"stashview", "screen=" + dir_, "screen: \"" + dir_ + "\" cannot be opened for appending (Is a directory)"},
        {"xmstour", "screen=" + dir_ + "/missing/screen",
         "screen: \"" + dir_ + "/missing/screen\" cannot be opened for appending (No such file or directory)"},
    };
    // The same file under /dev by any other spelling: repeated slashes, "."
    // and "..", a link to /dev. xmstour neither prints nor waits for a key,
    // so that even a check that let these pass would make nothing there.
    ASSERT_EQ(symlink("/dev", (dir_ + "/devlink").c_str()), 0);
    for (const std::string& spelling : {std::string("//dev/"), std::string("/./dev/"), std::string("/dev/../dev//"),
                                        dir_ + "/devlink/", dir_ + "/devlink/./"}) {
        for (const char* key : {"prn", "screen"}) {
            std::string path = spelling + "xmskit-no-such-" + key;
            cases.push_back({"xmstour", std::string(key) + "=" + path,
                             std::string(key) + ": \"" + path + "\" cannot be opened for appending (No such file or directory)"});
        }
    }
    std::string block = someBlockDevice();
    if (!block.empty()) {
        cases.push_back({"portscan", "lpt1=" + block, "lpt1: \"" + block + "\" is not a parallel port (a block device)"});
    }

    // The file and the FIFO are not even opened: no event on either.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, file_.c_str(), IN_ALL_EVENTS), 0);
    ASSERT_GE(inotify_add_watch(watch, fifo_.c_str(), IN_ALL_EVENTS), 0);

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.pc);
        ProgramResult result = runProgram(run(c.program, c.pc, "\n\n\n\n\n"));
        EXPECT_EQ(result.status, 125);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "XMSKIT_PC: " + c.line + "\n");
    }

    char events[4096];
    EXPECT_LE(read(watch, events, sizeof events), 0) << "the file or the FIFO was opened";
    close(watch);
    EXPECT_EQ(readFile(file_), "12345678");
    // Nothing was made where a file was missing, nor under /dev.
    EXPECT_NE(access((dir_ + "/missing").c_str(), F_OK), 0);
    EXPECT_NE(access("/dev/xmskit-no-such-printer", F_OK), 0);
    EXPECT_NE(access("/dev/xmskit-no-such-screen", F_OK), 0);
    EXPECT_NE(access("/dev/xmskit-no-such-prn", F_OK), 0);
}

TEST_F(HostileSettings, AFifoWithAReaderTakesTheSnapshotsWithoutWaiting) {
    int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // Four snapshots fit the FIFO: the test reads them once the program ends.
    ProgramResult result = runProgram(run("stashview", "screen=" + fifo_, "abcx 1 2\n"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    std::string snapshots;
    char buffer[4096];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) snapshots.append(buffer, static_cast<size_t>(n));
    close(reader);
    EXPECT_EQ(snapshots.find("key wait 1\n"), 0u);
    EXPECT_NE(snapshots.find("key wait 4\n"), std::string::npos);
}

TEST_F(HostileSettings, APrinterStreamThatCannotBeWrittenIsNamedWithTheReason) {
    struct Case {
        std::string pc;
        std::string reason;
    };
    std::vector<Case> cases = {{"lpt1=status:90,prn=/dev/full", "/dev/full: No space left on device"}};
    // The default printer stream, where this machine has no printer there.
    if (access("/dev/lp0", F_OK) != 0) cases.push_back({"lpt1=status:90", "/dev/lp0: No such file or directory"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pc);
        ProgramResult result = runProgram(run("prncheck", c.pc));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, tableText("host-pipe", "{unwritable-test-line}") + c.reason + "\n");
    }
}

// The fault names the printer stream's path as the settings gave it, but a
// control byte in it (here an escape sequence and a line feed) is shown as
// \xHH: it must neither act on the terminal nor break the one line.
TEST_F(HostileSettings, APrinterStreamFaultShowsControlBytesOfThePathEscaped) {
    std::string link = dir_ + "/full\x1b[2J\nx";
    ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
    ProgramResult result = runProgram(run("prncheck", "lpt1=status:90,prn=" + link));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, tableText("host-pipe", "{unwritable-test-line}") + dir_ +
                              "/full\\x1B[2J\\x0Ax: No space left on device\n");
}

// --- Programs started with standard streams closed ------------------------

double now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::string linkOf(const std::string& path) {
    char target[256];
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n < 0 ? "" : std::string(target, static_cast<size_t>(n));
}

child::Setup programSpec(const char* program, const std::string& pc) {
    child::Setup setup;
    setup.path = programPath(program);
    setup.argv = {program};
    setup.env = {"XMSKIT_PC=" + pc};
    return setup;
}

// Starts a program with the given descriptors moved ({to, from}) and then
// the closed ones closed, the others as the test has them open; returns its
// pid.
pid_t startWithClosed(const char* program, const std::string& pc, const std::vector<int>& closed,
                      const std::vector<std::pair<int, int>>& moves) {
    child::Setup setup = programSpec(program, pc);
    for (const auto& m : moves) {
        if (std::find(closed.begin(), closed.end(), m.second) == closed.end()) setup.fds.push_back({m.second, m.first});
    }
    for (int fd : closed) setup.fds.push_back({fd, -1});
    return child::start(setup);
}

// The exit status, -1 when killed or hung.
int waitFor(pid_t pid, double seconds) {
    child::Ended ended = child::wait(pid, seconds);
    return ended.exited ? ended.code : -1;
}

TEST_F(HostileSettings, ClosedOutputAndErrorAreNullWhileTheProgramRuns) {
    // prncheck waits for a key while the printer is off line: while it waits,
    // its descriptors 1 and 2 are /dev/null, not closed and not a file.
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    pid_t pid = startWithClosed("prncheck", "lpt1=status:18,prn=" + file_, {1, 2, keys[0], keys[1]}, {{keys[0], 0}});
    ASSERT_GT(pid, 0);
    close(keys[0]);
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    bool seen = false;
    for (double until = now() + 5; !seen && now() < until; usleep(2000)) {
        seen = linkOf(fds + "1") == "/dev/null" && linkOf(fds + "2") == "/dev/null";
    }
    EXPECT_TRUE(seen) << "1: " << linkOf(fds + "1") << ", 2: " << linkOf(fds + "2");
    close(keys[1]);  // no more keys: the program ends
    EXPECT_EQ(waitFor(pid, 10), 1);
    EXPECT_EQ(readFile(file_), "12345678");
}

TEST_F(HostileSettings, ProgramsRunWithEveryStandardStreamClosed) {
    const std::string prn = dir_ + "/prn";
    struct Case {
        const char* program;
        std::string pc;
        std::vector<int> closed;
        int status;
    };
    const Case cases[] = {
        {"prncheck", "lpt1=status:90,prn=" + prn, {0, 1, 2}, 0},
        {"prncheck", "lpt1=status:18,prn=" + prn, {0}, 1},  // no keys: /dev/null is empty
        {"xmstour", "prn=" + prn, {0, 1, 2}, 0},
        {"portscan", "lpt1=status:90", {0, 1, 2}, 0},
    };
    const std::string testLine = tableText("host-pipe", "{test-line}");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.pc);
        unlink(prn.c_str());
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(null, 0);
        pid_t pid = startWithClosed(c.program, c.pc, c.closed, {{null, 1}, {null, 2}});
        close(null);
        EXPECT_EQ(waitFor(pid, 10), c.status);
        // The test line, and nothing of the program's reports, in the file.
        EXPECT_EQ(readFile(prn), c.status == 0 && c.program == std::string("prncheck") ? testLine : "");
    }
}

// --- Standard streams that lose what is written ----------------------------

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct LossyRun {
    int status;       // exit status, -1 when killed or hung
    std::string err;  // standard error, when the test reads it
};

// Runs program with args, its standard input /dev/null, its standard output
// and error the given descriptors (-1 for stderr: a pipe the test reads);
// with ignorePipe the program starts with SIGPIPE ignored, as some parents
// start their children.
LossyRun runLossy(const char* program, const std::vector<std::string>& args, const std::string& pc, int out,
                  int err, bool ignorePipe) {
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    child::Setup setup = programSpec(program, pc);
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    setup.fds = {{0, in}, {1, out}};
    if (err >= 0) setup.fds.push_back({2, err});
    if (ignorePipe) setup.ignored = {SIGPIPE};
    child::Result r = child::run(setup, "", 20);
    close(in);
    return {r.ended.exited ? r.ended.code : -1, r.err};
}

// A run whose text was lost did not complete: the reason on standard error
// and status 1, or the program's own failure status where it had one.
TEST_F(HostileSettings, OutputThatCannotBeWrittenFailsTheRun) {
    const std::string full = "Standard output could not be written: No space left on device\n";
    int fullFd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    int nullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fullFd, 0);
    ASSERT_GE(nullFd, 0);
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string pc;
        int out, err;
        int status;
        std::string errText;
    };
    const Case cases[] = {
        {"xmstour", {}, "", fullFd, -1, 1, full},
        {"stashview", {}, "", fullFd, -1, 1, full},
        {"portscan", {}, "lpt1=status:90", fullFd, -1, 1, full},
        {"prncheck", {"x"}, "", fullFd, -1, 2, full},                      // its own status stays
        {"prncheck", {}, "lpt1=status:90,prn=" + file_, fullFd, -1, 0, ""},  // wrote nothing there
        {"portscan", {}, "lpt1=status:90", nullFd, fullFd, 1, ""},          // the prompts were lost
        {"xmstour", {}, "", nullFd, -1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + (c.args.empty() ? "" : " " + c.args[0]) + " " + c.pc);
        LossyRun r = runLossy(c.program, c.args, c.pc, c.out, c.err, false);
        EXPECT_EQ(r.status, c.status);
        // The line comes last, after whatever the program wrote there itself.
        if (c.err >= 0) continue;
        if (c.errText.empty()) {
            EXPECT_EQ(r.err.find("could not be written"), std::string::npos) << r.err;
        } else {
            EXPECT_TRUE(endsWith(r.err, c.errText)) << r.err;
        }
    }
    close(fullFd);
    close(nullFd);
}

TEST_F(HostileSettings, AClosedPipeWithSigpipeIgnoredFailsTheRun) {
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    close(out[0]);
    LossyRun r = runLossy("xmstour", {}, "", out[1], -1, true);
    close(out[1]);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Standard output could not be written: Broken pipe\n");
}

}  // namespace
