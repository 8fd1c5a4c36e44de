/*
 * Turns numbers into text in small stack buffers and passes the bytes straight to the platform,
 * and parses characters and numbers from standard input. Reading works through one byte of
 * lookahead: peek() fills it, take() empties it, and the byte that ends a number stays there for
 * the next read. Each extraction checks the failed flag before it touches the input.
 */
#include "ConsoleStream.h"

OutStream consoleOut(platform::Stream::Output);
OutStream consoleErr(platform::Stream::Error);
InStream consoleIn;

namespace {

size_t textLength(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

}

OutStream& OutStream::operator<<(const char* text) {
    platform::writeText(stream_, text, textLength(text));
    return *this;
}

OutStream& OutStream::operator<<(char c) {
    platform::writeText(stream_, &c, 1);
    return *this;
}

// Fills the buffer from the right, so 0x1A2 in four digits gives 01A2. The buffer limits digits to
// 8.
OutStream& OutStream::writeHex(uint32_t value, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    char text[8];
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = hex[value & 0x0F];
    platform::writeText(stream_, text, static_cast<size_t>(digits));
    return *this;
}

OutStream& OutStream::writeUnsigned(uint32_t value) {
    // Ten digits hold the largest value, 4294967295.
    char text[10];
    int at = sizeof text;
    do {
        text[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    platform::writeText(stream_, text + at, sizeof text - at);
    return *this;
}

OutStream& OutStream::writeSigned(int32_t value) {
    if (value < 0) {
        *this << '-';
        // Negate in unsigned arithmetic so that the most negative value works.
        return writeUnsigned(0u - static_cast<uint32_t>(value));
    }
    return writeUnsigned(static_cast<uint32_t>(value));
}

int InStream::peek() {
    // End of input is -1, not NoByte, so it is kept like a byte until taken.
    if (lookahead_ == NoByte) lookahead_ = platform::readInput();
    return lookahead_;
}

int InStream::take() {
    int c = peek();
    lookahead_ = NoByte;
    return c;
}

bool InStream::skipSpace() {
    for (;;) {
        int c = peek();
        if (c < 0) return false;
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return true;
        take();
    }
}

namespace {

int digitValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Above every base, so end of input or a stray byte ends a number.
    return 99;
}

}

bool InStream::readNumber(uint32_t& value) {
    // Set before any failure, since the callers store it without checking the result.
    value = 0;
    if (failed_ || !skipSpace()) {
        failed_ = true;
        return false;
    }
    bool negative = false;
    if (peek() == '+' || peek() == '-') negative = take() == '-';
    if (digitValue(peek()) > 9) {
        failed_ = true;
        return false;
    }
    unsigned base = 10;
    // After a leading zero 017 gives 15 and 0x1F gives 31; a lone 0 leaves the loop below nothing
    // to read and gives 0.
    if (peek() == '0') {
        take();
        base = 8;
        if (peek() == 'x' || peek() == 'X') {
            take();
            base = 16;
        }
    }
    uint32_t result = 0;
    while (static_cast<unsigned>(digitValue(peek())) < base) {
        // Wraps modulo 2^32: 4294967297 gives 1.
        result = result * base + static_cast<uint32_t>(digitValue(take()));
    }
    value = negative ? 0u - result : result;
    return true;
}

InStream& InStream::operator>>(char& c) {
    c = 0;
    if (failed_ || !skipSpace()) {
        failed_ = true;
        return *this;
    }
    c = static_cast<char>(take());
    return *this;
}

InStream& InStream::operator>>(short& value) {
    uint32_t number;
    readNumber(number);
    // 70000 is stored as 4464.
    value = static_cast<short>(static_cast<uint16_t>(number & 0xFFFFu));
    return *this;
}

InStream& InStream::operator>>(int& value) {
    uint32_t number;
    readNumber(number);
    value = static_cast<int>(static_cast<int32_t>(number));
    return *this;
}

InStream& InStream::operator>>(long& value) {
    uint32_t number;
    readNumber(number);
    value = static_cast<long>(static_cast<int32_t>(number));
    return *this;
}
