// The comparator and the rule that every runner of the table of cases judges
// a run by (tests/cases/Comparison.h), without a machine: what a case
// expects against what a machine saw, one kind of result at a time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CaseTable.h"
#include "Comparison.h"
#include "TableTexts.h"

namespace {

// Laid out as character and attribute pairs, row by row: 80 * 25 = 2000 cells, 4000 bytes, each
// cell a space in attribute 7. The cell at a row and column starts at byte (row * 80 + column) *
// 2.
const std::string blankScreen = [] {
    std::string cells;
    for (int i = 0; i < 2000; ++i) cells += std::string(" \x07", 2);
    return cells;
}();

// The rows count from 0 and both ends are included, so the defaults 0 and 24 take in the whole
// screen.
cases::Screen expectedScreen(const std::string& read, int firstRow = 0, int lastRow = 24) {
    cases::Screen s;
    s.read = read;
    s.cells = blankScreen;
    s.firstRow = firstRow;
    s.lastRow = lastRow;
    return s;
}

// One kind of result: the case expects it and the run first shows just
// that, then something else.
struct Row {
    const char* name;
    const char* machine;
    bool harness;
    const char* kind;  // of the one difference the broken run must give
    // Fills both sides so that they agree. It may set further fields of the run where the
    // comparator would otherwise report a second difference.
    std::function<void(cases::Case&, cases::Seen&)> expect;
    // Changes the run only, never the case, and must cause one difference, of the kind named
    // above.
    std::function<void(cases::Seen&)> breakRun;
};

// Output and standard error are optional values: emplace returns the text it stored, which sets
// the case and the run alike in one statement. A reset one means that nothing was recorded, which
// must differ even from an expected empty text.
const std::vector<Row> rows = {
    {"out", "dosbox", true, "out",
     [](cases::Case& c, cases::Seen& s) { c.hasOut = true; c.out = s.out.emplace("A\r\n"); },
     [](cases::Seen& s) { s.out = "B\r\n"; }},
    {"no output file", "dosbox", true, "out",
     [](cases::Case& c, cases::Seen& s) { c.hasOut = true; c.out = s.out.emplace(""); },
     [](cases::Seen& s) { s.out.reset(); }},
    {"err from a pipe", "host-pipe", true, "err",
     [](cases::Case& c, cases::Seen& s) { c.hasErr = true; c.err = s.err.emplace("usage\n"); },
     [](cases::Seen& s) { s.err = ""; }},
    {"err without the harness", "dosbox-x", false, "err",
     [](cases::Case& c, cases::Seen& s) { c.hasErr = true; c.err = s.err.emplace("usage\r\n"); },
     [](cases::Seen& s) { s.err.reset(); }},
    {"printed on the host", "host-tty", true, "printed",
     [](cases::Case& c, cases::Seen& s) { c.hasPrinted = true; c.printed = s.printed = "line\r\n"; },
     [](cases::Seen& s) { s.printed = ""; }},
    {"printed on DOS", "dosbox", true, "printed",
     [](cases::Case& c, cases::Seen& s) { c.hasPrinted = true; c.printed = s.printed = "line\r\n"; },
     [](cases::Seen& s) { s.printed = "line\n"; }},
    {"exit", "host-tty", true, "exit",
     [](cases::Case& c, cases::Seen& s) { c.hasExit = true; c.exit = "2"; s.exits = {"2"}; },
     [](cases::Seen& s) { s.exits = {"0"}; }},
    {"keys ran out", "freedos-himemx", true, "exit",
     [](cases::Case& c, cases::Seen& s) { c.hasExit = true; c.exit = "keys-ran-out"; s.exits = {"keys-ran-out"}; },
     [](cases::Seen& s) {
         s.exits = {"254"};
         // Needed once the exit is an ordinary one: a program that ended by itself must have a
         // record of what it left, and without it a "left" difference would join the "exit" one.
         // While the exit is keys-ran-out no such record is asked for.
         s.left = {"left nothing"};
     }},
    {"the second program's exit", "dosbox", true, "exit",
     [](cases::Case& c, cases::Seen& s) {
         c.hasThenExit = true;
         c.thenExit = "0";
         // One entry for each program in the order they ran, so the second program's exit is the
         // last entry, the one that breakRun drops.
         s.exits = {"1", "0"};
         s.left = {"left nothing", "left nothing"};
     },
     [](cases::Seen& s) { s.exits.pop_back(); }},
    {"calls", "dosbox-x", true, "calls",
     [](cases::Case& c, cases::Seen& s) { c.hasCalls = true; c.calls = s.calls = {"02 00 0000 90"}; },
     [](cases::Seen& s) { s.calls.clear(); }},
    {"keys read", "dosbox", true, "keysread",
     [](cases::Case& c, cases::Seen& s) { c.keysRead = 2; s.keysRead = {"2 of 3"}; },
     [](cases::Seen& s) { s.keysRead = {"1 of 3"}; }},
    {"the second program's keys read", "dosbox", true, "keysread",
     [](cases::Case& c, cases::Seen& s) { c.thenKeysRead = 0; s.keysRead = {"2 of 2", "0 of 1"}; },
     [](cases::Seen& s) { s.keysRead.pop_back(); }},
    {"xms", "host-pipe", true, "xms",
     [](cases::Case& c, cases::Seen& s) {
         // The two records are compared with each other, not with a text in the case: they agree
         // in everything after their first word until breakRun turns a20 from off to on in the
         // second.
         c.xmsSame = true;
         s.xms = {"before free 15296 15296 hma free a20 off", "after free 15296 15296 hma free a20 off"};
     },
     [](cases::Seen& s) { s.xms[1] = "after free 15296 15296 hma free a20 on"; }},
    {"no record of the driver", "dosbox", true, "xms",
     [](cases::Case& c, cases::Seen& s) {
         c.xmsSame = true;
         // With the "after" record dropped there is nothing to hold against "before", and that has
         // to count as a difference, not as a match.
         s.xms = {"before free 64 64 hma held a20 off", "after free 64 64 hma held a20 off"};
     },
     [](cases::Seen& s) { s.xms.pop_back(); }},
    {"left", "dosbox", true, "left",
     [](cases::Case&, cases::Seen& s) { s.exits = {"0"}; s.left = {"left nothing"}; },
     [](cases::Seen& s) { s.left = {"left keys 2D78"}; }},
    {"no record of what was left", "freedos-jemmex", true, "left",
     [](cases::Case&, cases::Seen& s) { s.exits = {"0"}; s.left = {"left nothing"}; },
     [](cases::Seen& s) { s.left.clear(); }},
    {"screens", "dosbox", true, "screens",
     [](cases::Case& c, cases::Seen& s) {
         // The "final" screen is not in this count: 1 is expected while two screens are recorded,
         // and erasing "1" leaves only "final", which counts as 0.
         c.screenCount = 1;
         s.screens = {{"1", blankScreen, false}, {"final", blankScreen, false}};
     },
     [](cases::Seen& s) { s.screens.erase(s.screens.begin()); }},
    {"a screen's character", "host-tty", true, "screen",
     [](cases::Case& c, cases::Seen& s) { c.screens = {expectedScreen("1")}; s.screens = {{"1", blankScreen, true}}; },
     [](cases::Seen& s) { s.screens[0].cells[(3 * 80 + 7) * 2] = 'x'; }},
    {"a screen's attribute", "dosbox-x", true, "screen",
     [](cases::Case& c, cases::Seen& s) { c.screens = {expectedScreen("final")}; s.screens = {{"final", blankScreen, false}}; },
     [](cases::Seen& s) { s.screens[0].cells[(24 * 80 + 79) * 2 + 1] = 0x70; }},
    {"no screen at the key read", "host-pipe", true, "screen",
     [](cases::Case& c, cases::Seen& s) { c.screens = {expectedScreen("2")}; s.screens = {{"1", blankScreen, true}, {"2", blankScreen, true}}; },
     [](cases::Seen& s) { s.screens.pop_back(); }},
};

// Each row is compared twice with the same case: first as filled in, where every difference is a
// failure, then after breakRun.
TEST(CaseComparison, EachKindDiffersAloneAndOnlyWhenTheRunDoes) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        cases::Case c;
        c.machine = row.machine;
        c.harness = row.harness;
        cases::Seen seen;
        row.expect(c, seen);
        std::vector<cases::Difference> found = cases::compare(c, seen, true);
        for (const cases::Difference& d : found) ADD_FAILURE() << "as expected, yet: " << d.kind << ": " << d.text;
        row.breakRun(seen);
        found = cases::compare(c, seen, true);
        // Exactly one, so that a fault of one kind is not reported under another as well. The
        // assertion also guards found[0] below, and its failure ends the test before the remaining
        // rows.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].kind, row.kind) << found[0].text;
    }
}

