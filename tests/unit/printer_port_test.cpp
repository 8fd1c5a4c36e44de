#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <string>
#include <vector>

#include "Console.h"
#include "Interrupts.h"
#include "Machine.h"
#include "MachineFrom.h"
#include "Settings.h"
#include "printer/PrinterPort.h"
#include "printer/PrinterService.h"
#include "Registers.h"
#include "ChildProcess.h"
#include "TestFiles.h"

namespace {

using host::PrinterPort;

// Whether the thread is asleep in a pause (nanosleep, clock_nanosleep), as
// the kernel shows its system call ("running" while it runs).
enum class Pause { Asleep, NotAsleep, Unknown };
Pause pauseOf(pid_t thread) {
    std::string path = "/proc/self/task/" + std::to_string(thread) + "/syscall";
    FILE* file = fopen(path.c_str(), "r");
    if (file == nullptr) return Pause::Unknown;
    char text[64] = {};
    size_t n = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    if (n == 0) return Pause::Unknown;
    long call = -1;
    if (sscanf(text, "%ld", &call) != 1) return Pause::NotAsleep;
    return call == SYS_nanosleep || call == SYS_clock_nanosleep ? Pause::Asleep : Pause::NotAsleep;
}
using host::PrinterSetting;

// A port's setting as lpt1= reads it.
PrinterSetting parsed(const std::string& text) {
    PrinterSetting setting;
    if (!PrinterSetting::parse(text, setting)) ADD_FAILURE() << "refused: " << text;
    return setting;
}

// A setting as the user writes it.
std::string written(const PrinterSetting& setting) {
    return setting.kind == PrinterSetting::Kind::None ? "none" : setting.path;
}

TEST(PrinterStatus, RegisterBecomesTheBiosByte) {
    struct Case {
        int reg;
        uint8_t bios;
    };
    const Case cases[] = {
        {0xD8, 0x90},  // ready: not busy, selected, no error, ACK idle
        {0xDF, 0x90},  // the register's low bits do not count
        {0x00, 0x48},  // ERROR and ACK are active low
        {0x48, 0x00},
        {0xFF, 0xB0},
        {0x58, 0x10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::biosStatusFromRegister(c.reg), c.bios) << std::hex << c.reg;
    }
}

// A device port over a pipe: what it prints arrives at the other end.
class DevicePort : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(pipe(ends_), 0);
        fcntl(ends_[0], F_SETFL, O_NONBLOCK);
        fcntl(ends_[1], F_SETFL, O_NONBLOCK);
    }
    void TearDown() override {
        if (ends_[0] >= 0) close(ends_[0]);
    }
    std::string received() {
        std::string bytes;
        char c;
        while (read(ends_[0], &c, 1) == 1) bytes += c;
        return bytes;
    }

    static int registerValue;
    static int fakeRegister(int) { return registerValue; }

    int ends_[2] = {-1, -1};
};

int DevicePort::registerValue = 0xD8;

TEST_F(DevicePort, ReadsTheRegisterAndPrintsByWriting) {
    PrinterPort port = PrinterPort::device(ends_[1], fakeRegister);
    struct Case {
        int reg;
        uint8_t command;
        uint8_t character;
        uint8_t status;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {0xD8, 0x02, 'x', 0x90, ""},  // read status prints nothing
        {0x58, 0x02, 0, 0x10, ""},
        {0xD8, 0x00, 'A', 0x90, "A"},
        {0xD8, 0x00, 0, 0x90, std::string(1, '\0')},
        {0x78, 0x01, 0, 0x30, ""},  // initialise answers the status
    };
    for (const Case& c : cases) {
        registerValue = c.reg;
        uint8_t status = 0xEE;
        EXPECT_TRUE(port.call(c.command, c.character, status));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(received(), c.printed);
    }
    uint8_t status = 0xEE;
    EXPECT_FALSE(port.call(0x03, 0, status));
    EXPECT_EQ(status, 0xEE);
}

