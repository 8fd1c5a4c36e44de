#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestFiles.h"

// The host's text screen as the programs leave it: console text in the
// screen memory (seen through the screen= snapshots), and the terminal that
// shows the screen once a program has written it itself.
namespace {

using testfiles::TempDir;

// The first snapshot of a screen= file: its 25 character rows and 25
// attribute rows.
struct Snapshot {
    std::string header;
    std::vector<std::string> characters, attributes;
};

Snapshot firstSnapshot(const std::string& path) {
    std::ifstream in(path);
    Snapshot s;
    std::getline(in, s.header);
    std::string line;
    for (int i = 0; i < 25 && std::getline(in, line); ++i) s.characters.push_back(line);
    for (int i = 0; i < 25 && std::getline(in, line); ++i) s.attributes.push_back(line);
    return s;
}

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

const std::string stashviewLines[4] = {
    "Please wait...Stuffing screen 0...",
    "Please wait...Stuffing screen 1...",
    "Please wait...Stuffing screen 2...",
    "Presenting the...(strike practically any key)",
};
const std::string stashviewInput = "kkkkx -5 100000\n";

TEST(HostScreen, TheFirstSnapshotHoldsTheConsoleText) {
    struct Case {
        const char* name;
        const char* program;
        std::vector<std::string> args;
        std::string pc;
        std::string input;
        bool redirectOutput;
        std::vector<std::string> rows;  // the rows from the top that hold text; the rest are blank
    };
    const Case cases[] = {
        {"stashview", "stashview", {}, "", stashviewInput, false,
         {stashviewLines[0], stashviewLines[1], stashviewLines[2], stashviewLines[3]}},
        // The cleared screen: ten line feeds, then the message on row 10.
        {"prncheck", "prncheck", {"1", "d"}, "lpt1=status:18/90,prn=/dev/null,", "k", false,
         {"", "", "", "", "", "", "", "", "", "",
          "          Printer is off line!  Correct and press a key... (ptrstat = 18)"}},
        // Text that goes to a file never reaches the screen.
        {"stashview redirected", "stashview", {}, "", stashviewInput, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("host_screen_test");
        ASSERT_FALSE(dir.path.empty());
        ProgramRun run;
        run.program = c.program;
        run.args = c.args;
        run.pc = c.pc + "screen=" + dir.path + "/screen.txt";
        run.input = c.input;
        run.terminal = true;
        run.redirectOutput = c.redirectOutput;
        ProgramResult result = runProgram(run);
        EXPECT_EQ(result.status, 0);

        Snapshot s = firstSnapshot(dir.path + "/screen.txt");
        EXPECT_EQ(s.header, "key wait 1");
        ASSERT_EQ(s.characters.size(), 25u);
        ASSERT_EQ(s.attributes.size(), 25u);
        std::string plainAttributes;
        for (int i = 0; i < 80; ++i) plainAttributes += "07";
        for (size_t row = 0; row < 25; ++row) {
            EXPECT_EQ(s.characters[row], padded(row < c.rows.size() ? c.rows[row] : "")) << "row " << row;
            EXPECT_EQ(s.attributes[row], plainAttributes) << "row " << row;
        }
    }
}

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

    std::vector<std::string> expected(25, std::string(80, 'c'));
    expected[5] = padded("        abc's of the XMSHandle class!          ", 'c');
    expected[6] = padded("Enter a character -> x -5 100000", 'c');
    expected[7] = padded("Enter an integer -> Enter a long -> A character, and integer, and a long...", 'c');
    expected[8] = padded("x, -5, and 100000", 'c');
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

}
