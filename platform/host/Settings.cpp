/*
 * Turns the text of XMSKIT_PC into a Settings value and formats text for messages. Settings::parse
 * cuts the text at commas and each item at its first equals sign, refuses repeats and conflicts,
 * and hands the pair to apply, which looks the key up and lets the key's own reader store the
 * value. The result is gathered in a local Settings and copied out after the last item, so a
 * failure leaves the caller's untouched.
 */
#include "Settings.h"

#include <set>

#include "Device.h"

namespace host {

namespace {

// The value of a hexadecimal digit, either case; -1 for any other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// HH[/HH...]: one or two hexadecimal digits each.
bool readStatuses(const std::string& list, std::vector<uint8_t>& out) {
    // On failure out may hold the bytes read before the bad one; PrinterSetting::parse passes a
    // local list and drops it then.
    out.clear();
    size_t at = 0;
    for (;;) {
        size_t end = list.find('/', at);
        if (end == std::string::npos) end = list.size();
        size_t length = end - at;
        // An empty part fails here, so "5/" is refused: after the 5, at is 2, the end of the list,
        // and length is 0. Success thus gives at least one byte, and two digits cannot exceed FFh.
        if (length < 1 || length > 2) return false;
        int value = 0;
        for (size_t i = at; i < end; ++i) {
            int digit = hexDigit(list[i]);
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        out.push_back(static_cast<uint8_t>(value));
        if (end == list.size()) return true;
        at = end + 1;
    }
}

// The result is false every time, so that a caller can set the error and fail in one statement.
bool bad(std::string& error, const std::string& key, const std::string& value, const std::string& expected) {
    error = "XMSKIT_PC: bad value " + quotedForMessage(value) + " for " + key + " (" + expected + ")";
    return false;
}

std::string knownKeys() {
    std::string known;
    for (size_t d = 0; d < machineDeviceCount; ++d) {
        for (const SettingKey& k : machineDevices[d]->keys()) known += (known.empty() ? "" : ", ") + k.key;
    }
    return known;
}

bool apply(const std::string& key, const std::string& value, Settings& s, std::string& error) {
    const SettingKey* declared = findSettingKey(key);
    if (declared == nullptr) {
        error = "XMSKIT_PC: unknown setting " + quotedForMessage(key) + " (known: " + knownKeys() + ")";
        return false;
    }
    std::string expected;
    if (!declared->read(value, s, expected)) return bad(error, key, value, expected);
    return true;
}

}

PrinterSetting PrinterSetting::none() {
    PrinterSetting setting;
    setting.kind = Kind::None;
    return setting;
}

PrinterSetting PrinterSetting::simulated(const std::vector<uint8_t>& statuses) {
    PrinterSetting setting;
    setting.kind = Kind::Simulated;
    setting.statuses = statuses;
    return setting;
}

PrinterSetting PrinterSetting::device(const std::string& path) {
    PrinterSetting setting;
    setting.kind = Kind::Device;
    setting.path = path;
    return setting;
}

bool PrinterSetting::parse(const std::string& text, PrinterSetting& out) {
    static const char statusPrefix[] = "status:";
    // sizeof counts the closing zero byte as well: 8 - 1 = 7 characters to compare and skip.
    const size_t prefixLength = sizeof statusPrefix - 1;
    if (text == "none") {
        out = none();
        return true;
    }
    if (!text.empty() && text[0] == '/') {
        out = device(text);
        return true;
    }
    std::vector<uint8_t> statuses;
    // The comparison must come first: substr throws when the text is shorter than the prefix, and
    // a text that matched is long enough.
    if (text.compare(0, prefixLength, statusPrefix) != 0 || !readStatuses(text.substr(prefixLength), statuses)) {
        return false;
    }
    out = simulated(statuses);
    return true;
}

std::string escapedForMessage(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Taken as unsigned, bytes from 80h up pass through unchanged; as a signed char they would be
    // negative and count as below 20h.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            // High digit first: a line feed, 0Ah, becomes \x0A.
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string quotedForMessage(const std::string& text) { return "\"" + escapedForMessage(text) + "\""; }

bool Settings::parse(const std::string& text, Settings& out, std::string& error) {
    Settings s;
    std::set<std::string> seen;
    size_t at = 0;
    while (at < text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        std::string item = text.substr(at, comma - at);
        // A trailing comma would otherwise end the loop without a word.
        bool last = comma == text.size();
        // After the last item this is one past the size, which ends the loop. An empty text never
        // enters it and gives the defaults.
        at = comma + 1;

        size_t equals = item.find('=');
        if (item.empty()) {
            error = "XMSKIT_PC: empty setting in " + quotedForMessage(text);
            return false;
        }
        if (equals == std::string::npos) {
            error = "XMSKIT_PC: setting " + quotedForMessage(item) + " needs key=value";
            return false;
        }
        std::string key = item.substr(0, equals);
        // The value keeps any further equals sign, as a file name may contain one.
        std::string value = item.substr(equals + 1);
        if (!seen.insert(key).second) {
            error = "XMSKIT_PC: " + quotedForMessage(key) + " is set twice";
            return false;
        }
        // Both say how much memory the driver manages.
        if ((key == "memory" && seen.count("xms") != 0) || (key == "xms" && seen.count("memory") != 0)) {
            error = "XMSKIT_PC: xms and memory are both set (give one)";
            return false;
        }
        if (!apply(key, value, s, error)) return false;
        // For "v86=on," the comma is at 6, so at becomes 7, the size of the text, and the item
        // after the comma would never be looked at.
        if (!last && at == text.size()) {
            error = "XMSKIT_PC: empty setting in " + quotedForMessage(text);
            return false;
        }
    }
    out = s;
    return true;
}

}
