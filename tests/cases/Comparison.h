#ifndef XMSKIT_TESTS_COMPARISON_H
#define XMSKIT_TESTS_COMPARISON_H

#include <string>
#include <vector>

#include "CaseTable.h"
#include "Seen.h"

// The one comparison of what a case expects with what a machine saw, for
// every runner of the table of cases, and the one rule that judges a run by
// it.
namespace cases {

struct Difference {
    std::string kind;  // one of failureKinds; "" for a run that went wrong before
                       // anything could be compared
    std::string text;
};

// Whether the case's machine can see that kind of result at all (the table
// in docs/testing.md): a field it cannot see is not compared there.
bool sees(const Case& c, const std::string& kind);

// Every expected value that the machine can see and that differs from what
// it saw, each with its kind. verbose: show the differing bytes and rows.
std::vector<Difference> compare(const Case& c, const Seen& seen, bool verbose);

struct Verdict {
    bool asExpected = false;
    std::string note;  // for a negative control, what it showed or lacked; else ""
};

// An ordinary case passes when nothing differs; a negative control (fails)
// when its own kind of comparison failed and nothing else did, on a machine
// that can see that kind.
Verdict judge(const Case& c, const std::vector<Difference>& differences);

}

#endif
