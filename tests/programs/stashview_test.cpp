#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"

namespace {

const std::string gateText =
    "Cannot run the demo...\n"
    "Either HIMEM.SYS has not been properly installed,\n"
    "or there is not enough extended memory (12k).\n";

const std::string allocationText =
    "An error has occurred allocating an EMB.\n"
    "You may not have enough extended memory.\n";

std::string stuffing(int screens) {
    std::string out;
    for (int i = 0; i < screens; ++i) out += "Please wait...Stuffing screen " + std::to_string(i) + "...\n";
    return out;
}

const std::string presenting = "Presenting the...(strike practically any key)\n";
const std::string banner = "\n        abc's of the XMSHandle class!          \n";
const std::string prompts = "Enter a character -> Enter an integer -> Enter a long -> ";
const std::string readingBack = "A character, and integer, and a long...\n";

// The whole output of a run that gets past the allocations.
std::string whole(const std::string& values) {
    return stuffing(3) + presenting + banner + prompts + readingBack + values;
}

// The four key waits take one byte each; the typed values follow.
const std::string keys = "kkkk";

struct StashCase {
    const char* name;
    const char* pc;
    std::string input;
    int status;
    std::string out;
};

class StashviewRun : public ::testing::TestWithParam<StashCase> {};

TEST_P(StashviewRun, WritesItsTextsByteForByte) {
    const StashCase& c = GetParam();
    ProgramRun run;
    run.program = "stashview";
    run.pc = c.pc;
    run.input = c.input;
    ProgramResult result = runProgram(run);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Values, StashviewRun,
    ::testing::Values(
        StashCase{"Typed", "", keys + "x -5 100000\n", 0, whole("x, -5, and 100000")},
        StashCase{"RangeEnds", "", keys + "z\n-32768\n2147483647\n", 0, whole("z, -32768, and 2147483647")},
        StashCase{"LowestLong", "", keys + "  ! +32767 -2147483648", 0, whole("!, 32767, and -2147483648")},
        StashCase{"OctalAndHex", "", keys + "#010 0x10", 0, whole("#, 8, and 16")},
        StashCase{"HexCases", "", keys + "q -0X10 0x7FFFFFFF", 0, whole("q, -16, and 2147483647")},
        StashCase{"IntegerKeepsLow16Bits", "", keys + "w 70000 -070000", 0, whole("w, 4464, and -28672")},
        StashCase{"IntegerNotANumber", "", keys + "x abc 5\n", 0, whole("x, 0, and 0")},
        StashCase{"LongNotANumber", "", keys + "x 12 --3\n", 0, whole("x, 12, and 0")},
        StashCase{"EndAfterTheCharacter", "", keys + "y", 0, whole("y, 0, and 0")},
        // Nothing typed: the character comes back as the 0 it was set to.
        StashCase{"EndAfterTheKeys", "", keys, 0, whole(std::string(1, '\0') + ", 0, and 0")},
        StashCase{"NoInputAtAll", "", "", 0, whole(std::string(1, '\0') + ", 0, and 0")},
        StashCase{"ExactlyEnoughMemory", "xms=12", keys + "m 1 2", 0, whole("m, 1, and 2")},
        StashCase{"TooLittleMemory", "xms=11", keys, 1, gateText},
        StashCase{"NoDriver", "xms=none", keys, 1, gateText},
        StashCase{"SecondAllocationFails", "handles=1", keys, 1, stuffing(1) + allocationText},
        StashCase{"ThirdAllocationFails", "handles=2", keys, 1, stuffing(2) + allocationText}),
    [](const ::testing::TestParamInfo<StashCase>& info) { return std::string(info.param.name); });

TEST(StashviewArguments, AreIgnored) {
    ProgramRun run;
    run.program = "stashview";
    run.args = {"1", "-d", "extra"};
    run.input = keys + "x -5 100000\n";
    ProgramResult result = runProgram(run);
    EXPECT_EQ(result.out, whole("x, -5, and 100000"));
    EXPECT_EQ(result.status, 0);
}

// The snapshot file's layout: a header line, 25 lines of characters, 25 of
// attributes as hex pairs.
struct Snapshot {
    std::string header;
    std::vector<std::string> characters;
    std::vector<std::string> attributes;
};

std::vector<Snapshot> readSnapshots(const std::string& path) {
    std::ifstream in(path);
    std::vector<Snapshot> out;
    std::string line;
    while (std::getline(in, line)) {
        Snapshot s;
        s.header = line;
        for (int i = 0; i < 25 && std::getline(in, line); ++i) s.characters.push_back(line);
        for (int i = 0; i < 25 && std::getline(in, line); ++i) s.attributes.push_back(line);
        out.push_back(s);
    }
    return out;
}

struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/stashview_test.XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

TEST(StashviewScreen, EachImageCoversTheWholeScreenInAttribute7) {
    TempDir dir;
    std::string file = dir.path + "/screen.txt";
    ProgramRun run;
    run.program = "stashview";
    run.pc = "screen=" + file;
    run.input = keys + "x -5 100000\n";
    ProgramResult result = runProgram(run);
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.out, whole("x, -5, and 100000"));

