#ifndef XMSKIT_HOST_TELETYPE_H
#define XMSKIT_HOST_TELETYPE_H

#include <stdint.h>

namespace host {

// The BIOS teletype of the colour text screen: console text enters the
// screen memory at the cursor, one byte at a time. Carriage return, line
// feed (which the host's text streams use for both), backspace and bell
// move the cursor or sound; a tab goes on to the next column of eight, as
// the DOS console does; every other byte is a character cell in attribute
// 07h. Writing the last column goes on to the next row, and a line feed on
// the last row scrolls the screen up by one row with a blank one below.
class Teletype {
public:
    static constexpr uint8_t attribute = 0x07;

    // cells: the 80 x 25 screen memory (character and attribute bytes).
    explicit Teletype(uint8_t* cells) : cells_(cells) {}

    // Returns true for a bell, which leaves the screen as it is.
    bool put(uint8_t byte);

    // Blanks in attribute 07h everywhere, the cursor at the top left.
    void clear();

    unsigned row() const { return row_; }
    unsigned column() const { return column_; }

private:
    void newLine();
    void cell(uint8_t character);

    uint8_t* cells_;
    unsigned row_ = 0;
    unsigned column_ = 0;
};

}

#endif
