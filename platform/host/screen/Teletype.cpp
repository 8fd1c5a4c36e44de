/*
 * Puts console bytes into the screen memory at a cursor of its own: put handles the control bytes
 * and passes the others to cell, which moves on to newLine after the last column.
 */
#include "Teletype.h"

#include <string.h>

#include "TextScreenView.h"

namespace host {

bool Teletype::put(uint8_t byte) {
    switch (byte) {
    case '\a':
        return true;
    case '\b':
        if (column_ > 0) --column_;
        break;
    case '\r':
        column_ = 0;
        break;
    case '\n':
        // The host's text streams write a bare line feed where DOS writes
        // carriage return and line feed.
        column_ = 0;
        newLine();
        break;
    case '\t':
        // Writes at least one blank: from column 8 the tab ends at 16, and from 79 cell wraps to
        // column 0, which ends the loop too.
        do {
            cell(' ');
        } while (column_ % 8 != 0);
        break;
    default:
        cell(byte);
        break;
    }
    return false;
}

void Teletype::clear() {
    blankCells(cells_, screenColumns * screenRows);
    row_ = 0;
    column_ = 0;
}

void Teletype::newLine() {
    if (row_ + 1 < screenRows) {
        ++row_;
        return;
    }
    const unsigned rowBytes = screenColumns * 2;
    memmove(cells_, cells_ + rowBytes, rowBytes * (screenRows - 1));
    blankCells(cells_ + rowBytes * (screenRows - 1), screenColumns);
}

void Teletype::cell(uint8_t character) {
    uint8_t* at = cells_ + (row_ * screenColumns + column_) * 2;
    at[0] = character;
    at[1] = attribute;
    if (++column_ == screenColumns) {
        column_ = 0;
        newLine();
    }
}

}
