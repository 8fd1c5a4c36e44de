#include "CaseKeys.h"

#include <stdio.h>
#include <stdlib.h>

namespace cases {

namespace {

int hexPair(const std::string& text, size_t at) {
    if (at + 2 > text.size()) return -1;
    int value = 0;
    for (size_t i = at; i < at + 2; ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

bool parseKeys(const std::string& escapes, std::vector<Key>& keys, std::string& error) {
    keys.clear();
    bool ahead = false;
    for (size_t i = 0; i < escapes.size(); ++i) {
        Key key;
        char c = escapes[i];
        if (c == '\\') {
            if (i + 1 >= escapes.size()) {
                error = "a backslash ends the keys";
                return false;
            }
            char e = escapes[++i];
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
                int value = hexPair(escapes, i + 1);
                if (value < 0) {
                    error = std::string("\\") + e + " takes two hexadecimal digits";
                    return false;
                }
                i += 2;
                key.extended = e == 'k';
                c = static_cast<char>(value);
                break;
            }
            default:
                error = std::string("unknown key escape \\") + e;
                return false;
            }
        }
        key.code = static_cast<unsigned char>(c);
        key.typedAhead = ahead;
        ahead = false;
        keys.push_back(key);
    }
    if (ahead) {
        error = "\\a ends the keys: no key follows to be typed ahead";
        return false;
    }
    return true;
}

std::string keyEscapes(const std::vector<Key>& keys) {
    std::string out;
    for (const Key& key : keys) {
        if (key.typedAhead) out += "\\a";
        char hex[8];
        if (key.extended) {
            snprintf(hex, sizeof hex, "\\k%02X", key.code);
            out += hex;
            continue;
        }
        switch (key.code) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case 0x1B: out += "\\e"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case ' ': out += "\\s"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (key.code > 0x20 && key.code < 0x7F) {
                out += static_cast<char>(key.code);
            } else {
                snprintf(hex, sizeof hex, "\\x%02X", key.code);
                out += hex;
            }
        }
    }
    return out;
}

}
