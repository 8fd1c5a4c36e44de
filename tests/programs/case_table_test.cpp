// The shared table of program cases (tests/cases/programs.cases) on the host
// PC: each case runs under a pseudo-terminal with standard output in a file
// (host-tty), and, where its keys can come from a file, with piped streams
// (host-pipe). The host machine itself is HostMachine.h; what it saw is
// compared and judged as on every machine (Comparison.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseTable.h"
#include "Comparison.h"
#include "HostMachine.h"
#include "TableTexts.h"

namespace {

struct Param {
    // A pointer, not a copy: the table must outlive the registered tests, as the static one in
    // controlTable does.
    const cases::Table* table;
    std::string name;     // case name
    std::string machine;  // host-tty or host-pipe
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter; without it
// the raw bytes of the struct would be printed.
void PrintTo(const Param& p, std::ostream* os) { *os << p.name << " on " << p.machine; }

std::vector<Param> params(const cases::Table& t) {
    std::vector<Param> out;
    if (t.path.compare(0, 6, "error:") == 0) {
        out.push_back({&t, "", "host-tty"});
        return out;
    }
    for (const cases::RawCase& raw : t.cases) {
        for (const char* machine : {"host-tty", "host-pipe"}) {
            if (!cases::runsOn(raw, machine)) continue;
            cases::Case c;
            std::string error;
            // Piped streams have no console for the output or the keys. A
            // case that does not resolve runs, to say why.
            if (std::string(machine) == "host-pipe" && cases::resolve(t, raw, machine, c, error) &&
                (c.consoleOutput || !keysFromAFile(c.keys))) {
                continue;
            }
            out.push_back({&t, raw.name, machine});
        }
    }
    return out;
}

class CaseTable : public ::testing::TestWithParam<Param> {};

TEST_P(CaseTable, RunsAsTheTableSays) {
    const Param& p = GetParam();
    const cases::Table& t = *p.table;
    ASSERT_NE(t.path.compare(0, 6, "error:"), 0) << t.path;
    const cases::RawCase* raw = nullptr;
    for (const cases::RawCase& r : t.cases) {
        if (r.name == p.name) raw = &r;
    }
    ASSERT_NE(raw, nullptr);
    cases::Case c;
    std::string error;
    ASSERT_TRUE(cases::resolve(t, *raw, p.machine, c, error)) << error;

    std::vector<std::string> trouble;
    cases::Seen seen = runOnHost(c, trouble);
    std::vector<cases::Difference> differences;
    for (const std::string& text : trouble) differences.push_back({"", text});
    if (trouble.empty()) differences = cases::compare(c, seen, true);
    cases::Verdict verdict = cases::judge(c, differences);
    if (verdict.asExpected) return;
    if (!verdict.note.empty()) ADD_FAILURE() << verdict.note;
    for (const cases::Difference& d : differences) ADD_FAILURE() << (d.kind.empty() ? "" : d.kind + ": ") << d.text;
}

// GoogleTest allows no hyphen in a test name, so "host-tty" becomes "host_tty". Case names that
// differ only in punctuation would end up the same, and GoogleTest rejects duplicates.
std::string testName(const ::testing::TestParamInfo<Param>& info) {
    std::string name = info.param.name + "_" + info.param.machine;
    for (char& ch : name) {
        // The cast matters because isalnum is undefined for a negative char.
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Programs, CaseTable, ::testing::ValuesIn(params(caseTable())), testName);
// The same test body serves both tables; the separate prefix lets a filter pick the controls
// alone.
INSTANTIATE_TEST_SUITE_P(NegativeControls, CaseTable, ::testing::ValuesIn(params(controlTable())), testName);

}  // namespace
