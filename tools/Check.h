#ifndef XMSKIT_TOOLS_CHECK_H
#define XMSKIT_TOOLS_CHECK_H

#include <stdint.h>

#include "CheckLine.h"

enum class Verdict : uint8_t { Ok, Departs, Skipped };

// One check of xmscheck: a stable id, which the table of cases and the
// README's table of drivers name it by, the XMS function it asks (noFunction
// for a check of the whole machine), what it asks, what XMS 3.0 requires,
// and how it is run and judged. `run` writes what the driver did into `got`
// (or, when the check cannot run, why) and gives the verdict.
struct Check {
    static constexpr uint16_t noFunction = 0x100;

    const char* id;
    uint16_t function;
    const char* asked;
    const char* needs;
    Verdict (*run)(CheckLine& got);
};

// A group of checks that share what they hold: each runs in turn, then
// `tearDown` gives back what the section took (null: nothing to give back).
struct Section {
    const Check* checks;
    unsigned count;
    void (*tearDown)();
};

#endif
