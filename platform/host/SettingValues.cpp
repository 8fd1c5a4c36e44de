/*
 * Checks the text of single settings: a reader writes its output field only once the whole text
 * has passed, so a refused value leaves the field as it was.
 */
#include "SettingValues.h"

namespace host {

bool readNumber(const std::string& text, uint32_t max, uint32_t& value) {
    if (text.empty()) return false;
    uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<unsigned>(c - '0');
        // Past max it stays past it, and the product cannot overflow.
        if (result > max) return false;
    }
    // The cast loses nothing, since result is at most max.
    value = static_cast<uint32_t>(result);
    return true;
}

bool readFileName(const std::string& text, std::string& field, std::string& expected) {
    if (text.empty()) {
        expected = "a file name";
        return false;
    }
    field = text;
    return true;
}

}
