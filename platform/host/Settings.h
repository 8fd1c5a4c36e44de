#ifndef XMSKIT_HOST_SETTINGS_H
#define XMSKIT_HOST_SETTINGS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "XMSCodes.h"

namespace host {

enum class HmaSetting { Free, Taken, None };

// Ways in which the emulated driver departs from XMS 3.0, chosen with
// depart=NAME[/NAME...]. For tests of programs that check a driver
// (xmscheck) only: each makes the driver wrong on purpose.
enum XmsDeparture : uint64_t {
    DepartVersion = 1ull << 0,      // version: 00h gives a version that is not BCD and denies the HMA
    DepartHma = 1ull << 1,          // hma: the owner's second request and a release of an HMA not held succeed
    DepartHmaRefused = 1ull << 2,   // hma-refused: every second request of the free HMA is refused with 91h
    DepartHmaRelease = 1ull << 3,   // hma-release: the owner's release frees the HMA but answers 93h
    DepartA20 = 1ull << 4,          // a20: a disable turns the line off whatever the local count, answering 1
    DepartA20Stuck = 1ull << 5,     // a20-stuck: 06h never turns the line off
    DepartA20Enable = 1ull << 6,    // a20-enable: 03h and 05h are refused with 82h
    DepartA20Query = 1ull << 7,     // a20-query: 07h leaves BL = 01h
    DepartFreeMemory = 1ull << 8,   // free-memory: 08h and 88h tell a largest block 1 KB larger than the total
    DepartAlloc = 1ull << 9,        // alloc: blocks of up to 2 KB are refused (A0h); other refusals have the wrong code
    DepartRelease = 1ull << 10,     // release: a locked block is freed; freeing an invalid handle succeeds
    DepartLeak = 1ull << 11,        // leak: a freed block's memory is never free again
    DepartOddMove = 1ull << 12,     // odd-move: moves of odd length are carried out
    DepartMoveBounds = 1ull << 13,  // move-bounds: a move past a block's end is cut to the block and succeeds
    DepartOverlap = 1ull << 14,     // overlap: a forward overlapping move repeats bytes; a backward one is refused with A7h
    DepartMoveHandles = 1ull << 15, // move-handles: invalid handles of a move are refused with A2h
    DepartShortMove = 1ull << 16,   // short-move: every move leaves out its last two bytes
    DepartLocks = 1ull << 17,       // locks: 0Ch answers address 0 and the count stops at FFh silently; 0Dh lowers no count
    DepartInfo = 1ull << 18,        // info: 0Eh and 8Eh tell one free handle too many, one KB too many and no lock
    DepartRealloc = 1ull << 19,     // realloc: 0Fh and 8Fh answer 1 and leave the size, locked blocks too
    DepartHandleCode = 1ull << 20,  // handle-code: an invalid handle is refused with 8Eh instead of A2h
    DepartWide = 1ull << 21,        // wide: 89h allocates 1 KB less than asked and refuses with 80h; 8Fh is refused with 80h
    DepartFunctions = 1ull << 22,   // functions: an unknown function answers AX = 1
    DepartA20Global = 1ull << 23,   // a20-global: a local disable to count 0 turns the line off under a global enable
    DepartA20Wrap = 1ull << 24,     // a20-wrap: the local count has 16 bits and wraps at 65536 enables
    DepartShortGrant = 1ull << 25,  // short-grant: 89h and 8Fh take only the low 16 bits of the KB asked
    DepartQueryNoLocal = 1ull << 26,  // query-no-local: 07h tells the line off while only local enables hold it
    DepartQueryNoGlobal = 1ull << 27, // query-no-global: 07h tells the line off while only a global enable holds it
    DepartQuerySticky = 1ull << 28,   // query-sticky: 07h tells the line on once it has been on
    DepartRefusedResize = 1ull << 29, // refused-resize: a refused growth leaves the block 1 KB smaller
    DepartInfoGaps = 1ull << 30,      // info-gaps: 0Eh and 8Eh count each stretch of free memory as a handle in use
    DepartLastHandle = 1ull << 31,    // last-handle: 09h of 0 KB with one handle left makes a block of the largest free memory
    DepartLockAddress = 1ull << 32, // lock-address: 0Ch answers the address 1 KB past the block's
};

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
    uint64_t departures = 0;       // depart=NAME[/NAME...]: XmsDeparture bits, tests only

    // memory=MB: a machine of that much memory, its driver's free figures as
    // DOSBox and DOSBox-X give them with EMS off: all but the first MB and
    // the 64 KB of the HMA (15,296 KB at 16 MB).
    static constexpr uint32_t smallestMemoryMB = 2;
    static constexpr uint32_t largestMemoryMB = 4096;
    static constexpr uint32_t xmsKBOfMemory(uint32_t megabytes) { return megabytes * 1024 - 1088; }

    // The names of depart=, in the order of the XmsDeparture bits.
    static const char* const departureNames[];
    static const unsigned departureCount;

    // Parses text; on a bad key or value returns false and sets error to a
    // one-line message naming the setting.
    static bool parse(const std::string& text, Settings& out, std::string& error);
};

// Reads a value of depart=, NAME[/NAME...], into XmsDeparture bits; false for
// a name that is none of departureNames, with expected saying what they are.
bool readDepartures(const std::string& value, uint64_t& departures, std::string& expected);

// A setting's text for a message, control bytes written as \xHH so that the
// message stays one line (and a terminal shows it as it is).
std::string escapedForMessage(const std::string& text);
// The same in double quotes.
std::string quotedForMessage(const std::string& text);

}

#endif
