#include "TextScreenView.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "CodePage437.h"
#include "Files.h"
#include "Settings.h"

namespace host {

namespace {

// The colour text mode numbers its colours blue = 1, green = 2, red = 4;
// the terminal's colour numbers have red = 1 and blue = 4.
const char terminalColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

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
    appendUtf8(out, codePage437Glyph(character));
    return out;
}

std::string terminalRow(const uint8_t* cells, unsigned row, unsigned terminalColumns) {
    unsigned columns = terminalColumns < screenColumns ? terminalColumns : screenColumns;
    // Each row is placed on its own, so a narrow terminal never wraps a row
    // into the next one.
    std::string out = "\x1b[" + std::to_string(row + 1) + ";1H";
    int current = -1;
    for (unsigned column = 0; column < columns; ++column) {
        const uint8_t* cell = cells + (row * screenColumns + column) * 2;
        if (cell[1] != current) {
            current = cell[1];
            out += "\x1b[" + attributeRendition(cell[1]) + "m";
        }
        appendUtf8(out, codePage437Glyph(cell[0]));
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
