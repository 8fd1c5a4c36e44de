/*
 * Turns the record of one run into a list of differences, and that list into a verdict. compare
 * builds a Comparer for a single pass, and its checks append to one shared list instead of
 * stopping at the first mismatch, so a run can report several kinds at once. What the machine
 * cannot observe is filtered out through sees. judge then looks only at the kinds in the list, so
 * the kind strings used by the checks, by sees and by a case's fails field must agree exactly.
 */
#include "Comparison.h"

#include <stdio.h>
#include <stdlib.h>

namespace cases {

namespace {

bool onHost(const Case& c) { return c.machine == "host-tty" || c.machine == "host-pipe"; }

// Bytes as C escapes, for messages.
std::string shown(const std::string& bytes, size_t from, size_t count) {
    std::string out;
    for (size_t i = from; i < bytes.size() && i < from + count; ++i) {
        // Where char is signed, a byte such as 80h would be negative, and the %02X below would
        // print it sign-extended; unsigned keeps it at two digits.
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\\') out += "\\\\";
        else if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
        else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string difference(const std::string& expected, const std::string& got, bool verbose) {
    // When one text is the start of the other, this stops at the shorter length: "abc" expected
    // and "ab" got gives byte 2 of 2 (expected 3).
    size_t at = 0;
    while (at < expected.size() && at < got.size() && expected[at] == got[at]) ++at;
    std::string text = "first difference at byte " + std::to_string(at) + " of " + std::to_string(got.size()) +
                       " (expected " + std::to_string(expected.size()) + ")";
    if (verbose) {
        // Starts up to 40 bytes before the difference for context. The test keeps the unsigned
        // subtraction from wrapping: at 10 gives 0, at 50 gives 10.
        size_t from = at > 40 ? at - 40 : 0;
        text += "\n        expected: \"" + shown(expected, from, 100) + "\"\n        got:      \"" + shown(got, from, 100) + "\"";
    }
    return text;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += (text.empty() ? "" : "; ") + l;
    return text.empty() ? "none" : text;
}

// A program without a record reads as "", which the callers report as a mismatch or a missing
// record instead of indexing past the end.
std::string entry(const std::vector<std::string>& list, size_t program) { return program < list.size() ? list[program] : ""; }

// An exit status as the harness words it.
std::string exitShown(const std::string& exit) {
    if (exit.empty()) return "nothing";
    return exit == "keys-ran-out" ? "keys ran out" : "exit " + exit;
}

// Holds references to the case and the record, so both must outlive it. found_ is never cleared,
// so run is meant to be called once per object.
class Comparer {
public:
    Comparer(const Case& c, const Seen& seen, bool verbose) : c_(c), seen_(seen), verbose_(verbose) {}

    // The order of the checks is the order of the differences reported. Program 0 is the case's
    // own, program 1 the one the session runs next.
    std::vector<Difference> run() {
        if (c_.hasOut) text("out", "standard output", c_.out, seen_.out);
        if (c_.hasErr) text("err", "standard error", c_.err, seen_.err);
        if (c_.hasPrinted && sees(c_, "printed") && seen_.printed != c_.printed) {
            differs("printed", "the bytes on the printer stream differ: " + difference(c_.printed, seen_.printed, verbose_));
        }
        if (c_.hasExit) exit(0, c_.exit);
        if (c_.hasThenExit) exit(1, c_.thenExit);
        left();
        if (c_.hasCalls && sees(c_, "calls") && seen_.calls != c_.calls) {
            std::string got = joined(seen_.calls), expected = joined(c_.calls);
            // Only the short form is cut, and it leaves out the expected calls altogether.
            if (!verbose_ && got.size() > 120) got = got.substr(0, 120) + " ...";
            differs("calls", "printer calls differ: " + got + (verbose_ ? "\n        expected: " + expected : ""));
        }
        keysRead(0, c_.keysRead);
        keysRead(1, c_.thenKeysRead);
        if (c_.xmsSame && sees(c_, "xms")) xms();
        if (sees(c_, "screens")) screens();
        return found_;
    }

private:
    std::string which(size_t program) const { return program == 0 ? "" : "the second program's "; }

    void differs(const char* kind, const std::string& text) { found_.push_back({kind, text}); }

    void text(const char* kind, const char* what, const std::string& want, const std::optional<std::string>& got) {
        if (!sees(c_, kind)) return;
        // A missing file is a difference even when the expected text is empty; an empty file is
        // not.
        if (!got) differs(kind, std::string("no ") + what + " file");
        else if (*got != want) differs(kind, std::string(what) + " differs: " + difference(want, *got, verbose_));
    }

    // Does not ask sees, which answers true for "exit" on every machine.
    void exit(size_t program, const std::string& expected) {
        std::string got = entry(seen_.exits, program);
        if (got != expected) {
            differs("exit", which(program) + "status: expected '" + exitShown(expected) + "', got '" + exitShown(got) + "'");
        }
    }

    // Every program that ended by itself must leave the machine as it found
    // it for the next one: no key in the keyboard buffer, the vectors of the
    // keyboard and the break and DOS's break setting as they were.
    void left() {
        if (!sees(c_, "left")) return;
        // Goes by the exits recorded, so a program with an exit but no record of what it left is
        // reported, while a run without exits reports nothing here.
        for (size_t program = 0; program < seen_.exits.size(); ++program) {
            if (seen_.exits[program] == "keys-ran-out") continue;
            std::string got = entry(seen_.left, program);
            if (got != "left nothing") {
                differs("left", (program == 0 ? std::string("the program ") : "the second program ") +
                                    (got.empty() ? "has no record of what it left" : got));
            }
        }
    }

    void keysRead(size_t program, int expected) {
        if (expected < 0 || !sees(c_, "keysread")) return;
        std::string got = entry(seen_.keysRead, program);
        // Compares only the number before the first blank: "5 of 7" matches 5, and "1 of 12" does
        // not match 12. An empty entry has no blank, is compared whole and so differs.
        if (got.compare(0, got.find(' '), std::to_string(expected)) != 0) {
            differs("keysread", which(program) + "keys read: expected " + std::to_string(expected) + ", got '" + got + "'");
        }
    }

    // "before STATE" and "after STATE": the same STATE when the program gave
    // everything back.
    void xms() {
        const std::vector<std::string>& got = seen_.xms;
        // The count is tested first because both entries are indexed; 7 and 6 are the lengths of
        // the two prefixes, which are cut off before the states are compared.
        if (got.size() != 2 || got[0].compare(0, 7, "before ") != 0 || got[1].compare(0, 6, "after ") != 0) {
            differs("xms", "no record of the XMS driver before and after the program");
        } else if (got[0].substr(7) != got[1].substr(6)) {
            differs("xms", "the XMS driver differs after the program: " + got[0] + "; " + got[1]);
        }
    }

    void screens() {
        if (c_.screenCount >= 0) {
            int taken = 0;
            for (const Snapshot& s : seen_.screens) taken += s.read == "final" ? 0 : 1;
            if (taken != c_.screenCount) {
                differs("screens", "expected " + std::to_string(c_.screenCount) + " key reads with a screen, got " +
                                       std::to_string(taken));
            }
        }
        for (const Screen& expected : c_.screens) {
            const Snapshot* got = nullptr;
            for (const Snapshot& s : seen_.screens) {
                // There is no break, so the last of several snapshots with the same read is the
                // one compared.
                if (s.read == expected.read) got = &s;
            }
            const std::string at = expected.read == "final" ? "the screen after the program" : "the screen at key read " + expected.read;
            // screen indexes the snapshot by the expected offsets, so a snapshot of another size
            // must not reach it.
            if (got == nullptr || got->cells.size() != expected.cells.size()) {
                differs("screen", got == nullptr ? "no " + at.substr(4) : at + " is not a whole screen");
                continue;
            }
            screen(at, expected, *got);
        }
    }

    // The first cell of the compared rows that differs, and its row.
    void screen(const std::string& at, const Screen& expected, const Snapshot& got) {
        std::string want = expected.cells;
        if (got.printableOnly) {
            // Steps by two to mask characters only; attributes are still compared exactly. An
            // expected B0h becomes '.', as the snapshot has it.
            for (size_t i = 0; i < want.size(); i += 2) {
                unsigned char ch = static_cast<unsigned char>(want[i]);
                if (ch < 0x20 || ch > 0x7E) want[i] = '.';
            }
        }
        // lastRow is inclusive: rows 2 to 2 cover cells 160 to 239. Cell 165 is then reported as
        // row 2, column 5.
        for (size_t cell = static_cast<size_t>(expected.firstRow) * 80; cell < static_cast<size_t>(expected.lastRow + 1) * 80; ++cell) {
            if (want.compare(cell * 2, 2, got.cells, cell * 2, 2) == 0) continue;
            size_t row = cell / 80;
            std::string text = at + " differs from row " + std::to_string(row) + ", column " + std::to_string(cell % 80) +
                               (want[cell * 2] == got.cells[cell * 2] ? " (the attribute)" : "");
            if (verbose_) {
                std::string wantRow, gotRow;
                // Collects characters without attributes, so the two rows look alike when only an
                // attribute differs.
                for (size_t col = 0; col < 80; ++col) {
                    wantRow += want[(row * 80 + col) * 2];
                    gotRow += got.cells[(row * 80 + col) * 2];
                }
                text += "\n        expected: \"" + shown(wantRow, 0, 80) + "\"\n        got:      \"" + shown(gotRow, 0, 80) + "\"";
            }
            differs("screen", text);
            // One difference per screen is enough; later cells are not looked at.
            return;
        }
    }

    const Case& c_;
    const Seen& seen_;
    bool verbose_;
    std::vector<Difference> found_;
};

}  // namespace

// An unknown kind gives false, so a check under a misspelt kind would be skipped silently.
bool sees(const Case& c, const std::string& kind) {
    const bool host = onHost(c);
    if (kind == "out") return !c.consoleOutput;
    if (kind == "err") return host ? c.machine == "host-pipe" : !c.harness;
    if (kind == "exit") return true;
    // The host's emulated PC records these itself; on DOS only the harness does.
    if (kind == "printed" || kind == "calls" || kind == "xms" || kind == "screens" || kind == "screen") return host || c.harness;
    if (kind == "keysread" || kind == "left") return !host && c.harness;
    return false;
}

std::vector<Difference> compare(const Case& c, const Seen& seen, bool verbose) { return Comparer(c, seen, verbose).run(); }

Verdict judge(const Case& c, const std::vector<Difference>& differences) {
    if (c.fails.empty()) return {differences.empty(), ""};
    const std::string control = "a negative control: ";
    // Must come before the test for an empty list, since a kind that is never compared would
    // otherwise be blamed on the comparison.
    if (!sees(c, c.fails)) return {false, control + c.machine + " cannot see its " + c.fails + " at all"};
    if (differences.empty()) return {false, control + "the wrong " + c.fails + " was not reported"};
    // The list is not empty here, so if no kind is foreign, the wanted one did fail. An "out"
    // control that also differs in "exit" does not pass.
    for (const Difference& d : differences) {
        if (d.kind != c.fails) return {false, control + "only the " + c.fails + " comparison must fail, and it must"};
    }
    return {true, control + "failed as it must"};
}

}
