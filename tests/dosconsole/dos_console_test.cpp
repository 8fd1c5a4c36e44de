// The DOS console's printer stream, compiled for the host over a DOS of the
// test's own (DosCall.h here): what no DOS machine of the suite can do, a
// device that takes fewer bytes than it is given.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "BreakEnd.h"
#include "Console.h"
#include "DosCall.h"

namespace dos {

void readingLine(bool) {}
void endIfBroken() {}
void endByBreak() { abort(); }
void terminate(uint8_t) { abort(); }
void catchBreaks() {}

}

namespace {

// Handle 4 is a character device; each write to it takes at most `takes`
// bytes of those it is given.
struct FakeDos {
    uint16_t printerInfo = 0x80;
    std::vector<uint16_t> writes;  // the counts asked for, in turn
    std::vector<uint16_t> takes;   // what each write takes, in turn; the count asked for when none is left
    int failFrom = -1;  // the first write that fails, from 0; -1 for none
};

FakeDos fake;

}

namespace dos {

void fakeInterrupt(uint8_t vector, CallRegisters& r) {
    r.flags = 0;
    if (vector != 0x21) return;
    switch (r.ax()) {
    case 0x4400:
        if (r.ebx == 4) r.edx = fake.printerInfo;
        return;
    case 0x4401:
        if (r.ebx == 4) fake.printerInfo = static_cast<uint16_t>(r.edx);
        return;
    default:
        break;
    }
    if (r.ah() == 0x40 && r.ebx == 4) {
        const uint16_t asked = static_cast<uint16_t>(r.ecx);
        const size_t call = fake.writes.size();
        if (fake.failFrom >= 0 && call >= static_cast<size_t>(fake.failFrom)) {
            r.flags = 1;
            r.eax = 5;  // access denied
            return;
        }
        fake.writes.push_back(asked);
        r.eax = call < fake.takes.size() && fake.takes[call] < asked ? fake.takes[call] : asked;
    }
}

}

namespace {

class DosPrinterStream : public ::testing::Test {
protected:
    void SetUp() override { fake = FakeDos(); }
    std::vector<char> bytes = std::vector<char>(100000, 'p');
};

// More than a write can carry goes in pieces of 32 KB, and the device is put
// in raw mode first.
TEST_F(DosPrinterStream, GoesInPiecesInRawMode) {
    EXPECT_EQ(platform::writePrinter(bytes.data(), 70000), 70000);
    EXPECT_EQ(fake.writes, (std::vector<uint16_t>{0x8000, 0x8000, 70000 - 0x10000}));
    EXPECT_EQ(fake.printerInfo & 0x20, 0x20);
}

// A device that takes fewer bytes than a piece has taken all it will: the
// stream says how many, and writes no further piece.
TEST_F(DosPrinterStream, AShortWriteEndsIt) {
    fake.takes = {0x8000, 100};
    EXPECT_EQ(platform::writePrinter(bytes.data(), 70000), 0x8000 + 100);
    EXPECT_EQ(fake.writes.size(), 2u);
    fake = FakeDos();
    fake.takes = {0};
    EXPECT_EQ(platform::writePrinter(bytes.data(), 10), 0);
    EXPECT_EQ(fake.writes.size(), 1u);
}

// A write that fails makes the whole stream's write fail, even after pieces
// that went out.
TEST_F(DosPrinterStream, AFailedWriteIsMinusOne) {
    fake.failFrom = 0;
    EXPECT_EQ(platform::writePrinter(bytes.data(), 10), -1);
    fake = FakeDos();
    fake.failFrom = 1;
    EXPECT_EQ(platform::writePrinter(bytes.data(), 70000), -1);
    EXPECT_STREQ(platform::printerFault(), "");
}

}  // namespace
