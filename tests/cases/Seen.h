#ifndef XMSKIT_TESTS_SEEN_H
#define XMSKIT_TESTS_SEEN_H

#include <optional>
#include <string>
#include <vector>

namespace cases {

// A screen as a machine took it.
struct Snapshot {
    std::string read;            // the key read it was taken at (1, 2, ...) or "final"
    std::string cells;           // 80 x 25 cells of character and attribute, row after row
    bool printableOnly = false;  // the machine writes characters outside 20h-7Eh as '.'
};

// What one run of a case showed on one machine, in the table's terms: each
// machine's adapter fills in what it recorded, and the comparator
// (Comparison.h) looks only at what that machine can see.
struct Seen {
    std::optional<std::string> out, err;  // none: the machine left no such file
    std::string printed;                  // the bytes on the printer stream
    // One entry for each program of the session, in order.
    std::vector<std::string> exits;       // as the table writes them: "N" or "keys-ran-out"
    std::vector<std::string> keysRead;    // "N of M"
    std::vector<std::string> left;        // "left nothing", or what was left
    std::vector<std::string> calls;       // printer calls, "AH AL DX answer"
    std::vector<std::string> xms;         // "before STATE" and "after STATE"
    std::vector<Snapshot> screens;        // in the order they were taken
};

}

#endif
