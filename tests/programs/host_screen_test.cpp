#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TableTexts.h"
#include "TestFiles.h"

// The host's text screen as the programs leave it: the terminal that shows
// the screen once a program has written it itself. (The console text in the
// screen memory, seen through the screen= snapshots, is the table's.)
namespace {

std::string padded(const std::string& text, char fill = ' ') { return text + std::string(80 - text.size(), fill); }

// What a terminal of the given size holds after these bytes, as far as the
// programs' output needs: cursor placement (CUP), erasing (EL, ED), renditions
// (skipped), carriage return, line feed (without a carriage return, as the
// test terminal does not translate), backspace, bell, and UTF-8 characters
// one cell each, with the deferred wrap of a terminal's last column. The
// terminal starts full of old text, 'o'.
std::vector<std::string> terminalAfter(const std::string& bytes, unsigned rows, unsigned columns) {
    std::vector<std::string> grid(rows, std::string(columns, 'o'));
    unsigned row = 0, column = 0;
    bool wrapPending = false;
    auto lineFeed = [&] {
        if (row + 1 < rows) {
            ++row;
        } else {
            grid.erase(grid.begin());
            grid.push_back(std::string(columns, ' '));
        }
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t end = i + 2;
            while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
            std::string params = bytes.substr(i + 2, end - i - 2);
            char final = end < bytes.size() ? bytes[end] : '?';
            i = end;
            wrapPending = false;
            if (final == 'H') {
                unsigned r = 1, col = 1;
                size_t semicolon = params.find(';');
                if (!params.empty()) r = static_cast<unsigned>(atoi(params.c_str()));
                if (semicolon != std::string::npos) col = static_cast<unsigned>(atoi(params.c_str() + semicolon + 1));
                row = r - 1;
                column = col - 1;
            } else if (final == 'K') {
                for (unsigned x = column; x < columns; ++x) grid[row][x] = ' ';
            } else if (final == 'J') {
                unsigned from = params == "2" ? 0 : row;
                if (params != "2") {
                    for (unsigned x = column; x < columns; ++x) grid[row][x] = ' ';
                    ++from;
                }
                for (unsigned r = from; r < rows; ++r) grid[r] = std::string(columns, ' ');
            }
            continue;
        }
        if (c == '\r') {
            column = 0;
            wrapPending = false;
        } else if (c == '\n') {
            lineFeed();
            wrapPending = false;
        } else if (c == '\b') {
            if (column > 0) --column;
            wrapPending = false;
        } else if (c == '\a' || (c >= 0x80 && c < 0xC0)) {
            // A bell, or the rest of a UTF-8 character.
        } else {
            if (wrapPending) {
                column = 0;
                lineFeed();
                wrapPending = false;
            }
            grid[row][column] = c >= 0xC0 ? '*' : static_cast<char>(c);
            if (column + 1 < columns) {
                ++column;
            } else {
                wrapPending = true;
            }
        }
    }
    return grid;
}

const std::string stashviewInput = "kkkkx -5 100000\n";

TEST(HostScreen, OnceTheImagesAreShownTextLandsWhereThePcPutsIt) {
    // A terminal larger than the screen, full of old text: after the images
    // it shows the screen alone, and the text written over the last image
    // follows on from the rows written before the images.
    ProgramRun run;
    run.program = "stashview";
    run.input = stashviewInput;
    run.terminal = true;
    run.terminalRows = 30;
    run.terminalColumns = 100;
    ProgramResult result = runProgram(run);
    ASSERT_EQ(result.status, 0);

    // The table's text from the banner on: the typed line that the terminal
    // echoes follows the first prompt.
    std::vector<std::string> text =
        testfiles::lines(tableText("host-tty", "{stashview x,\\s-5,\\sand\\s100000}"));
    ASSERT_EQ(text.size(), 8u);
    const size_t firstPrompt = text[6].find("-> ") + 3;
    std::vector<std::string> expected(25, std::string(80, 'c'));
    expected[5] = padded(text[5], 'c');
    expected[6] = padded(text[6].substr(0, firstPrompt) + "x -5 100000", 'c');
    expected[7] = padded(text[6].substr(firstPrompt), 'c');
    expected[8] = padded(text[7], 'c');
    std::vector<std::string> shown = terminalAfter(result.screen, 30, 100);
    for (unsigned row = 0; row < 30; ++row) {
        std::string want = row < 25 ? expected[row] + std::string(20, ' ') : std::string(100, ' ');
        EXPECT_EQ(shown[row], want) << "row " << row;
    }
}

