/*
 * Collects a report line in a fixed buffer and writes it out wrapped. The text, number and
 * hexadecimal formatters pass their characters through the single-character operator<<, which
 * drops what comes after the buffer is full, so none of them needs a bounds check of its own. They
 * return the line, so that calls chain. print() cuts the collected text into pieces and empties
 * the line, which can then be filled again.
 */
#include "CheckLine.h"

#include "ConsoleStream.h"
#include "XMSManager.h"

CheckLine& CheckLine::operator<<(char c) {
    if (length_ < capacity) text_[length_++] = c;
    return *this;
}

CheckLine& CheckLine::operator<<(const char* text) {
    while (*text != '\0') *this << *text++;
    return *this;
}

CheckLine& CheckLine::operator<<(unsigned value) {
    char digits[10];
    unsigned n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *this << digits[--n];
    return *this;
}

CheckLine& CheckLine::operator<<(const CheckLine& other) {
    for (unsigned i = 0; i < other.length_; ++i) *this << other.text_[i];
    return *this;
}

CheckLine& CheckLine::digits(uint32_t value, unsigned count) {
    while (count > 0) {
        unsigned nibble = (value >> (4 * --count)) & 0xFu;
        *this << static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
    }
    return *this;
}

CheckLine& CheckLine::hex(uint32_t value, unsigned count) { return digits(value, count) << 'h'; }

CheckLine& CheckLine::code(uint8_t value) {
    byte(value) << " (";
    // XMS 3.0's own names, begun in lower case inside a sentence.
    const char* name = XMSManager::errorName(value);
    // A blank or a small letter in second place marks an ordinary word: "The" becomes "the", while
    // "HMA" and "A20" keep their capital.
    bool word = name[1] == ' ' || (name[1] >= 'a' && name[1] <= 'z');
    *this << static_cast<char>(word && name[0] >= 'A' && name[0] <= 'Z' ? name[0] - 'A' + 'a' : name[0]);
    return *this << name + 1 << ')';
}

CheckLine& CheckLine::answer(const Registers& r, int known) {
    *this << "AX=";
    word(r.ax);
    if (r.ax == 0) {
        *this << " BL=";
        if (r.bl() == known) return byte(r.bl());
        code(r.bl());
    }
    return *this;
}

// Each written line goes out in one piece: a DOS call for every character
// would make the report crawl.
void CheckLine::print() {
    // Two bytes more than a full line, for the line end and the closing null.
    char piece[width + 2];
    unsigned start = 0;
    for (;;) {
        // Every piece but the first is indented, and starts past 0.
        unsigned n = 0;
        if (start != 0) {
            for (; n < indent; ++n) piece[n] = ' ';
        }
        unsigned room = width - n;
        unsigned end = length_;
        if (end - start > room) {
            // text_[end] may itself be the blank, so a piece can fill the whole room.
            end = start + room;
            while (end > start && text_[end] != ' ') --end;
            if (end == start) end = start + room;  // one word longer than a line
        }
        for (unsigned i = start; i < end; ++i) piece[n++] = text_[i];
        piece[n++] = '\n';
        piece[n] = '\0';
        consoleOut << piece;
        start = end;
        while (start < length_ && text_[start] == ' ') ++start;
        if (start >= length_) break;
    }
    length_ = 0;
}