// What a machine cannot see is not compared there, however it differs.
TEST(CaseComparison, WhatTheMachineCannotSeeIsNotCompared) {
    // The case and the run disagree on standard error, on the keys read and on what was left, yet
    // host-tty must report none of them.
    cases::Case c;
    c.machine = "host-tty";
    c.hasErr = true;
    c.err = "usage\n";
    c.keysRead = 3;
    cases::Seen seen;
    seen.err = "something else";
    seen.exits = {"0"};
    seen.left = {"left keys 2D78"};
    EXPECT_TRUE(cases::compare(c, seen, false).empty());

    c.machine = "dosbox";
    // -1 asks for no comparison of the keys read. The mismatch in standard error stays from above
    // on purpose, and the expected output "x" has no counterpart in the run.
    c.keysRead = -1;
    c.consoleOutput = true;
    c.hasOut = true;
    c.out = "x";
    // Put right because this machine, unlike the one before, does compare what was left.
    seen.left = {"left nothing"};
    EXPECT_TRUE(cases::compare(c, seen, false).empty()) << "standard error under the harness, output on the console";

    // A program that the harness ended cannot put back what it took.
    seen.exits = {"keys-ran-out"};
    seen.left = {"left INT 16h"};
    EXPECT_TRUE(cases::compare(c, seen, false).empty());

    // Rows set aside, and the host's '.' for a character it cannot write.
    c = cases::Case();
    // A new case drops the expectations set above, so that only the screen is compared from here
    // on.
    c.machine = "host-pipe";
    c.screens = {expectedScreen("1", 20, 24)};
    // Row 21 lies within the compared rows 20 to 24, so '\x01' against '.' passes only by the
    // host's substitution. The 'C' in row 5 passes because that row is outside them.
    c.screens[0].cells[(21 * 80) * 2] = '\x01';
    seen = cases::Seen();
    seen.screens = {{"1", blankScreen, true}};
    seen.screens[0].cells[(5 * 80) * 2] = 'C';
    seen.screens[0].cells[(21 * 80) * 2] = '.';
    EXPECT_TRUE(cases::compare(c, seen, false).empty());
}

