#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TableTexts.h"

namespace {

// The program's cases, its screens among them, are in the table of cases
// (tests/cases/programs.cases); these are the terminal's own, and take the
// program's texts from the table.

// The whole output of a run that types x, -5 and 100000.
std::string whole() { return tableText("host-tty", "{stashview x,\\s-5,\\sand\\s100000}"); }

// The four key waits take one byte each; the typed values follow.
const std::string keys = "kkkk";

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
    const std::string values = whole().substr(whole().rfind('\n') + 1);
    ASSERT_FALSE(values.empty());
    size_t presented = s.find(tableText("host-tty", "{presenting}"));
    ASSERT_NE(presented, std::string::npos) << s;
    size_t a = s.find(terminalImage('a'));
    size_t b = s.find(terminalImage('b'));
    size_t c = s.find(terminalImage('c'));
    size_t bannerAt = s.find(tableText("host-tty", "{abc-banner}"));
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
    EXPECT_NE(s.find(values), std::string::npos);
}

// Its manager is made by a global constructor, before main, and reads the
// settings then: the names of the driver's faults are known by that time.
TEST(StashviewSettings, TheGlobalConstructorsKnowTheFaults) {
    ProgramRun run;
    run.program = "stashview";
    run.pc = "fault=lock-address";
    run.input = keys + "x -5 100000\n";
    ProgramResult result = runProgram(run);
    EXPECT_EQ(result.status, 0) << result.err;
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
        EXPECT_EQ(result.out, whole()) << typed.size();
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
    EXPECT_EQ(result.out, whole());
    // The screen is drawn on the terminal whatever the redirection.
    EXPECT_NE(result.screen.find(terminalImage('c')), std::string::npos);
}

// A character that the terminal sends as several bytes (UTF-8) is one key
// at a key wait, and one character of the PC (code page 437) in a typed
// line, typed ahead or not: the values typed after it are kept. A character
// that the code page lacks is typed as "?"; a lone byte that starts no
// character (a Latin-1 terminal's) is a key of its own, and the byte after it
// is kept.
TEST(StashviewTerminal, ACharacterOfSeveralBytesIsOneKeyAndOneByteOfThePc) {
    struct Case {
        std::vector<std::string> typed;
        const char* character;  // as the table writes it
    };
    const Case cases[] = {
        {{"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe9", "\xc3\xa9 -5 100000\n"}, "\\x82"},
        {{"k", "k", "k", "k", "\xe2\x82\xac -5 100000\n"}, "?"},
        {{"k", "k", "k", "k\xc3\xbc -5 100000\n"}, "\\x81"},       // the line typed ahead
        {{"k", "k", "k", "k\xe2\x94\x9c\xc3\xa9\x7f -5 100000\n"}, "\\xC3"},  // erased whole
        {{"\xe9k", "k", "k", "x -5 100000\n"}, "x"},  // the k after a lone byte is a key
        {{"k", "k", "k", "\xe9x -5 100000\n"}, "x"},  // ... or typed text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.character);
        ProgramRun run;
        run.program = "stashview";
        run.terminal = true;
        run.redirectOutput = true;
        run.typed = c.typed;
        ProgramResult result = runProgram(run);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, tableText("host-tty", std::string("{stashview ") + c.character + ",\\s-5,\\sand\\s100000}"));
        // The screen, drawn again after the line, holds one cell for it, not
        // one for each of its bytes (the glyphs of C3h and A9h).
        EXPECT_EQ(result.screen.find("\xe2\x94\x9c\xe2\x8c\x90"), std::string::npos);
    }
}

}
