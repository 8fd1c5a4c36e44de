#ifndef XMSKIT_TOOLS_CHECKLINE_H
#define XMSKIT_TOOLS_CHECKLINE_H

#include <stdint.h>

#include "Registers.h"

// One line of xmscheck's report, built in memory and written at once, so that
// it can be wrapped: no written line is longer than `width` columns. A long
// line breaks at the last blank that fits, and the rest is indented.
class CheckLine {
public:
    static constexpr unsigned width = 79;
    static constexpr unsigned indent = 4;

    CheckLine& operator<<(const char* text);
    CheckLine& operator<<(char c);
    CheckLine& operator<<(unsigned value);
    CheckLine& operator<<(const CheckLine& other);
    // "nnh": two, four or eight hexadecimal digits.
    CheckLine& byte(unsigned value) { return hex(value, 2); }
    CheckLine& word(unsigned value) { return hex(value, 4); }
    CheckLine& dword(uint32_t value) { return hex(value, 8); }
    // The digits alone, without the "h".
    CheckLine& digits(uint32_t value, unsigned count);
    // An XMS error code with its meaning: "A7h (the length is invalid)".
    CheckLine& code(uint8_t value);
    // The answer of a call: "AX=0001h", or "AX=0000h BL=nnh (meaning)"; the
    // meaning is left out when the code is `known`, the one the line names
    // already.
    CheckLine& answer(const Registers& r, int known = -1);

    bool empty() const { return length_ == 0; }
    // Writes the line, wrapped, and a line end; the line is empty afterwards.
    void print();

private:
    CheckLine& hex(uint32_t value, unsigned digits);

    // The longest line seen on the test machines is 240 characters.
    static constexpr unsigned capacity = 400;
    char text_[capacity];
    unsigned length_ = 0;
};

#endif
