// The reader of the table of program cases, on its own fixture
// (tests/cases/reader.cases): what each case resolves to on each machine.
// A fault here switches a whole kind of comparison off on every machine at
// once while every case still passes, so each field and each rule of the
// format is pinned by a value that only the right reading gives.
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CaseTable.h"
#include "TestFiles.h"

namespace {

// Bytes as C escapes, so that an expected value shows every control byte.
std::string shown(const std::string& bytes) {
    // Characters above 0x7E and control bytes come out as hexadecimal, so 0x1B becomes the four
    // characters \x1B. The unsigned char in the loop keeps a byte such as 0x80 from turning
    // negative, which would pass the test for control characters and print with extra digits.
    std::string out;
    for (unsigned char c : bytes) {
        // A backslash is doubled so that the two characters \n in a text come out as \\n and stay
        // apart from a real line end, which comes out as \n.
        if (c == '\\') out += "\\\\";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The quotes tell a field that is present but empty, shown as "", from one that is absent, shown
// as a bare dash. A present text of one dash keeps its quotes too.
std::string presentText(bool present, const std::string& text) { return present ? "\"" + shown(text) + "\"" : "-"; }

// A negative count stands for a field not given. Zero is a value of its own: the case "qualifiers"
// expects keysread 0 on dosbox and a dash on host-tty.
std::string number(int n) { return n < 0 ? "-" : std::to_string(n); }

// A screen in short: its key read, the rows compared, the fill and attribute
// most cells have, then each row that holds more than the fill, right-trimmed.
std::string describeScreen(const cases::Screen& s) {
    // 25 rows of 80 cells at two bytes a cell make 4000. Another size is reported as text, so the
    // indexes below stay in range and the mismatch shows up in the comparison.
    if (s.cells.size() != 4000) return s.read + " of " + std::to_string(s.cells.size()) + " bytes";
    std::map<char, int> characters, attributes;
    // A cell is its character followed by its attribute, hence the step of two.
    for (size_t i = 0; i < 4000; i += 2) {
        ++characters[s.cells[i]];
        ++attributes[s.cells[i + 1]];
    }
    // Only a strictly greater count replaces the best one, so a tie goes to the key that comes
    // first in the map and the description stays the same from run to run. Starting at -1 lets the
    // first entry win whatever its count.
    auto most = [](const std::map<char, int>& counts) {
        char best = 0;
        int bestCount = -1;
        for (const auto& c : counts) {
            if (c.second > bestCount) best = c.first, bestCount = c.second;
        }
        return best;
    };
    char fill = most(characters);
    char attribute = most(attributes);
    char head[64];
    // The attribute goes through unsigned char because a plain char may be signed: 0x9F would
    // otherwise be widened to a negative int and print as FFFFFF9F.
    snprintf(head, sizeof head, "%s rows %d-%d fill '%c' attr %02X", s.read.c_str(), s.firstRow, s.lastRow, fill,
             static_cast<unsigned char>(attribute));
    std::string out = head;
    for (int row = 0; row < 25; ++row) {
        std::string text;
        bool otherAttribute = false;
        for (int col = 0; col < 80; ++col) {
            // The last cell, row 24 and column 79, is number 1999: its character is at 3998 and
            // its attribute at 3999, the last byte of the screen.
            text += s.cells[(row * 80 + col) * 2];
            otherAttribute = otherAttribute || s.cells[(row * 80 + col) * 2 + 1] != attribute;
        }
        // Only the right end is trimmed, so leading fill still pins the column where a text
        // starts, as in "|4:  two blanks". A row of nothing but fill finds npos and is left out.
        size_t end = text.find_last_not_of(fill);
        if (end != std::string::npos) out += " |" + std::to_string(row) + ":" + shown(text.substr(0, end + 1));
        // The mark gives the row but not the attribute found. An expected screen without such a
        // mark therefore also states that its cells share the attribute named in the head.
        if (otherAttribute) out += " |" + std::to_string(row) + ": other attributes";
    }
    return out;
}

// Every field of a resolved case as a short text.
std::map<std::string, std::string> describe(const cases::Case& c) {
    // The map sorts its keys, which fixes the order of the fields in the "*" text whatever the
    // order of the assignments below.
    std::map<std::string, std::string> d;
    d["program"] = c.program + " (" + c.dosFile + ")";
    d["args"] = shown(c.args);
    // Keys are escaped twice: keyEscapes turns them back into the table's key notation and shown
    // then doubles its backslashes. An Enter written \r reads \\r here, which takes four
    // backslashes in a C literal.
    d["keys"] = shown(cases::keyEscapes(c.keys));
    std::string statuses;
    for (const std::string& s : c.statuses) statuses += (statuses.empty() ? "" : " ") + s;
    d["status"] = statuses;
    std::string settings;
    for (const auto& s : c.settings) settings += (settings.empty() ? "" : " ") + s.first + "=" + s.second;
    d["set"] = settings;
    d["pc"] = c.pc;
    d["stdout"] = c.consoleOutput ? "console" : "file";
    d["harness"] = c.harness ? "on" : "off";
    d["timeout"] = std::to_string(c.timeoutSeconds);
    d["out"] = presentText(c.hasOut, c.out);
    d["err"] = presentText(c.hasErr, c.err);
    d["printed"] = presentText(c.hasPrinted, c.printed);
    d["exit"] = presentText(c.hasExit, c.exit);
    std::string calls;
    for (const std::string& line : c.calls) calls += (calls.empty() ? "" : " / ") + line;
    // A case that has the field but no lines gives an empty text, while a case without the field
    // gives a dash. "empty-texts" expects the first and "defaults" the second.
    d["calls"] = c.hasCalls ? calls : "-";
    d["keysread"] = number(c.keysRead);
    d["xms"] = c.xmsSame ? "same" : "-";
    d["screens"] = number(c.screenCount);
    std::string screens;
    for (const cases::Screen& s : c.screens) screens += (screens.empty() ? "" : "; ") + describeScreen(s);
    d["screen"] = screens;
    d["fails"] = c.fails;
    d["input"] = presentText(c.hasInput, c.input);
    // Without a second program its arguments, keys, exit and key count are not shown at all. With
    // one, an absent exit or count still appears as a dash inside the text.
    d["then"] = c.thenProgram.empty() ? "-"
                                      : c.thenProgram + " (" + c.thenDosFile + ") " + shown(c.thenArgs) + " keys " +
                                            shown(cases::keyEscapes(c.thenKeys)) + " exit " + presentText(c.hasThenExit, c.thenExit) +
                                            " keysread " + number(c.thenKeysRead);
    std::string all;
    // This must run before "*" is stored, or the joined text would take in an entry for itself. A
    // field added to this function belongs above the loop, and the expected text of "defaults" has
    // to gain it too.
    for (const auto& field : d) all += (all.empty() ? "" : "; ") + field.first + "=" + field.second;
    d["*"] = all;
    return d;
}

// One row pins one field of one case. Several rows may name the same case, so a failure points at
// the field that was misread and not at the case as a whole.
struct Expected {
    const char* caseName;
    const char* field;  // a field of describe(), "*" for all of them, "runs" for runsOn
    // By machine; "all" for a value every machine gives. A machine of the
    // table that a row names neither way fails the test: its values must be
    // written here when it is added.
    std::vector<std::pair<std::string, std::string>> values;
};

// Written as shown() would print it, so two backslashes here mean one in the text; {n} marks a
// line end, which differs between the host and the DOS machines.
const char* const block = "two  blanks inside{n}no line end{n}blanks kept to the bar   {n}a backslash before the bar "
                          "\\\\{n}an escaped bar |{n}two backslashes end a line \\\\{n}three backslashes end it "
                          "\\\\blanks kept in a joined line  {n}";

std::string withLineEnd(const std::string& text, const std::string& lineEnd) {
    std::string out = text;
    // The search starts again from the front after each replacement. It comes to an end because
    // the line ends passed in do not themselves contain {n}.
    for (size_t at; (at = out.find("{n}")) != std::string::npos;) out.replace(at, 3, lineEnd);
    return out;
}

// The line end is a backslash and the letter n, not a newline, and the quotes are those of
// presentText: the value is compared with text that has already been through shown().
const std::string hostBlock = "\"" + withLineEnd(block, "\\n") + "\"";
const std::string dosBlock = "\"" + withLineEnd(block, "\\r\\n") + "\"";

// The digits follow the column number modulo ten and X closes the row, so a lost, doubled or
// shifted column changes the text. None of the characters is the fill 'a', which the description
// would trim at the right end.
const std::string row24 = "0123456789012345678901234567890123456789012345678901234567890123456789012345678X";
const std::string secondScreen = "2 rows 0-24 fill 'a' attr 1F |24:" + row24;

// Values are in the escaped form that describe() gives, with the C literal's own escapes on top.
// The row "defaults" with "*" pins what an unset field looks like for the whole case at once. The
// table copies the strings defined above while the program starts, and objects of one source file
// are initialized in the order they are defined, so those strings must stay above it.
const std::vector<Expected> expectations = {
    {"defaults", "*",
     {{"all", "args=; calls=-; err=-; exit=-; fails=; harness=on; input=-; keys=; keysread=-; out=-; pc=; printed=-; "
              "program=tool (TOOL.COM); screen=; screens=-; set=; status=; stdout=file; then=-; timeout=30; xms=-"}}},
    {"defaults", "runs", {{"all", "yes"}}},

    {"lets", "out",
     {{"host-tty", "\"host anywhere (host+host)\""},
      {"host-pipe", "\"listed anywhere (listed+listed)\""},
      {"dosbox", "\"listed dos (listed+listed)\""},
      {"dosbox-x", "\"dosbox-x dosbox-x (dosbox-x+dosbox-x)\""},
      {"freedos-himemx", "\"anyone freedos (anyone+anyone)\""},
      {"freedos-jemmex", "\"jemmex freedos (jemmex+jemmex)\""}}},
    {"lets", "err", {{"all", "\"\\\\\\r\\n\\t\\x1B \\x00A{}|  \""}}},
    {"lets", "printed",
     {{"host-tty", hostBlock}, {"host-pipe", hostBlock}, {"dosbox", dosBlock}, {"dosbox-x", dosBlock},
      {"freedos-himemx", dosBlock}, {"freedos-jemmex", dosBlock}}},

    {"everything", "runs",
     {{"host-tty", "yes"}, {"host-pipe", "yes"}, {"dosbox", "no"}, {"dosbox-x", "yes"}, {"freedos-himemx", "no"},
      {"freedos-jemmex", "no"}}},
    {"everything", "program", {{"all", "other (OTHER.EXE)"}}},
    {"everything", "args",
     {{"host-tty", " one  host  two "},
      {"host-pipe", " one  listed  two "},
      {"dosbox", " one  listed  two "},
      {"dosbox-x", " one  dosbox-x  two "},
      {"freedos-himemx", " one  anyone  two "},
      {"freedos-jemmex", " one  jemmex  two "}}},
    {"everything", "keys", {{"all", "\\\\a\\\\k3Bx{who}\\\\r"}}},
    {"everything", "status", {{"all", "18 90"}}},
    {"everything", "set", {{"all", "cpu=286 driver=off handles=3 hma=taken memory=2 xms=64"}}},
    {"everything", "pc", {{"all", "prn=/tmp/printed,lpt2=none"}}},
    {"everything", "stdout", {{"all", "console"}}},
    {"everything", "timeout", {{"all", "9"}}},
    {"everything", "harness", {{"all", "off"}}},
    {"everything", "exit", {{"all", "\"3\""}}},
    {"everything", "calls", {{"all", "02 00 0000 18 / 00 41 0001 90"}}},
    {"everything", "keysread", {{"all", "4"}}},
    {"everything", "xms", {{"all", "same"}}},
    {"everything", "screens", {{"all", "2"}}},
    {"everything", "fails", {{"all", "calls"}}},

    {"session", "input",
     {{"host-tty", "-"}, {"host-pipe", "-"}, {"dosbox", "\"x\\r\\n\""}, {"dosbox-x", "\"x\\r\\n\""},
      {"freedos-himemx", "\"x\\r\\n\""}, {"freedos-jemmex", "\"x\\r\\n\""}}},
    {"session", "then",
     {{"host-tty", "-"}, {"host-pipe", "-"}, {"dosbox", "other (OTHER.EXE) 2  x keys \\\\r\\\\x03 exit \"0\" keysread 1"},
      {"dosbox-x", "other (OTHER.EXE) 2  x keys \\\\r\\\\x03 exit \"0\" keysread 1"},
      {"freedos-himemx", "other (OTHER.EXE) 2  x keys \\\\r\\\\x03 exit \"0\" keysread 1"},
      {"freedos-jemmex", "tool (TOOL.COM)  keys \\\\r\\\\x03 exit \"0\" keysread 1"}}},

    {"qualifiers", "args", {{"all", "own"}}},
    {"qualifiers", "out",
     {{"host-tty", "\"none\""}, {"host-pipe", "\"none\""}, {"dosbox", "\"group\""}, {"dosbox-x", "\"machine\""},
      {"freedos-himemx", "\"small-group\""}, {"freedos-jemmex", "\"small-group\""}}},
    {"qualifiers", "err",
     {{"host-tty", "\"none\""}, {"host-pipe", "\"none\""}, {"dosbox", "\"group\""}, {"dosbox-x", "\"machine\""},
      {"freedos-himemx", "\"small-group\""}, {"freedos-jemmex", "\"small-group\""}}},
    {"qualifiers", "exit",
     {{"host-tty", "\"listed\""}, {"host-pipe", "\"1\""}, {"dosbox", "\"listed\""}, {"dosbox-x", "-"},
      {"freedos-himemx", "-"}, {"freedos-jemmex", "-"}}},
    {"qualifiers", "printed",
     {{"host-tty", "-"}, {"host-pipe", "-"}, {"dosbox", "-"}, {"dosbox-x", "\"only-here\""}, {"freedos-himemx", "-"},
      {"freedos-jemmex", "-"}}},
    {"qualifiers", "calls",
     {{"host-tty", ""}, {"host-pipe", ""}, {"dosbox", "-"}, {"dosbox-x", "-"}, {"freedos-himemx", "-"}, {"freedos-jemmex", "-"}}},
    {"qualifiers", "keysread",
     {{"host-tty", "-"}, {"host-pipe", "-"}, {"dosbox", "0"}, {"dosbox-x", "0"}, {"freedos-himemx", "0"}, {"freedos-jemmex", "0"}}},
    {"qualifiers", "screens",
     {{"host-tty", "-"}, {"host-pipe", "1"}, {"dosbox", "-"}, {"dosbox-x", "-"}, {"freedos-himemx", "-"}, {"freedos-jemmex", "-"}}},

    {"only-two", "runs",
     {{"host-tty", "no"}, {"host-pipe", "yes"}, {"dosbox", "no"}, {"dosbox-x", "yes"}, {"freedos-himemx", "no"},
      {"freedos-jemmex", "no"}}},
    {"on-host", "runs",
     {{"host-tty", "yes"}, {"host-pipe", "yes"}, {"dosbox", "no"}, {"dosbox-x", "no"}, {"freedos-himemx", "no"},
      {"freedos-jemmex", "no"}}},
    {"nowhere", "runs", {{"all", "no"}}},
    {"listed-with-comma", "runs",
     {{"host-tty", "yes"}, {"host-pipe", "no"}, {"dosbox", "yes"}, {"dosbox-x", "yes"}, {"freedos-himemx", "yes"},
      {"freedos-jemmex", "yes"}}},

    {"empty-texts", "out", {{"all", "\"\""}}},
    {"empty-texts", "err", {{"all", "\"\""}}},
    {"empty-texts", "exit", {{"all", "\"\""}}},
    {"empty-texts", "calls", {{"all", ""}}},

    {"screens", "screens", {{"all", "3"}}},
    {"screens", "screen",
     {{"host-tty", "1 rows 0-24 fill ' ' attr 07 |0:host |4:  two blanks; " + secondScreen + "; final rows 0-0 fill ' ' attr 07"},
      {"host-pipe", "1 rows 0-24 fill ' ' attr 07 |0:listed |4:  two blanks; " + secondScreen + "; final rows 0-0 fill ' ' attr 07"},
      {"dosbox", "1 rows 2-3 fill ' ' attr 07 |2:dosbox's own; " + secondScreen},
      {"dosbox-x", "1 rows 20-24 fill ' ' attr 07 |20:dosbox-x |24:  two blanks; " + secondScreen},
      {"freedos-himemx", "1 rows 20-24 fill ' ' attr 07 |20:anyone |24:  two blanks; " + secondScreen},
      {"freedos-jemmex", "1 rows 20-24 fill ' ' attr 07 |20:jemmex |24:  two blanks; " + secondScreen}}},
};

const cases::Table& fixture() {
    // The statics make the table load once, on the first call, and keep the returned reference
    // valid for the tests that share it.
    static cases::Table table;
    static std::string error;
    static bool loaded = cases::load(XMSKIT_READER_FIXTURE, table, error);
    // An ASSERT would not compile in a function that returns a value. The failure is therefore
    // recorded on each call, in whichever test asks, and the caller goes on with whatever the
    // table holds.
    if (!loaded) ADD_FAILURE() << error;
    return table;
}

// The pointer leads into the table's own list, so it holds only as long as that list is unchanged.
// An unknown name gives null, which the caller has to check.
const cases::RawCase* rawCase(const cases::Table& table, const std::string& name) {
    for (const cases::RawCase& r : table.cases) {
        if (r.name == name) return &r;
    }
    return nullptr;
}

// Fields are resolved even on machines where the case does not run: "everything" answers no to
// "runs" on dosbox and still has its arguments checked there.
TEST(CaseTableReader, EachCaseResolvesOnEachMachineAsTheFixtureSays) {
    const cases::Table& table = fixture();
    for (const char* machine : cases::machineNames) {
        for (const Expected& e : expectations) {
            SCOPED_TRACE(std::string(e.caseName) + " " + e.field + " on " + machine);
            const std::string* want = nullptr;
            for (const auto& v : e.values) {
                // An exact machine name wins wherever it stands in the row. "all" is taken only
                // while nothing has been chosen, and a later exact match replaces it: with {all,
                // x} and {dosbox, y}, dosbox gets y and the others x.
                if (v.first == machine || (want == nullptr && v.first == "all")) want = &v.second;
            }
            ASSERT_NE(want, nullptr) << "no expected value for " << machine << ": write it into this row";
            const cases::RawCase* raw = rawCase(table, e.caseName);
            ASSERT_NE(raw, nullptr);
            // This is answered from the raw case by runsOn and has no entry in describe(), so it
            // must be handled before the lookup further down.
            if (std::string(e.field) == "runs") {
                EXPECT_EQ(cases::runsOn(*raw, machine) ? "yes" : "no", *want);
                continue;
            }
            // A new Case for each row keeps fields of the one resolved before from showing
            // through.
            cases::Case c;
            std::string error;
            ASSERT_TRUE(cases::resolve(table, *raw, machine, c, error)) << error;
            EXPECT_EQ(c.name, e.caseName);
            EXPECT_EQ(c.machine, machine);
            std::map<std::string, std::string> got = describe(c);
            // The index operator below would insert an empty text for a misspelled field name, and
            // that would pass wherever an empty value is expected.
            ASSERT_EQ(got.count(e.field), 1u);
            EXPECT_EQ(got[e.field], *want);
        }
    }
}

// The other direction of the test above: a case added to the fixture without a row in expectations
// fails here, where it would otherwise go unnoticed.
TEST(CaseTableReader, EveryCaseOfTheFixtureIsChecked) {
    const cases::Table& table = fixture();
    // The two programs are tool and other, whose files TOOL.COM and OTHER.EXE appear in the
    // expected values.
    EXPECT_EQ(table.dosFiles.size(), 2u);
    for (const cases::RawCase& raw : table.cases) {
        bool checked = false;
        for (const Expected& e : expectations) checked = checked || raw.name == e.caseName;
        EXPECT_TRUE(checked) << raw.name << " has no expected values";
    }
}

// A malformed table, or a text that cannot be expanded, is an error that
// names the line; a table that reads is never half a table.
struct Malformed {
    const char* table;
    const char* error;  // a part of the message
};

// A message that starts with a colon is also checked for the file's path in front of it; the
// others may stand anywhere in the error. Tables are resolved for host-tty alone, yet some rows
// expect a clash on dosbox or freedos-jemmex, so two equally close qualifiers must be reported
// whichever machine they concern. Writing the same machines in another order, as in host,dosbox
// and dosbox,host, does not make one closer.
const Malformed malformed[] = {
    {"case a\nprogram tool\nout x\nouts y\n", ":4: unknown field 'outs'"},
    {"case a\nprogram tool\nout@dosbox-y x\n", ":3: unknown machine 'dosbox-y'"},
    {"program tool T.COM\nout x\n", ":2: a field outside a case"},
    {"case a\nprogram tool\n\ncase a\nprogram tool\n", ":4: case a is already in the table"},
    {"case a\nprogram tool\nout x\n\n|more\n", ":5: a text line or screen line belongs right under its field"},
    {"case a\nprogram tool\nscreen 0\n", ":3: screen N (the key read, from 1) or screen final"},
    {"case a\nprogram tool\nout {missing}\n", "{missing} is not defined for host-tty"},
    {"let x = {1}\ncase a\nprogram tool\nout {x}\n", "{1} has no argument"},
    {"case a\nprogram tool\nout \\q\n", "unknown escape \\q"},
    {"case a\nprogram tool\nout \\x4\n", "\\x takes two hexadecimal digits"},
    {"case a\nprogram tool\nout {open\n", "an unclosed {"},
    {"case a\nprogram tool\nkeys x\\q\n", ":3: keys: an unknown key escape"},
    {"case a\nprogram tool\nkeys@host \\k4\n", ":3: keys@host: \\x and \\k take two hexadecimal digits"},
    {"case a\nprogram tool\nkeys x\\a\n", "\\a ends the keys"},
    {"case a\nprogram tool\nout a\\\n", "a backslash ends the text"},
    {"case a\nout a\n", "case a names no program"},
    {"case a\nprogram tool\nset memory\n", "a setting is KEY=VALUE, not memory"},
    {"case a\nprogram tool\nscreen 1\n  row 30 x\n", "row N TEXT, N from 0 to 24"},
    {"case a\nprogram tool\nscreen 1\n  top 20\n  row 5 x\n", "row 5 lies below the screen"},
    {"case a\nprogram tool\nscreen 1\n  rows 5-2\n", "rows A-B, from 0 to 24"},
    {"case a\nprogram tool\nscreen 1\n  colour 1F\n", "a screen line is fill C, attr HH, row N TEXT or rows A-B"},
    {"case a\nprogram tool\nfails output\n", "fails names one of out, err, printed, exit, calls, keysread, xms, left, screens, screen"},
    {"case a\nprogram tool\nxms other\n", "xms takes only \"same\", not other"},
    {"program tool T.COM\ncase a\nprogram tool\nthen tool\n", "then is for the DOS machines only, not host-tty"},
    {"case a\nprogram tool\ninput x\n", "input is for the DOS machines only, not host-tty"},
    {"case a\nprogram tool\nthen other\n", "then names no program of the table: other"},
    {"case a\nprogram tool\nthen-exit 0\n", "then-keys, then-exit and then-keysread need then"},
    {"case a\nprogram tool\nfails out err\n", "fails names one of out, err, printed, exit, calls, keysread, xms, left, screens, screen"},
    {"case a\nprogram tool\nout@dosbox a\nout@dosbox b\n", ":4: out@dosbox fits dosbox as well as line 3 does"},
    {"case a\nprogram tool\nexit 0\nexit 1\n", ":4: exit fits host-tty as well as line 3 does"},
    {"case a\nprogram tool\nout@host,dosbox a\nout@dosbox,host b\n", ":4: out@dosbox,host fits host-tty as well as line 3 does"},
    {"case a\nprogram tool\nscreen 1\n  fill x\nscreen 1\n", ":5: screen 1 fits host-tty as well as line 3 does"},
    {"case a\nprogram tool\nlet x@dos = 1\nlet x@dos = 2\nout {x}\n", ":4: let x@dos fits dosbox as well as line 3 does"},
    {"let x@host = 1\nlet x@host = 2\ncase a\nprogram tool\n", ":2: let x@host fits host-tty as well as line 1 does"},
    {"let x@dosbox-y = 1\ncase a\nprogram tool\n", ":1: unknown machine 'dosbox-y'"},
    {"case a\nprogram tool\nout@dosbox,host a\nout@dosbox b\n", ":4: out@dosbox fits dosbox as well as line 3 does"},
    {"case a\nprogram tool\nout@freedos-jemmex a\nout@host,freedos-jemmex b\n", ":4: out@host,freedos-jemmex fits freedos-jemmex as well as line 3 does"},
};

TEST(CaseTableReader, MalformedTablesNameTheLine) {
    testfiles::TempDir dir("xmskit-reader");
    // With an empty path the file below would be written to the root directory.
    ASSERT_FALSE(dir.path.empty());
    for (const Malformed& m : malformed) {
        SCOPED_TRACE(m.table);
        const std::string path = dir.path + "/bad.cases";
        {
            // Opening the file truncates what the row before left under the same name. Binary mode
            // keeps the bytes as they are, and the inner block closes the file, so its content is
            // written out before load reads it.
            std::ofstream file(path, std::ios::binary);
            file << m.table;
        }
        cases::Table table;
        std::string error;
        // The error may come from reading the table or from resolving its case; either counts.
        // Both report through the same string, which is why the checks below need not know which
        // one failed.
        bool problem = !cases::load(path, table, error);
        if (!problem) {
            // Guards the index below: a table that reads without an error must hold the one case
            // of its row.
            ASSERT_EQ(table.cases.size(), 1u);
            cases::Case c;
            // The machine matters here: the rows on then and input expect a refusal that names
            // host-tty.
            problem = !cases::resolve(table, table.cases[0], "host-tty", c, error);
        }
        EXPECT_TRUE(problem);
        EXPECT_NE(error.find(m.error), std::string::npos) << error;
        // Such a message begins right after the file name, as in PATH:4: and so on, so the error
        // has to start with the path.
        if (std::string(m.error)[0] == ':') {
            EXPECT_EQ(error.compare(0, path.size(), path), 0) << error;
        }
    }
}

TEST(CaseTableReader, ATableThatCannotBeReadSaysSo) {
    cases::Table table;
    std::string error;
    EXPECT_FALSE(cases::load("/nonexistent/table.cases", table, error));
    // The whole message is compared: with no line read, it has the path and the reason but no line
    // number.
    EXPECT_EQ(error, "/nonexistent/table.cases: cannot be read");
}

// The command tail as DOS programs split it: at blanks and tabs, no quoting.
TEST(CaseTableReader, ArgumentsSplitAtBlanksAndTabs) {
    // The two blanks after b make no empty argument, nor do those at the ends. The quotes stay as
    // ordinary characters, so "c d" falls into two arguments, each with one quote.
    EXPECT_EQ(cases::splitArguments(" a\tb  \"c d\" "), (std::vector<std::string>{"a", "b", "\"c", "d\""}));
    // A tail of nothing but separators gives an empty list, not a list with one empty argument.
    EXPECT_TRUE(cases::splitArguments(" \t ").empty());
}

}  // namespace