TEST(HostScreen, RedirectedOutputStillShowsTheImages) {
    ProgramRun run;
    run.program = "stashview";
    run.input = stashviewInput;
    run.terminal = true;
    run.redirectOutput = true;
    run.terminalColumns = 120;
    ProgramResult result = runProgram(run);
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);

    // The text went to the file, so the cursor stayed at the top left, where
    // the terminal echoed the typed line; nothing is left past column 80.
    std::vector<std::string> shown = terminalAfter(result.screen, 25, 120);
    for (unsigned row = 0; row < 25; ++row) {
        std::string want = row == 0 ? padded("x -5 100000", 'c') : std::string(80, 'c');
        EXPECT_EQ(shown[row], want + std::string(40, ' ')) << "row " << row;
    }
}

// The prompts of stashview's typed values, and the line that follows them.
struct Prompts {
    std::string character = tableText("host-tty", "{character-prompt}");
    std::string integer = tableText("host-tty", "{integer-prompt}");
    std::string longValue = tableText("host-tty", "{long-prompt}");
    std::string after = tableText("host-tty", "{read-back}");
};

void expectRows(const std::vector<std::string>& shown, const std::vector<std::string>& expected) {
    for (unsigned row = 0; row < 25; ++row) EXPECT_EQ(shown[row], expected[row]) << "row " << row;
}

// Values typed ahead during the last image wait, while the keys are read
// without echo: each line shows after its own prompt when its read takes it,
// as DOS echoes keys typed ahead, not all on one row or none at all. The
// terminal's Enter sends a carriage return, Ctrl-J a line feed; its erase key
// edits a line typed ahead as it would a line in line mode, and has nothing
// to erase right after a finished line.
struct TypedAhead {
    const char* name;
    const char* keys;  // typed during the last image wait
};

void PrintTo(const TypedAhead& t, std::ostream* os) { *os << t.name; }

class LinesTypedAhead : public ::testing::TestWithParam<TypedAhead> {};

TEST_P(LinesTypedAhead, ShowAfterTheirPrompts) {
    ProgramRun run;
    run.program = "stashview";
    run.terminal = true;
    run.typed = {"k", "k", "k", std::string("k") + GetParam().keys};
    ProgramResult result = runProgram(run);
    ASSERT_EQ(result.status, 0);
    std::vector<std::string> text = testfiles::lines(tableText("host-tty", "{stashview q,\\s5,\\sand\\s7}"));
    ASSERT_EQ(text.size(), 8u);
    Prompts p;
    std::vector<std::string> expected(25, std::string(80, 'c'));
    expected[5] = padded(text[5], 'c');
    expected[6] = padded(p.character + "q", 'c');
    expected[7] = padded(p.integer + "5", 'c');
    expected[8] = padded(p.longValue + "7", 'c');
    expected[9] = padded(p.after, 'c');
    expected[10] = padded(text[7], 'c');
    expectRows(terminalAfter(result.screen, 25, 80), expected);
}

INSTANTIATE_TEST_SUITE_P(All, LinesTypedAhead,
                         ::testing::Values(TypedAhead{"EnterKeys", "q\r5\r7\r"}, TypedAhead{"LineFeeds", "q\n5\n7\n"},
                                           TypedAhead{"ErasedInTheLine", "x\x7f" "q\r58\x7f\r7\r"},
                                           TypedAhead{"ErasedWithCtrlH", "x\bq\r5\r7\r"},
                                           TypedAhead{"EraseRightAfterALine", "q\r\x7f" "5\r\x7f\x7f" "7\r"}),
                         [](const ::testing::TestParamInfo<TypedAhead>& info) { return std::string(info.param.name); });

// A typed line longer than the terminal's read of 256 bytes is one line on
// the screen: the next prompt comes after all of it, on the next row.
TEST(HostScreen, ALongTypedLineIsNotSplitByTheNextPrompt) {
    const std::string line = "x" + std::string(299, 'a');
    ProgramRun run;
    run.program = "stashview";
    run.terminal = true;
    run.typed = {"k", "k", "k", "k", line + "\n"};
    ProgramResult result = runProgram(run);
    ASSERT_EQ(result.status, 0);
    std::vector<std::string> text = testfiles::lines(tableText("host-tty", "{stashview x,\\s0,\\sand\\s0}"));
    ASSERT_EQ(text.size(), 8u);
    Prompts p;
    std::string typed = p.character + line;  // 321 characters: four rows and one
    std::vector<std::string> expected(25, std::string(80, 'c'));
    expected[5] = padded(text[5], 'c');
    for (unsigned row = 0; row < 5; ++row) expected[6 + row] = padded(typed.substr(row * 80, 80), 'c');
    expected[11] = padded(p.integer + p.longValue + p.after, 'c');
    expected[12] = padded(text[7], 'c');
    expectRows(terminalAfter(result.screen, 25, 80), expected);
}

}