TEST_F(DevicePort, AFailedWriteIsATimeOut) {
    PrinterPort port = PrinterPort::device(ends_[1], fakeRegister);
    registerValue = 0xD8;
    close(ends_[0]);
    ends_[0] = -1;
    uint8_t status = 0;
    EXPECT_TRUE(port.call(0x00, 'A', status));
    EXPECT_EQ(status, 0x91);
}

TEST_F(DevicePort, APrinterThatStaysBusyTimesOut) {
    PrinterPort port = PrinterPort::device(ends_[1], fakeRegister);
    registerValue = 0x58;
    char fill[4096] = {};
    while (write(ends_[1], fill, sizeof fill) > 0) {
    }
    uint8_t status = 0;
    EXPECT_TRUE(port.call(0x00, 'A', status));
    EXPECT_EQ(status, 0x11);
}

// A printer busy for a moment takes the character all the same: the service
// waits for it (up to a second) before it reports a time-out.
TEST_F(DevicePort, APrinterBusyForAMomentTakesTheCharacter) {
    PrinterPort port = PrinterPort::device(ends_[1], fakeRegister);
    registerValue = 0xD8;
    char fill[4096] = {};
    size_t filled = 0;
    for (ssize_t n; (n = write(ends_[1], fill, sizeof fill)) > 0;) filled += static_cast<size_t>(n);
    // The printer takes the bytes once the port has found it busy and waits
    // (its pause between tries), or once the call is over, when the port
    // did not wait at all. A kernel that does not show a thread's system
    // call leaves a moment's sleep, well inside the port's patience.
    pid_t caller = static_cast<pid_t>(syscall(SYS_gettid));
    std::atomic<bool> callOver(false);
    std::thread printer([this, filled, caller, &callOver] {
        Pause pause = Pause::NotAsleep;
        while (!callOver && (pause = pauseOf(caller)) == Pause::NotAsleep) sched_yield();
        if (!callOver && pause == Pause::Unknown) {
            struct timespec moment = {0, 50 * 1000 * 1000};
            nanosleep(&moment, nullptr);
        }
        char bytes[4096];
        for (size_t taken = 0; taken < filled;) {
            ssize_t n = read(ends_[0], bytes, std::min(sizeof bytes, filled - taken));
            if (n > 0) taken += static_cast<size_t>(n);
        }
    });
    uint8_t status = 0;
    EXPECT_TRUE(port.call(0x00, 'A', status));
    callOver = true;
    printer.join();
    EXPECT_EQ(status, 0x90);
    EXPECT_EQ(received(), "A");
}

// A port moved to another object keeps its device and its status reader; the
// one it came from is no port any more.
TEST_F(DevicePort, AMovedPortKeepsItsDeviceAndReader) {
    PrinterPort first = PrinterPort::device(ends_[1], fakeRegister);
    PrinterPort second(std::move(first));
    PrinterPort third;
    third = std::move(second);
    registerValue = 0x58;
    uint8_t status = 0;
    EXPECT_TRUE(third.call(0x02, 0, status));
    EXPECT_EQ(status, 0x10);
    EXPECT_TRUE(third.call(0x00, 'Z', status));
    EXPECT_EQ(received(), "Z");
    EXPECT_EQ(first.kind(), PrinterPort::Kind::None);
    EXPECT_EQ(second.kind(), PrinterPort::Kind::None);
    EXPECT_FALSE(first.call(0x02, 0, status));
}

TEST_F(DevicePort, TheLpStatusOfSomethingElseCannotBeRead) {
    EXPECT_EQ(host::lpStatusRegister(ends_[1]), -1);
    // Through the real ioctl: a status that cannot be read is a time-out
    // with an I/O error.
    PrinterPort port = PrinterPort::device(ends_[1]);
    uint8_t status = 0;
    EXPECT_TRUE(port.call(0x02, 0, status));
    EXPECT_EQ(status, 0x09);
}

