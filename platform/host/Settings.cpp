#include "Settings.h"

#include <set>

#include "faults/XmsFault.h"

namespace host {

namespace {

// A decimal number without sign, at most max, read by its value: leading
// zeros, however many, change nothing.
bool readNumber(const std::string& text, uint32_t max, uint32_t& value) {
    if (text.empty()) return false;
    uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<unsigned>(c - '0');
        // Past max it stays past it, and the product cannot overflow.
        if (result > max) return false;
    }
    value = static_cast<uint32_t>(result);
    return true;
}

// The value of a hexadecimal digit, either case; -1 for any other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// HH[/HH...]: one or two hexadecimal digits each.
bool readStatuses(const std::string& list, std::vector<uint8_t>& out) {
    out.clear();
    size_t at = 0;
    for (;;) {
        size_t end = list.find('/', at);
        if (end == std::string::npos) end = list.size();
        size_t length = end - at;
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

bool bad(std::string& error, const std::string& key, const std::string& value, const char* expected) {
    error = "XMSKIT_PC: bad value " + quotedForMessage(value) + " for " + key + " (" + expected + ")";
    return false;
}

bool apply(const std::string& key, const std::string& value, Settings& s, std::string& error) {
    if (key == "xms") {
        if (value == "none") {
            s.xmsInstalled = false;
            return true;
        }
        uint32_t kb;
        if (!readNumber(value, Settings::largestXmsKB, kb)) {
            return bad(error, key, value, "a size in KB from 0 to 4194303, or none");
        }
        s.xmsInstalled = true;
        s.xmsKB = kb;
        return true;
    }
    if (key == "memory") {
        uint32_t megabytes;
        if (!readNumber(value, Settings::largestMemoryMB, megabytes) || megabytes < Settings::smallestMemoryMB) {
            return bad(error, key, value, "a size in MB from 2 to 4096");
        }
        s.xmsInstalled = true;
        s.xmsKB = Settings::xmsKBOfMemory(megabytes);
        return true;
    }
    if (key == "version") {
        if (value == "2.0") s.xmsVersion = xmsVersion::v2;
        else if (value == "3.0") s.xmsVersion = xmsVersion::v3;
        else return bad(error, key, value, "2.0 or 3.0");
        return true;
    }
    if (key == "hma") {
        if (value == "free") s.hma = HmaSetting::Free;
        else if (value == "taken") s.hma = HmaSetting::Taken;
        else if (value == "none") s.hma = HmaSetting::None;
        else return bad(error, key, value, "free, taken or none");
        return true;
    }
    if (key == "handles") {
        // 0 is a driver whose handles are all held by other programs: every
        // allocation is refused, which is worth being able to see.
        uint32_t n;
        if (!readNumber(value, 255, n)) return bad(error, key, value, "a number from 0 to 255");
        s.handles = n;
        return true;
    }
    if (key == "lpt1" || key == "lpt2") {
        if (!PrinterSetting::parse(value, s.lpt[key == "lpt1" ? 0 : 1])) {
            return bad(error, key, value, "none, status:HH[/HH...] or a path beginning with /");
        }
        return true;
    }
    if (key == "prn" || key == "screen") {
        if (value.empty()) return bad(error, key, value, "a file name");
        (key == "prn" ? s.prn : s.screen) = value;
        return true;
    }
    if (key == "v86") {
        if (value == "on") s.v86 = true;
        else if (value == "off") s.v86 = false;
        else return bad(error, key, value, "on or off");
        return true;
    }
    if (key == "fault") {
        std::string expected;
        if (!parseXmsFaultNames(value, s.faults, expected)) return bad(error, key, value, expected.c_str());
        return true;
    }
    error = "XMSKIT_PC: unknown setting " + quotedForMessage(key) +
            " (known: xms, memory, version, hma, handles, lpt1, lpt2, prn, screen, v86, fault)";
    return false;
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
    if (text.compare(0, prefixLength, statusPrefix) != 0 || !readStatuses(text.substr(prefixLength), statuses)) {
        return false;
    }
    out = simulated(statuses);
    return true;
}

std::string escapedForMessage(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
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
        if (!last && at == text.size()) {
            error = "XMSKIT_PC: empty setting in " + quotedForMessage(text);
            return false;
        }
    }
    out = s;
    return true;
}

}
