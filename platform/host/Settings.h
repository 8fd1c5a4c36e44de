#ifndef XMSKIT_HOST_SETTINGS_H
#define XMSKIT_HOST_SETTINGS_H

#include <stdint.h>

#include <string>

namespace host {

enum class HmaSetting { Free, Taken, None };

// Ways in which the emulated driver departs from XMS 3.0, chosen with
// depart=NAME[/NAME...]. For tests of programs that check a driver
// (xmscheck) only: each makes the driver wrong on purpose.
enum XmsDeparture : uint32_t {
    DepartVersion = 1u << 0,       // version: 00h gives a version that is not BCD and denies the HMA
    DepartHma = 1u << 1,           // hma: the owner's second request and a release of an HMA not held succeed
    DepartA20 = 1u << 2,           // a20: the disables turn the line off whatever the local count
    DepartFreeMemory = 1u << 3,    // free-memory: 08h and 88h tell a largest block 1 KB larger than the total
    DepartAlloc = 1u << 4,         // alloc: 0 KB refused; refusals with the wrong code (A1h for memory, A0h for handles)
    DepartRelease = 1u << 5,       // release: a locked block is freed; freeing an invalid handle succeeds
    DepartLeak = 1u << 6,          // leak: a freed block's memory is never free again
    DepartOddMove = 1u << 7,       // odd-move: moves of odd length are carried out
    DepartMoveBounds = 1u << 8,    // move-bounds: a move past a block's end is cut to the block and succeeds
    DepartOverlap = 1u << 9,       // overlap: a forward overlapping move repeats bytes; a backward one is refused with A7h
    DepartMoveHandles = 1u << 10,  // move-handles: invalid handles of a move are refused with A2h
    DepartConventional = 1u << 11, // conventional: moves within conventional memory are refused
    DepartLocks = 1u << 12,        // locks: the count stops at FFh silently; unlocking an unlocked block succeeds
    DepartInfo = 1u << 13,         // info: 0Eh and 8Eh tell one free handle too many and a lock count of 0
    DepartRealloc = 1u << 14,      // realloc: locked blocks are resized; a moving one with A20 off loses its bytes
    DepartWide = 1u << 15,         // wide: 89h allocates 1 KB less than asked; 8Fh is refused with 80h
    DepartFunctions = 1u << 16,    // functions: an unknown function answers AX = 1
};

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
    uint32_t departures = 0;       // depart=NAME[/NAME...]: XmsDeparture bits, tests only

    // The names of depart=, in the order of the XmsDeparture bits.
    static const char* const departureNames[];
    static const unsigned departureCount;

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