struct Judged {
    const char* name;
    const char* machine;
    // The kind of difference a control has to show; empty for an ordinary case, which has to show
    // none.
    const char* fails;
    std::vector<const char*> kinds;  // of the differences found; "" a run gone wrong
    bool asExpected;
};

// A control is as expected when it has at least one difference and all are of its kind: {"screen",
// "screen"} passes for "screen", while {"out", "exit"} fails for "out". The last row fails
// although the kinds match, because host-tty does not see "keysread".
const Judged judged[] = {
    {"an ordinary case with nothing wrong", "dosbox", "", {}, true},
    {"an ordinary case with a difference", "dosbox", "", {"out"}, false},
    {"an ordinary case whose run went wrong", "host-tty", "", {""}, false},
    {"a control whose kind failed", "dosbox", "printed", {"printed"}, true},
    {"a control whose kind failed twice", "host-tty", "screen", {"screen", "screen"}, true},
    {"a control with nothing wrong", "dosbox-x", "printed", {}, false},
    {"a control that failed of another kind too", "host-pipe", "out", {"out", "exit"}, false},
    {"a control that failed of another kind alone", "host-pipe", "out", {"exit"}, false},
    {"a control whose run went wrong", "dosbox", "exit", {"exit", ""}, false},
    {"a control on a machine that cannot see its kind", "host-tty", "keysread", {"keysread"}, false},
};

TEST(CaseComparison, OneRuleJudgesEveryRun) {
    for (const Judged& j : judged) {
        SCOPED_TRACE(j.name);
        cases::Case c;
        c.machine = j.machine;
        c.fails = j.fails;
        std::vector<cases::Difference> found;
        for (const char* kind : j.kinds) found.push_back({kind, "differs"});
        cases::Verdict verdict = cases::judge(c, found);
        EXPECT_EQ(verdict.asExpected, j.asExpected) << verdict.note;
        // The note goes with controls: each of them gets one, whether judged as expected or not,
        // and an ordinary case gets none.
        EXPECT_EQ(verdict.note.empty(), c.fails.empty()) << verdict.note;
    }
}

// Each kind of comparison has a negative control on every machine that can
// see that kind (with the harness or without it): a machine whose
// comparison of a kind stops working fails there.
TEST(CaseComparison, EveryMachineThatSeesAKindRunsItsNegativeControl) {
    const cases::Table& table = controlTable();
    // A table that could not be loaded carries its message in path, after "error:". Stopping here
    // shows that message instead of a missing control for every pair below.
    ASSERT_NE(table.path.compare(0, 6, "error:"), 0) << table.path;
    std::string error;
    for (const char* kind : cases::failureKinds) {
        for (const char* machine : cases::machineNames) {
            bool visible = false;
            // A kind counts as visible if the machine sees it in either mode, so one control in a
            // mode that sees it is enough.
            for (bool harness : {true, false}) {
                cases::Case c;
                c.machine = machine;
                c.harness = harness;
                visible = visible || cases::sees(c, kind);
            }
            if (!visible) continue;
            bool covered = false;
            for (const cases::RawCase& raw : table.cases) {
                cases::Case c;
                // Checked before resolve, since a case that is not meant for this machine need not
                // resolve for it.
                if (!cases::runsOn(raw, machine)) continue;
                ASSERT_TRUE(cases::resolve(table, raw, machine, c, error)) << error;
                // The resolved case brings its own harness setting, so a control that names the
                // kind but runs in a mode where the machine cannot see it does not count.
                covered = covered || (c.fails == kind && cases::sees(c, kind));
            }
            EXPECT_TRUE(covered) << "no negative control of " << kind << " runs on " << machine;
        }
    }
}

}  // namespace
