#ifndef XMSKIT_HOST_TEXTSCREENVIEW_H
#define XMSKIT_HOST_TEXTSCREENVIEW_H

#include <stdint.h>

#include <string>

// How the emulated colour text screen reaches the user: drawn on the terminal
// and written as snapshots to the screen= file.
namespace host {

constexpr unsigned screenColumns = 80;
constexpr unsigned screenRows = 25;
constexpr unsigned screenBytes = screenColumns * screenRows * 2;

// The select-graphic-rendition parameters for a cell attribute: the low
// nibble is the foreground (bit 3 bright), bits 4-6 the background and bit 7
// blinking, as the colour text mode has it after a mode set. Attribute 07h
// gives "0;37;40".
std::string attributeRendition(uint8_t attribute);

// The character of a screen byte as UTF-8, in the PC's code page 437 (byte 0
// shows as a blank).
std::string screenGlyph(uint8_t character);

// Escape sequences that draw the screen from the top-left corner of the
// terminal and put the cursor back where it was, clipped to the terminal's
// rows and columns.
std::string terminalImage(const uint8_t* cells, unsigned terminalRows, unsigned terminalColumns);

// One snapshot for the screen= file:
//   "key wait N\n"
//   25 lines of 80 characters, one per cell: printable ASCII (20h-7Eh) as
//     itself, every other byte as '.'
//   25 lines of 160 hex digits, the cells' attributes as uppercase pairs
// N counts the key waits of the process from 1.
std::string snapshotText(const uint8_t* cells, unsigned waitNumber);

// What one process shows. Before each key wait: the screen is drawn on the
// terminal when it differs from what was drawn last, and a snapshot is
// appended to the file. The screen the terminal starts with counts as drawn
// (initialCells, or when null a cleared screen: blanks in attribute 07h, as
// DOS leaves it), so that nothing covers the terminal's text until the
// program writes the screen.
class TextScreenView {
public:
    // terminalFd: where to draw, or -1 when standard output is no terminal.
    // snapshotPath: "" for no snapshots.
    TextScreenView(int terminalFd, std::string snapshotPath, const uint8_t* initialCells);

    void beforeKeyWait(const uint8_t* cells);
    const std::string& snapshotPath() const { return snapshotPath_; }

private:
    void draw(const uint8_t* cells);
    void appendSnapshot(const uint8_t* cells);

    int terminalFd_;
    std::string snapshotPath_;
    uint8_t shown_[screenBytes];
    unsigned waits_;
    bool snapshotFailed_;
};

}

#endif
