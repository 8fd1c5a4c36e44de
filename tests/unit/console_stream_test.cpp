// The console's output stream: numbers in hexadecimal of each width.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

#include "ConsoleStream.h"

namespace {

// Fetching the text also ends the capture, so calls follow one another and must not nest. A plain
// function pointer is enough because the lambdas passed in capture nothing.
std::string written(void (*insert)()) {
    testing::internal::CaptureStdout();
    insert();
    return testing::internal::GetCapturedStdout();
}

TEST(ConsoleStreamHex, EachWidthKeepsItsLeadingZeros) {
    struct Case {
        const char* expected;
        void (*insert)();
    };
    // Values too wide for their format keep the low digits: 0x1FF as a byte gives FF, and 0x12345
    // as a word gives 2345.
    const Case cases[] = {
        {"00 0A FF", [] { consoleOut << hexByte(0) << " " << hexByte(0x0A) << " " << hexByte(0x1FF); }},
        {"0000 00A6 BEEF 2345", [] { consoleOut << hexWord(0) << " " << hexWord(0xA6) << " " << hexWord(0xBEEF) << " " << hexWord(0x12345); }},
        {"00000000 0001007F FFFFFFFF 00110000",
         [] { consoleOut << hexLong(0) << " " << hexLong(0x1007F) << " " << hexLong(0xFFFFFFFFu) << " " << hexLong(0x110000); }},
    };
    for (const Case& c : cases) EXPECT_EQ(written(c.insert), c.expected);
}

}
