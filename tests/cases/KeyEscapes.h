#ifndef XMSKIT_TESTS_KEYESCAPES_H
#define XMSKIT_TESTS_KEYESCAPES_H

// The key escapes, read in one place by both of their readers: the table of
// cases on the host (CaseKeys.h) and HARNESS.COM inside DOS, whose script
// the package's DOS tests write too. It needs no library, so that the
// harness can take it as it is.
namespace keyescapes {

inline int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The two hexadecimal digits at text as a byte, or -1.
inline int hexPair(const char* text) {
    int high = hexDigit(text[0]);
    int low = high < 0 ? -1 : hexDigit(text[1]);
    return low < 0 ? -1 : high * 16 + low;
}

// The escapes that stand for one character each. A table rather than a
// switch: HARNESS.COM is built for size, and a switch over these letters
// becomes a jump table larger than the table itself.
struct SingleEscape {
    char escape;
    char character;
};
inline constexpr SingleEscape singleEscapes[] = {
    {'r', '\r'}, {'n', '\n'}, {'e', 0x1B}, {'t', '\t'}, {'b', '\b'}, {'s', ' '}, {'\\', '\\'},
};

// The character that a one-letter escape stands for, or -1.
inline int singleCharacter(char escape) {
    for (const SingleEscape& single : singleEscapes) {
        if (single.escape == escape) return static_cast<unsigned char>(single.character);
    }
    return -1;
}

enum class Fault { none, backslashAtTheEnd, notTwoHexDigits, unknownEscape, nothingTypedAhead };

// What is wrong, in words (for the host's messages: the harness names no
// fault, and so keeps no text of them).
inline const char* describe(Fault fault) {
    switch (fault) {
    case Fault::none: return "";
    case Fault::backslashAtTheEnd: return "a backslash ends the keys";
    case Fault::notTwoHexDigits: return "\\x and \\k take two hexadecimal digits";
    case Fault::unknownEscape: return "an unknown key escape";
    case Fault::nothingTypedAhead: return "\\a ends the keys: no key follows to be typed ahead";
    }
    return "";
}

// Calls key(extended, code, typedAhead) for each key of the text, up to its
// NUL: code is the character, or an extended key's scan code. Returns
// Fault::none when the whole text was read, else what is wrong with it (and
// the keys before the fault have been given).
template <typename OnKey>
Fault parse(const char* text, OnKey&& key) {
    bool ahead = false;
    while (*text != '\0') {
        char c = *text++;
        bool extended = false;
        if (c == '\\') {
            char e = *text;
            if (e == '\0') return Fault::backslashAtTheEnd;
            ++text;
            if (e == 'a') {
                ahead = true;
                continue;
            }
            if (e == 'x' || e == 'k') {
                int byte = hexPair(text);
                if (byte < 0) return Fault::notTwoHexDigits;
                text += 2;
                extended = e == 'k';
                c = static_cast<char>(byte);
            } else {
                int single = singleCharacter(e);
                if (single < 0) return Fault::unknownEscape;
                c = static_cast<char>(single);
            }
        }
        key(extended, static_cast<unsigned char>(c), ahead);
        ahead = false;
    }
    return ahead ? Fault::nothingTypedAhead : Fault::none;
}

}

#endif
