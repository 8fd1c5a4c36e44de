#ifndef XMSKIT_PLATFORM_CONSOLESTREAM_H
#define XMSKIT_PLATFORM_CONSOLESTREAM_H

#include <stdint.h>

#include "Console.h"

// A number written in uppercase hexadecimal digits, as many as its width
// has, leading zeros kept: hexByte two ("%02X"), hexWord four, hexLong eight.
struct HexByte {
    uint8_t value;
};
struct HexWord {
    uint16_t value;
};
struct HexLong {
    uint32_t value;
};
constexpr HexByte hexByte(unsigned value) { return HexByte{static_cast<uint8_t>(value)}; }
constexpr HexWord hexWord(unsigned value) { return HexWord{static_cast<uint16_t>(value)}; }
constexpr HexLong hexLong(uint32_t value) { return HexLong{value}; }

// Console output: texts, characters and numbers in decimal, each insertion
// written out at once.
class OutStream {
public:
    constexpr explicit OutStream(platform::Stream stream) : stream_(stream) {}

    OutStream& operator<<(const char* text);
    OutStream& operator<<(char c);
    OutStream& operator<<(short value) { return writeSigned(value); }
    OutStream& operator<<(unsigned short value) { return writeUnsigned(value); }
    OutStream& operator<<(int value) { return writeSigned(static_cast<int32_t>(value)); }
    OutStream& operator<<(unsigned value) { return writeUnsigned(static_cast<uint32_t>(value)); }
    OutStream& operator<<(long value) { return writeSigned(static_cast<int32_t>(value)); }
    OutStream& operator<<(unsigned long value) { return writeUnsigned(static_cast<uint32_t>(value)); }
    OutStream& operator<<(HexByte hex) { return writeHex(hex.value, 2); }
    OutStream& operator<<(HexWord hex) { return writeHex(hex.value, 4); }
    OutStream& operator<<(HexLong hex) { return writeHex(hex.value, 8); }

private:
    OutStream& writeHex(uint32_t value, int digits);
    OutStream& writeSigned(int32_t value);
    OutStream& writeUnsigned(uint32_t value);

    platform::Stream stream_;
};

// Console input from standard input. White space is skipped before each
// value. Numbers take an optional sign and are decimal, octal after a leading
// "0" or hexadecimal after "0x"/"0X"; they are read as 32 bits, and a 16-bit
// target keeps the low 16. A value that cannot be read (not a number, end of
// input) is stored as 0 and the stream stays failed from then on.
class InStream {
public:
    constexpr InStream() : lookahead_(NoByte), failed_(false) {}

    InStream& operator>>(char& c);
    InStream& operator>>(short& value);
    InStream& operator>>(int& value);
    InStream& operator>>(long& value);

    bool failed() const { return failed_; }

private:
    static constexpr int NoByte = -2;
    int peek();
    int take();
    bool skipSpace();
    bool readNumber(uint32_t& value);

    int lookahead_;
    bool failed_;
};

extern OutStream consoleOut;
extern OutStream consoleErr;
extern InStream consoleIn;

#endif
