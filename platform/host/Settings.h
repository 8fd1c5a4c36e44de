#ifndef XMSKIT_HOST_SETTINGS_H
#define XMSKIT_HOST_SETTINGS_H

#include <stdint.h>

#include <string>

namespace host {

enum class HmaSetting { Free, Taken, None };

// The emulated PC's settings, read from XMSKIT_PC: comma-separated key=value.
struct Settings {
    // The largest xms=: 4 GB less 1 KB, more than any 16-bit figure tells.
    static constexpr uint32_t largestXmsKB = 4194303;

    bool xmsInstalled = true;      // xms=none: no driver answers
    uint32_t xmsKB = 15360;        // xms=KB
    HmaSetting hma = HmaSetting::Free;
    unsigned handles = 32;
    std::string lpt[2];            // lpt1=, lpt2=: "" means the default
    std::string prn;               // prn=FILE: "" means /dev/lp0
    std::string screen;            // screen=FILE: "" means no snapshots

    // Parses text; on a bad key or value returns false and sets error to a
    // one-line message naming the setting.
    static bool parse(const std::string& text, Settings& out, std::string& error);
};

// A setting's text for a message, control bytes written as \xHH so that the
// message stays one line (and a terminal shows it as it is).
std::string escapedForMessage(const std::string& text);
// The same in double quotes.
std::string quotedForMessage(const std::string& text);

}

#endif