    std::vector<Snapshot> snapshots = readSnapshots(file);
    ASSERT_EQ(snapshots.size(), 4u);
    const std::string plainAttributes = [] {
        std::string s;
        for (int i = 0; i < 80; ++i) s += "07";
        return s;
    }();

    // The first wait comes before any image: the screen is still as the
    // machine started, with none of the letters on it.
    EXPECT_EQ(snapshots[0].header, "key wait 1");
    for (const std::string& row : snapshots[0].characters) {
        EXPECT_EQ(row.find_first_of("abc"), std::string::npos) << row;
    }

    const char letters[] = {'a', 'b', 'c'};
    for (int i = 0; i < 3; ++i) {
        const Snapshot& s = snapshots[i + 1];
        EXPECT_EQ(s.header, "key wait " + std::to_string(i + 2));
        ASSERT_EQ(s.characters.size(), 25u);
        ASSERT_EQ(s.attributes.size(), 25u);
        for (int row = 0; row < 25; ++row) {
            EXPECT_EQ(s.characters[row], std::string(80, letters[i])) << "image " << i << " row " << row;
            EXPECT_EQ(s.attributes[row], plainAttributes) << "image " << i << " row " << row;
        }
    }
}

TEST(StashviewScreen, NoKeyWaitNoSnapshot) {
    TempDir dir;
    std::string file = dir.path + "/screen.txt";
    ProgramRun run;
    run.program = "stashview";
    run.pc = "handles=1,screen=" + file;
    ProgramResult result = runProgram(run);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(access(file.c_str(), F_OK), 0);
}

// What the terminal is sent for an image of one letter in attribute 7: the
// 25 rows placed one by one.
std::string terminalImage(char letter) {
    std::string out;
    for (int row = 1; row <= 25; ++row) {
        out += "\x1b[" + std::to_string(row) + ";1H\x1b[0;37;40m" + std::string(80, letter) + "\x1b[0m";
    }
    return out;
}

TEST(StashviewTerminal, ShowsEachImageThenWritesTheBannerOverTheLast) {
    ProgramRun run;
    run.program = "stashview";
    run.terminal = true;
    run.input = keys + "x -5 100000\n";
    ProgramResult result = runProgram(run);
    ASSERT_EQ(result.status, 0);

    // The terminal's own line ends are CR LF; compare the program's part.
    const std::string& s = result.screen;
    size_t presented = s.find("Presenting the...(strike practically any key)");
    ASSERT_NE(presented, std::string::npos) << s;
    size_t a = s.find(terminalImage('a'));
    size_t b = s.find(terminalImage('b'));
    size_t c = s.find(terminalImage('c'));
    size_t bannerAt = s.find("        abc's of the XMSHandle class!          ");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    ASSERT_NE(bannerAt, std::string::npos);
    EXPECT_LT(presented, a);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, bannerAt);
    // Drawn once each: the first wait has nothing new to show, and the text
    // after the last image leaves the top row alone.
    EXPECT_EQ(s.find("\x1b[1;1H"), a);
    EXPECT_EQ(s.find("\x1b[1;1H", c + 1), std::string::npos);
    EXPECT_NE(s.find("x, -5, and 100000"), std::string::npos);
}

// Keys typed on the terminal: a key that sends two codes ends two waits,
// and at the last wait its second code is no typed text.
TEST(StashviewTerminal, TwoCodeKeysEndTwoWaits) {
    const std::vector<std::vector<std::string>> cases = {
        {"\x1b[A", "\x1b[B", "x -5 100000\n"},
        {"a", "b", "c", "\x1b[B", "x -5 100000\n"},
        {"\x1bOP", "\x1b[15~", "x -5 100000\n"},
    };
    for (const auto& typed : cases) {
        ProgramRun run;
        run.program = "stashview";
        run.terminal = true;
        run.redirectOutput = true;
        run.typed = typed;
        ProgramResult result = runProgram(run);
        EXPECT_EQ(result.status, 0) << typed.size();
        EXPECT_EQ(result.out, whole("x, -5, and 100000")) << typed.size();
    }
}

TEST(StashviewTerminal, RedirectedOutputGetsNoEscapeCodesAndTheTerminalTheImages) {
    ProgramRun run;
    run.program = "stashview";
    run.terminal = true;
    run.redirectOutput = true;
    run.input = keys + "x -5 100000\n";
    ProgramResult result = runProgram(run);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, whole("x, -5, and 100000"));
    // The screen is drawn on the terminal whatever the redirection.
    EXPECT_NE(result.screen.find(terminalImage('c')), std::string::npos);
}

}
