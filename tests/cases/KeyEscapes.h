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

// Calls key(extended, code, typedAhead) for each key of the text, up to its
// NUL: code is the character, or an extended key's scan code. Returns null
// when the whole text was read, else what is wrong with it (and the keys
// before the fault have been given).
template <typename OnKey>
const char* parse(const char* text, OnKey&& key) {
    bool ahead = false;
    while (*text != '\0') {
        char c = *text++;
        bool extended = false;
        if (c == '\\') {
            char e = *text;
            if (e == '\0') return "a backslash ends the keys";
            ++text;
            switch (e) {
            case 'a':
                ahead = true;
                continue;
            case 'r': c = '\r'; break;
            case 'n': c = '\n'; break;
            case 'e': c = 0x1B; break;
            case 't': c = '\t'; break;
            case 'b': c = '\b'; break;
            case 's': c = ' '; break;
            case '\\': c = '\\'; break;
            case 'x':
            case 'k': {
                int high = hexDigit(text[0]);
                int low = high < 0 ? -1 : hexDigit(text[1]);
                if (low < 0) return e == 'x' ? "\\x takes two hexadecimal digits" : "\\k takes two hexadecimal digits";
                text += 2;
                extended = e == 'k';
                c = static_cast<char>(high * 16 + low);
                break;
            }
            default: return "an unknown key escape";
            }
        }
        key(extended, static_cast<unsigned char>(c), ahead);
        ahead = false;
    }
    return ahead ? "\\a ends the keys: no key follows to be typed ahead" : nullptr;
}

}

#endif