TEST(SimulatedPrinter, AnswersItsStatusesInTurnAndKeepsWhatItPrints) {
    PrinterPort port = PrinterPort::fromSetting(parsed("status:18/0/FF"));
    ASSERT_EQ(port.kind(), PrinterPort::Kind::Simulated);
    struct Call {
        uint8_t command;
        uint8_t character;
        uint8_t status;
    };
    const Call calls[] = {{0x02, 'x', 0x18}, {0x00, 'A', 0x00}, {0x01, 0, 0xFF}, {0x00, 0, 0xFF}, {0x02, 0, 0xFF}};
    for (const Call& call : calls) {
        uint8_t status = 0x77;
        EXPECT_TRUE(port.call(call.command, call.character, status));
        EXPECT_EQ(status, call.status);
    }
    EXPECT_EQ(port.printed(), std::string("A\0", 2));
    uint8_t status = 0x77;
    EXPECT_FALSE(port.call(0x05, 0, status));
    EXPECT_EQ(port.printed().size(), 2u);
}

// LPTn defaults to /dev/lp<n-1> where that exists. Seen in a child with a
// /dev of its own (a private mount namespace), where only /dev/lp1 exists;
// skipped where the machine allows no such namespace.
TEST(PrinterSetting, EachPortDefaultsToItsOwnDevice) {
    child::Result r = child::runFunction({}, []() -> int {
        // A user without the right to a mount namespace may still have one
        // inside a user namespace of its own.
        if ((unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/dev", "tmpfs", 0, nullptr) != 0) {
            _exit(77);
        }
        int lp1 = open("/dev/lp1", O_WRONLY | O_CREAT, 0600);
        std::string answer = written(PrinterPort::defaultSetting(0)) + " " + written(PrinterPort::defaultSetting(1));
        ssize_t ignored = write(1, answer.data(), answer.size());
        (void)ignored;
        _exit(lp1 >= 0 ? 0 : 1);
    }, "", 30);
    if (r.ended.exited && r.ended.code == 77) GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(r.ended.status(), 0);
    EXPECT_EQ(r.out, "none /dev/lp1");
}

// A simulated printer given no statuses answers 90h, ready, every time.
TEST(SimulatedPrinter, WithoutStatusesItIsReady) {
    PrinterPort port = PrinterPort::simulated({});
    for (int i = 0; i < 2; ++i) {
        uint8_t status = 0;
        EXPECT_TRUE(port.call(0x02, 0, status));
        EXPECT_EQ(status, 0x90);
    }
}

// The check of a port path opens a character device for reading only, never
// for writing, and closes it again.
TEST(PrinterDeviceCheck, OpensTheDeviceForReadingOnly) {
    testfiles::TempDir dir("xmskit-port");
    ASSERT_FALSE(dir.path.empty());
    const std::string node = dir.path + "/null";
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no device node can be made here";
    int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, node.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE), 0);
    std::string error;
    EXPECT_FALSE(PrinterPort::checkDevice(node, error));  // /dev/null has no lp status
    EXPECT_NE(error.find("without an lp status"), std::string::npos) << error;
    uint32_t seen = 0;
    alignas(struct inotify_event) char events[4096];
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
        for (char* at = events; at < events + n;) {
            auto* event = reinterpret_cast<struct inotify_event*>(at);
            seen |= event->mask;
            at += sizeof(struct inotify_event) + event->len;
        }
    }
    close(watch);
    EXPECT_TRUE(seen & IN_OPEN);
    EXPECT_TRUE(seen & IN_CLOSE_NOWRITE) << "closed after the check";
    EXPECT_FALSE(seen & IN_CLOSE_WRITE) << "opened for writing";
}

