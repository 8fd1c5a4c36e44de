/*
 * Turns the screen's cells into escape sequences and snapshot text, and sends them out.
 * terminalImage joins the rows that fit and ends with the cursor; colours and glyphs come from two
 * lookup tables. TextScreenView remembers the cells and cursor it last sent: show draws
 * everything, while update sends the rows that differ and does nothing before show has switched
 * the view over. Both go through write, which in the background drops the drawing and sets
 * missed_, so that the next update turns into a show.
 */
#include "TextScreenView.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "Files.h"
#include "Settings.h"

namespace host {

namespace {

// Code page 437 as Unicode code points, the glyphs the PC's character
// generator draws for each byte.
const uint16_t codePage437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The colour text mode numbers its colours blue = 1, green = 2, red = 4;
// the terminal's colour numbers have red = 1 and blue = 4.
const char terminalColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// The table's code points have 16 bits, so three bytes are enough. U+00E9 takes the second form
// and becomes C3 A9; U+2588 takes the third and becomes E2 96 88.
void appendUtf8(std::string& out, uint16_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// The host:: is needed: without it the name would find only this function, which takes no pointer
// and size.
bool writeAll(int fd, const std::string& bytes) { return host::writeAll(fd, bytes.data(), bytes.size()); }

// Gives the PC screen's own size when the terminal's cannot be read or is reported as zero, so
// callers get rows and columns above zero.
void terminalSize(int fd, unsigned& rows, unsigned& columns) {
    rows = screenRows;
    columns = screenColumns;
    struct winsize size;
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        columns = size.ws_col;
    }
}

}

int openViewTerminal(bool& opened) {
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    opened = fd >= 0;
    // These streams are borrowed, not opened here: opened stays false, and the caller must leave
    // them open.
    if (fd < 0) fd = ::isatty(STDOUT_FILENO) ? STDOUT_FILENO : ::isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
    return fd;
}

void blankCells(uint8_t* cells, unsigned count) {
    for (unsigned i = 0; i < count * 2; i += 2) {
        cells[i] = ' ';
        cells[i + 1] = 0x07;
    }
}

// The leading 0 resets the rendition, so blinking from the cell before does not carry over.
// Attribute 1Eh gives "0;93;44", bright yellow on blue; 9Eh adds the blinking and gives
// "0;5;93;44".
std::string attributeRendition(uint8_t attribute) {
    std::string text = "0;";
    if (attribute & 0x80) text += "5;";
    text += (attribute & 0x08) ? '9' : '3';
    text += terminalColour[attribute & 0x07];
    text += ";4";
    text += terminalColour[(attribute >> 4) & 0x07];
    return text;
}

std::string screenGlyph(uint8_t character) {
    std::string out;
    appendUtf8(out, codePage437[character]);
    return out;
}

std::string terminalRow(const uint8_t* cells, unsigned row, unsigned terminalColumns) {
    unsigned columns = terminalColumns < screenColumns ? terminalColumns : screenColumns;
    // Each row is placed on its own, so a narrow terminal never wraps a row
    // into the next one.
    std::string out = "\x1b[" + std::to_string(row + 1) + ";1H";
    // No attribute byte equals -1, so the first cell sends its rendition; after that only a change
    // of attribute does, which keeps runs of one colour short.
    int current = -1;
    for (unsigned column = 0; column < columns; ++column) {
        // Two bytes per cell, the character first: row 1, column 2 is cell 82, at byte 164.
        const uint8_t* cell = cells + (row * screenColumns + column) * 2;
        if (cell[1] != current) {
            current = cell[1];
            out += "\x1b[" + attributeRendition(cell[1]) + "m";
        }
        appendUtf8(out, codePage437[cell[0]]);
    }
    out += "\x1b[0m";
    // Whatever the terminal held beyond the screen's width is not the PC's.
    if (terminalColumns > screenColumns) out += "\x1b[K";
    return out;
}

std::string terminalCursor(unsigned row, unsigned column, unsigned terminalRows, unsigned terminalColumns) {
    // Row 24 on a terminal of 20 rows becomes 19, sent as 20 because the terminal counts from 1.
    // The test for zero keeps the unsigned subtraction from wrapping round.
    if (terminalRows > 0 && row >= terminalRows) row = terminalRows - 1;
    if (terminalColumns > 0 && column >= terminalColumns) column = terminalColumns - 1;
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

std::string terminalImage(const uint8_t* cells, unsigned cursorRow, unsigned cursorColumn, unsigned terminalRows,
                          unsigned terminalColumns) {
    unsigned rows = terminalRows < screenRows ? terminalRows : screenRows;
    std::string out;
    for (unsigned row = 0; row < rows; ++row) out += terminalRow(cells, row, terminalColumns);
    // In a terminal of 30 rows this goes to row 26 and erases from there to the end.
    if (terminalRows > screenRows) out += "\x1b[" + std::to_string(screenRows + 1) + ";1H\x1b[J";
    return out + terminalCursor(cursorRow, cursorColumn, terminalRows, terminalColumns);
}

std::string snapshotText(const uint8_t* cells, unsigned waitNumber) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "key wait " + std::to_string(waitNumber) + "\n";
    for (unsigned row = 0; row < screenRows; ++row) {
        for (unsigned column = 0; column < screenColumns; ++column) {
            uint8_t c = cells[(row * screenColumns + column) * 2];
            out += (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '.';
        }
        out += '\n';
    }
    // The attributes follow in a second pass, so that the character lines above read as the screen
    // does. Attribute 1Eh is written as "1E", high nibble first.
    for (unsigned row = 0; row < screenRows; ++row) {
        for (unsigned column = 0; column < screenColumns; ++column) {
            uint8_t a = cells[(row * screenColumns + column) * 2 + 1];
            out += digits[a >> 4];
            out += digits[a & 0x0F];
        }
        out += '\n';
    }
    return out;
}

TextScreenView::TextScreenView(int terminalFd, std::string snapshotPath)
    : terminalFd_(terminalFd), snapshotPath_(std::move(snapshotPath)), showing_(false), missed_(false),
      shownRow_(0), shownColumn_(0), waits_(0), snapshotFailed_(false) {
    blankCells(shown_, screenColumns * screenRows);
}

void TextScreenView::show(const uint8_t* cells, unsigned cursorRow, unsigned cursorColumn) {
    if (terminalFd_ < 0) return;
    // Set before the drawing is tried: a show left out in the background still switches the view
    // over, and missed_ brings the next update back here.
    showing_ = true;
    unsigned rows, columns;
    // Asked again for each drawing, so a resized terminal is clipped to its present size.
    terminalSize(terminalFd_, rows, columns);
    if (write(terminalImage(cells, cursorRow, cursorColumn, rows, columns))) {
        shown(cells, cursorRow, cursorColumn);
        missed_ = false;
    }
}

void TextScreenView::update(const uint8_t* cells, unsigned cursorRow, unsigned cursorColumn) {
    if (!showing_) return;
    // What the terminal shows is not known after a drawing was left out.
    if (missed_) return show(cells, cursorRow, cursorColumn);
    unsigned rows, columns;
    terminalSize(terminalFd_, rows, columns);
    const unsigned rowBytes = screenColumns * 2;
    std::string out;
    for (unsigned row = 0; row < screenRows && row < rows; ++row) {
        // Compares characters and attributes together; one changed cell draws its whole row again.
        if (memcmp(cells + row * rowBytes, shown_ + row * rowBytes, rowBytes) != 0) {
            out += terminalRow(cells, row, columns);
        }
    }
    // Drawing rows moves the terminal's cursor, so it is placed again after any row, even when the
    // screen's own cursor has not moved.
    if (out.empty() && cursorRow == shownRow_ && cursorColumn == shownColumn_) return;
    out += terminalCursor(cursorRow, cursorColumn, rows, columns);
    // The copy changes only when the write succeeds. After a failure the rows still differ from
    // it, and the next update sends them again.
    if (write(out)) shown(cells, cursorRow, cursorColumn);
}

void TextScreenView::shown(const uint8_t* cells, unsigned cursorRow, unsigned cursorColumn) {
    // Copied rather than kept as a pointer, since the program goes on changing the cells and
    // update needs the earlier contents to compare with.
    memcpy(shown_, cells, screenBytes);
    shownRow_ = cursorRow;
    shownColumn_ = cursorColumn;
}

void TextScreenView::clear() {
    if (terminalFd_ < 0) return;
    // Works before show as well, and does not set showing_: a cleared terminal goes on taking
    // plain text.
    if (write("\x1b[H\x1b[2J")) {
        blankCells(shown_, screenColumns * screenRows);
        shownRow_ = 0;
        shownColumn_ = 0;
    }
}

void TextScreenView::ring() {
    // Goes past write on purpose: a bell dropped in the background changes nothing on the screen,
    // so it must not set missed_ and cause a full redraw.
    if (terminalFd_ >= 0 && !inBackground()) writeAll(terminalFd_, "\a");
}

bool TextScreenView::inBackground() const {
    pid_t foreground = tcgetpgrp(terminalFd_);
    // When the foreground group cannot be read, tcgetpgrp gives -1 and the process counts as being
    // in the foreground, so drawing goes on.
    return foreground >= 0 && foreground != getpgrp();
}

// The terminal belongs to the foreground job: a process in the background
// (Ctrl-Z, then bg) draws nothing over the shell. It draws the whole screen
// once it is back in the foreground.
bool TextScreenView::write(const std::string& bytes) {
    if (inBackground()) {
        missed_ = true;
        return false;
    }
    return writeAll(terminalFd_, bytes);
}

void TextScreenView::snapshot(const uint8_t* cells) {
    // Counted before the file is opened, so a snapshot that fails still uses up its number and
    // leaves a gap in the file.
    ++waits_;
    if (snapshotPath_.empty()) return;
    int fd = openForAppending(snapshotPath_, settingMayCreate(snapshotPath_));
    bool written = fd >= 0 && writeAll(fd, snapshotText(cells, waits_));
    // Saved at once, because close may change errno before the message is made.
    int error = errno;
    // A failing close counts as a failed snapshot too, but it replaces the error only when the
    // writing had succeeded, so the first cause is the one reported.
    if (fd >= 0 && ::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    // A missing snapshot must not pass for an empty screen: say so, once.
    if (!written && !snapshotFailed_) {
        snapshotFailed_ = true;
        std::string message =
            "screen=" + escapedForMessage(snapshotPath_) + ": cannot write the snapshot: " + strerror(error) + "\n";
        writeAll(STDERR_FILENO, message);
    }
}

}
