#ifndef XMSKIT_HOST_SETTINGS_H
#define XMSKIT_HOST_SETTINGS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "XMSCodes.h"

namespace host {

enum class HmaSetting { Free, Taken, None };

// lpt1=, lpt2=: one printer port of the emulated PC.
struct PrinterSetting {
    enum class Kind {
        Default,    // not given: /dev/lpN where it exists, else none
        None,       // none: the machine has no such port
        Simulated,  // status:HH[/HH...]: a printer that answers these status bytes in turn
        Device,     // a path: a real parallel port through the Linux lp driver
    };

    Kind kind = Kind::Default;
    std::vector<uint8_t> statuses;  // Simulated: one or more
    std::string path;               // Device: absolute

    static PrinterSetting none();
    static PrinterSetting simulated(const std::vector<uint8_t>& statuses);
    static PrinterSetting device(const std::string& path);

    // Reads a value of lpt1= or lpt2=: none, status:HH[/HH...] with one or
    // two hexadecimal digits each, or a path beginning with /. False for
    // anything else.
    static bool parse(const std::string& text, PrinterSetting& out);

    bool operator==(const PrinterSetting& other) const {
        return kind == other.kind && statuses == other.statuses && path == other.path;
    }
    bool operator!=(const PrinterSetting& other) const { return !(*this == other); }
};

// The emulated PC's settings, read from XMSKIT_PC: comma-separated key=value,
// each key declared by the device that reads it (Device.h).
struct Settings {
    // The largest xms=: 4 GB less 1 KB, more than any 16-bit figure tells.
    static constexpr uint32_t largestXmsKB = 4194303;

    bool xmsInstalled = true;      // xms=none: no driver answers
    uint32_t xmsKB = 15360;        // xms=KB, or from memory=MB (xmsKBOfMemory)
    uint16_t xmsVersion = xmsVersion::v3;  // version=2.0|3.0: the XMS version the driver is (BCD)
    HmaSetting hma = HmaSetting::Free;
    unsigned handles = 32;
    PrinterSetting lpt[2];         // lpt1=, lpt2=
    std::string prn;               // prn=FILE: "" means /dev/lp0
    std::string screen;            // screen=FILE: "" means no snapshots
    bool v86 = false;              // v86=on: DOS runs in V86 mode under a memory manager
    // fault=NAME[/NAME...]: ways in which the XMS driver is wrong on purpose,
    // for tests only (faults/XmsFault.h), once each in the table's order.
    std::vector<std::string> faults;

    // memory=MB: a machine of that much memory, its driver's free figures as
    // DOSBox and DOSBox-X give them with EMS off: all but the first MB and
    // the 64 KB of the HMA (15,296 KB at 16 MB).
    static constexpr uint32_t smallestMemoryMB = 2;
    static constexpr uint32_t largestMemoryMB = 4096;
    static constexpr uint32_t xmsKBOfMemory(uint32_t megabytes) { return megabytes * 1024 - 1088; }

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