TEST(PrinterSetting, NamesAPort) {
    struct Case {
        const char* setting;
        bool valid;
        PrinterPort::Kind kind;
    };
    const Case cases[] = {
        {"none", true, PrinterPort::Kind::None},
        {"status:90", true, PrinterPort::Kind::Simulated},
        {"status:18/90/0a", true, PrinterPort::Kind::Simulated},
        {"/dev/null", true, PrinterPort::Kind::None},         // no lp status: not a port
        {"/no/such/device", true, PrinterPort::Kind::None},  // a port the machine does not have
        {"status:", false, PrinterPort::Kind::None},
        {"status:123", false, PrinterPort::Kind::None},
        {"status:18//90", false, PrinterPort::Kind::None},
        {"status:18/", false, PrinterPort::Kind::None},
        {"status:G0", false, PrinterPort::Kind::None},
        {"lp0", false, PrinterPort::Kind::None},
        {"", false, PrinterPort::Kind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        PrinterSetting setting;
        EXPECT_EQ(PrinterSetting::parse(c.setting, setting), c.valid);
        if (c.valid) {
            EXPECT_EQ(PrinterPort::fromSetting(setting).kind(), c.kind);
        }
    }
}

// The service as the programs reach it, over the machine's settings.
class PrinterService : public ::testing::Test {
protected:
    void use(const char* lpt1, const char* lpt2) {
        machineFrom(std::string("lpt1=") + lpt1 + ",lpt2=" + lpt2);
    }
    void TearDown() override { host::Machine::reset(host::Settings()); }
};

TEST_F(PrinterService, AnswersInAhOnlyForPortsThatExist) {
    use("status:18/90", "none");
    struct Case {
        uint16_t ax;
        uint16_t dx;
        uint16_t axAfter;
    };
    const Case cases[] = {
        {0x0200, 0, 0x1800},       // LPT1 reads its first status
        {0x0041, 0, 0x9041},       // prints 'A': AL stays
        {0x0200, 1, 0x0200},       // LPT2 is none: AH as it was
        {0x0000, 1, 0x0000},
        {0x0200, 2, 0x0200},       // beyond LPT2
        {0x0200, 11, 0x0200},
        {0x0200, 0xFFFF, 0x0200},
        {0x0300, 0, 0x0300},       // a command the service does not know
    };
    for (const Case& c : cases) {
        Registers regs;
        regs.ax = c.ax;
        regs.bx = 0x1234;
        regs.dx = c.dx;
        platform::printerInterrupt(regs);
        EXPECT_EQ(regs.ax, c.axAfter) << std::hex << c.ax << " " << c.dx;
        EXPECT_EQ(regs.dx, c.dx);
        EXPECT_EQ(regs.bx, 0x1234);
    }
    EXPECT_EQ(host::Machine::instance().printerService().port(0)->printed(), "A");
}

TEST_F(PrinterService, EachMachineStartsItsPrintersAfresh) {
    for (int round = 0; round < 2; ++round) {
        use("status:18/90", "status:48");
        Registers regs;
        regs.setAh(0x02);
        platform::printerInterrupt(regs);
        EXPECT_EQ(regs.ah(), 0x18);
        regs.setAh(0x02);
        regs.dx = 1;
        platform::printerInterrupt(regs);
        EXPECT_EQ(regs.ah(), 0x48);
    }
}

// The printer stream belongs to the machine: a new one writes to its own
// prn=, and a fault of the last one is not its fault.
TEST(PrinterStream, EachMachineWritesToItsOwnPrn) {
    testfiles::TempDir dir("xmskit-prn");
    ASSERT_FALSE(dir.path.empty());
    machineFrom("prn=/dev/full");
    EXPECT_EQ(platform::writePrinter("X", 1), -1);
    EXPECT_EQ(std::string(platform::printerFault()), "/dev/full: No space left on device");
    for (const char* name : {"first", "second"}) {
        SCOPED_TRACE(name);
        machineFrom("prn=" + dir.path + "/" + name);
        EXPECT_EQ(std::string(platform::printerFault()), "");
        EXPECT_EQ(platform::writePrinter(name, 2), 2);
    }
    EXPECT_EQ(testfiles::readFile(dir.path + "/first"), "fi");
    EXPECT_EQ(testfiles::readFile(dir.path + "/second"), "se");
    host::Machine::reset(host::Settings());
}

}  // namespace
