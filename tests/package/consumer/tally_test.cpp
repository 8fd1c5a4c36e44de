// tally over the emulated PC, its standard input given as bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <xmskit/Program.h>
#include <xmskit/TestHooks.h>

namespace {

std::string runWithInput(const std::string& input) {
    host::resetMachine();
    EXPECT_TRUE(host::setStandardInput(input));
    char name[] = "tally";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStdout();
    // argc is 1 because programMain answers any further argument with its usage text and status 2.
    EXPECT_EQ(programMain(1, argv), 0);
    return testing::internal::GetCapturedStdout();
}

TEST(Tally, CountsTheBytesItIsGiven) {
    std::ifstream file(EXPECTED_FILE);
    std::stringstream expected;
    expected << file.rdbuf();
    // The whole output must match, the banner with the version included; this input makes 3 lines
    // and 22 bytes.
    EXPECT_EQ(runWithInput("first line\nsecond\nend\n"), expected.str());
}

TEST(Tally, EachCallGivesNewInput) {
    // The line feed counts as a byte too, so two letters give 3.
    EXPECT_NE(runWithInput("ab\n").find("1 lines, 3 bytes"), std::string::npos);
    EXPECT_NE(runWithInput("").find("0 lines, 0 bytes, sum 0\n"), std::string::npos);
}

}
