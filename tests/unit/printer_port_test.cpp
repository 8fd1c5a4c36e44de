#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Interrupts.h"
#include "Machine.h"
#include "printer/PrinterPort.h"
#include "Registers.h"

namespace {

using host::PrinterPort;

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
    PrinterPort port = PrinterPort::fromSetting("status:18/0/FF");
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
        std::string error;
        EXPECT_EQ(PrinterPort::check(c.setting, error), c.valid);
        EXPECT_EQ(error.empty(), c.valid);
        EXPECT_EQ(PrinterPort::fromSetting(c.setting).kind(), c.kind);
    }
}

// The service as the programs reach it, over the machine's settings.
class PrinterService : public ::testing::Test {
protected:
    void use(const char* lpt1, const char* lpt2) {
        host::Settings settings;
        settings.lpt[0] = lpt1;
        settings.lpt[1] = lpt2;
        host::Machine::reset(settings);
        host::resetPrinterPorts();
    }
    void TearDown() override {
        host::Machine::reset(host::Settings());
        host::resetPrinterPorts();
    }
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
    EXPECT_EQ(host::printerPort(0)->printed(), "A");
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

}  // namespace
