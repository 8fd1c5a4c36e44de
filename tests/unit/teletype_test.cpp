/*
 * Runs host::Teletype over an ordinary array laid out as an 80 by 25 text screen, and checks which
 * cells change and where the cursor ends. Each test makes a Memory, gives its bytes to a teletype
 * that writes straight into them, feeds it characters one by one, and reads the rows and
 * attributes back from the same Memory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/Teletype.h"
#include "screen/TextScreenView.h"

namespace {

// A screen memory that starts with every row's number as its character
// ('A' for row 0), in attribute 1Eh, so that what the teletype writes, moves
// and blanks shows.
struct Memory {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(host::screenBytes);
    // A cell is two bytes, the character and then its attribute: row 1, column 2 is at (80 + 2) *
    // 2 = 164, its attribute at 165. The rows run from 'A' to 'Y' (row 24), so a row that has
    // moved still tells where it came from.
    Memory() {
        for (unsigned row = 0; row < 25; ++row) {
            for (unsigned column = 0; column < 80; ++column) {
                bytes[(row * 80 + column) * 2] = static_cast<uint8_t>('A' + row);
                bytes[(row * 80 + column) * 2 + 1] = 0x1E;
            }
        }
    }
    std::string text(unsigned row) const {
        std::string out;
        for (unsigned column = 0; column < 80; ++column) out += static_cast<char>(bytes[(row * 80 + column) * 2]);
        return out;
    }
    uint8_t attribute(unsigned row, unsigned column) const { return bytes[(row * 80 + column) * 2 + 1]; }
};

std::string rowOf(char c) { return std::string(80, c); }

// The cast keeps bytes above 7Fh positive where char is signed. The result of put is dropped here.
void type(host::Teletype& teletype, const std::string& text) {
    for (char c : text) teletype.put(static_cast<uint8_t>(c));
}

TEST(Teletype, WritesAtTheCursorAndMovesIt) {
    struct Case {
        const char* name;
        std::string text;
        unsigned row, column;              // the cursor afterwards
        std::vector<std::string> rows;     // rows 0, 1, 2 afterwards
    };
    // A line feed also returns to column 0. The 80th character wraps at once, so 80 of them and a
    // line feed end on row 2 and leave row 1 untouched. A tab writes blanks: from column 2 it
    // reaches 8, and from 8 it reaches 16. No case types a capital 'A', by which the attribute
    // check below knows an untouched first cell.
    const Case cases[] = {
        {"text", "Hi", 0, 2, {"Hi" + rowOf('A').substr(2), rowOf('B'), rowOf('C')}},
        {"line feed starts the next row", "ab\ncd", 1, 2, {"ab" + rowOf('A').substr(2), "cd" + rowOf('B').substr(2), rowOf('C')}},
        {"carriage return", "abc\rX", 0, 1, {"Xbc" + rowOf('A').substr(3), rowOf('B'), rowOf('C')}},
        {"backspace moves back, writes nothing", "abc\b\bZ", 0, 2, {"aZc" + rowOf('A').substr(3), rowOf('B'), rowOf('C')}},
        {"backspace stops at the left edge", "\n\b\bq", 1, 1, {rowOf('A'), "q" + rowOf('B').substr(1), rowOf('C')}},
        {"backspace from column 1 reaches column 0", "a\bq", 0, 1, {"q" + rowOf('A').substr(1), rowOf('B'), rowOf('C')}},
        {"bell writes no cell", "a\ab", 0, 2, {"ab" + rowOf('A').substr(2), rowOf('B'), rowOf('C')}},
        {"tab goes to the next column of eight", "ab\tc", 0, 9, {"ab      c" + rowOf('A').substr(9), rowOf('B'), rowOf('C')}},
        {"a tab at a column of eight goes to the next", "12345678\tc", 0, 17,
         {"12345678        c" + rowOf('A').substr(17), rowOf('B'), rowOf('C')}},
        {"the 80th column wraps", std::string(80, 'x') + "y", 1, 1, {rowOf('x'), "y" + rowOf('B').substr(1), rowOf('C')}},
        {"a full row then a line feed leaves a row", std::string(80, 'x') + "\ny", 2, 1,
         {rowOf('x'), rowOf('B'), "y" + rowOf('C').substr(1)}},
        {"other control bytes are characters", std::string("\x01\x1b", 2), 0, 2, {"\x01\x1b" + rowOf('A').substr(2), rowOf('B'), rowOf('C')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Memory memory;
        host::Teletype teletype(memory.bytes.data());
        type(teletype, c.text);
        EXPECT_EQ(teletype.row(), c.row);
        EXPECT_EQ(teletype.column(), c.column);
        for (unsigned row = 0; row < 3; ++row) EXPECT_EQ(memory.text(row), c.rows[row]) << "row " << row;
        // What it wrote is in attribute 07h; the rest keeps its own.
        EXPECT_EQ(memory.attribute(0, 0), memory.text(0)[0] == 'A' ? 0x1E : 0x07);
        // No case takes the cursor below row 2, so row 5 must still have the attribute Memory gave
        // it.
        EXPECT_EQ(memory.attribute(5, 0), 0x1E);
    }
}

TEST(Teletype, ALineFeedOnTheLastRowScrollsUp) {
    Memory memory;
    host::Teletype teletype(memory.bytes.data());
    // The 24 line feeds reach row 24 without a scroll. "last" overwrites the start of the 'Y' row,
    // and the next line feed moves that row up to 23 and leaves a blank one for "new".
    type(teletype, std::string(24, '\n') + "last\nnew");
    EXPECT_EQ(teletype.row(), 24u);
    EXPECT_EQ(teletype.column(), 3u);
    EXPECT_EQ(memory.text(0), rowOf('B'));  // row 0 is gone, each row moved up one
    EXPECT_EQ(memory.text(22), rowOf('X'));
    EXPECT_EQ(memory.text(23), "last" + rowOf('Y').substr(4));
    EXPECT_EQ(memory.text(24), "new" + std::string(77, ' '));
    for (unsigned column = 3; column < 80; ++column) EXPECT_EQ(memory.attribute(24, column), 0x07);

    // Writing the last cell of the screen scrolls too.
    Memory full;
    host::Teletype wrap(full.bytes.data());
    // The 80th 'z' fills the last cell and scrolls at once, without waiting for another character:
    // the row of 'z' ends on row 23 and the cursor on an empty row 24.
    type(wrap, std::string(24, '\n') + std::string(80, 'z'));
    EXPECT_EQ(wrap.row(), 24u);
    EXPECT_EQ(wrap.column(), 0u);
    EXPECT_EQ(full.text(23), rowOf('z'));
    EXPECT_EQ(full.text(24), rowOf(' '));
}

TEST(Teletype, ClearingBlanksTheScreenAndHomesTheCursor) {
    Memory memory;
    host::Teletype teletype(memory.bytes.data());
    type(teletype, "\n\nabc");
    EXPECT_TRUE(teletype.put('\a'));  // a bell, and no cell
    teletype.clear();
    EXPECT_EQ(teletype.row(), 0u);
    EXPECT_EQ(teletype.column(), 0u);
    for (unsigned row = 0; row < 25; ++row) {
        EXPECT_EQ(memory.text(row), rowOf(' '));
        // Column 79 was never typed on and still had 1Eh before the clear, so 07h here shows that
        // clearing sets attributes as well as characters, out to the right edge.
        EXPECT_EQ(memory.attribute(row, 79), 0x07);
    }
}

}
