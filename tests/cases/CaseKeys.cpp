/*
 * Turns a case's key escapes into Key records and writes such records back as escapes. parseKeys
 * gathers the keys through a callback handed to keyescapes::parse, and keyEscapes spells each one
 * as a named, literal or hexadecimal escape. On a fault the caller gets false and a message, and
 * keys may still hold what came before it.
 */
#include "CaseKeys.h"

#include <stdio.h>

#include "KeyEscapes.h"

namespace cases {

bool parseKeys(const std::string& escapes, std::vector<Key>& keys, std::string& error) {
    keys.clear();
    keyescapes::Fault fault = keyescapes::parse(escapes.c_str(), [&](bool extended, unsigned char code, bool ahead) {
        keys.push_back(Key{extended, code, ahead});
    });
    // The parser is given a C string and cannot see past a NUL, so the full string is searched for
    // one here.
    if (fault == keyescapes::Fault::none && escapes.find('\0') == std::string::npos) return true;
    error = fault == keyescapes::Fault::none ? "a NUL byte in the keys" : keyescapes::describe(fault);
    return false;
}

std::string keyEscapes(const std::vector<Key>& keys) {
    std::string out;
    for (const Key& key : keys) {
        // The mark for a key typed ahead goes before the key's own escape.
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
