#ifndef XMSKIT_HOST_TEXTSCREENVIEW_H
#define XMSKIT_HOST_TEXTSCREENVIEW_H

#include <stdint.h>

#include <string>

#include "Console.h"

// How the emulated colour text screen reaches the user: drawn on the terminal
// and written as snapshots to the screen= file.
namespace host {

// The screen's geometry as the platform defines it for both machines.
constexpr unsigned screenColumns = platform::textColumns;
constexpr unsigned screenRows = platform::textRows;
constexpr unsigned screenBytes = platform::textScreenBytes;

// Makes count cells blanks in attribute 07h, as a mode set leaves the screen.
void blankCells(uint8_t* cells, unsigned count);

// The select-graphic-rendition parameters for a cell attribute: the low
// nibble is the foreground (bit 3 bright), bits 4-6 the background and bit 7
// blinking, as the colour text mode has it after a mode set. Attribute 07h
// gives "0;37;40".
std::string attributeRendition(uint8_t attribute);

// The character of a screen byte as UTF-8, in the PC's code page 437 (byte 0
// shows as a blank).
std::string screenGlyph(uint8_t character);

// The escape sequences that draw one screen row on the terminal's row of the
// same number, clipped to the terminal's columns; in a wider terminal the
// rest of the row is erased. Ends in the terminal's default rendition.
std::string terminalRow(const uint8_t* cells, unsigned row, unsigned terminalColumns);

// The terminal's cursor to a screen position, kept inside the terminal.
std::string terminalCursor(unsigned row, unsigned column, unsigned terminalRows, unsigned terminalColumns);

// The whole screen from the terminal's top-left corner, clipped to its rows
// and columns: every row, in a taller terminal the rows below erased, then
// the cursor at the screen's cursor.
std::string terminalImage(const uint8_t* cells, unsigned cursorRow, unsigned cursorColumn, unsigned terminalRows,
                          unsigned terminalColumns);

// One snapshot for the screen= file:
//   "key wait N\n"
//   25 lines of 80 characters, one per cell: printable ASCII (20h-7Eh) as
//     itself, every other byte as '.'
//   25 lines of 160 hex digits, the cells' attributes as uppercase pairs
// N counts the key waits of the process from 1.
std::string snapshotText(const uint8_t* cells, unsigned waitNumber);

// The terminal to draw on: the controlling terminal, whatever the standard
// streams were redirected to (opened is then true: the caller closes it);
// without one, a standard stream that is a terminal; else -1.
int openViewTerminal(bool& opened);

// The terminal and the snapshot file of one process. Until show is called
// the terminal is left to the program's text; from then on it shows the
// screen: show draws it whole, and each later update draws the rows that
// differ from what the terminal shows, and puts the terminal's cursor at
// the screen's when it is elsewhere. In the background nothing is drawn;
// the next drawing in the foreground draws the whole screen.
class TextScreenView {
public:
    // terminalFd: where to draw, or -1 for no terminal. snapshotPath: "" for
    // no snapshots.
    TextScreenView(int terminalFd, std::string snapshotPath);

    int terminal() const { return terminalFd_; }
    bool showsScreen() const { return showing_; }
    const std::string& snapshotPath() const { return snapshotPath_; }

    void show(const uint8_t* cells, unsigned cursorRow, unsigned cursorColumn);
    void update(const uint8_t* cells, unsigned cursorRow, unsigned cursorColumn);
    // Clears the terminal and puts its cursor at the top left; when it shows
    // the screen, it then shows a blank one.
    void clear();
    void ring();

    // Appends a snapshot; called at every key wait.
    void snapshot(const uint8_t* cells);

private:
    bool write(const std::string& bytes);
    bool inBackground() const;
    void shown(const uint8_t* cells, unsigned cursorRow, unsigned cursorColumn);

    int terminalFd_;
    std::string snapshotPath_;
    bool showing_;
    bool missed_;  // a drawing was left out in the background
    uint8_t shown_[screenBytes];
    unsigned shownRow_, shownColumn_;  // where the terminal's cursor is
    unsigned waits_;
    bool snapshotFailed_;
};

}

#endif
