// The shared table of program cases (tests/cases/programs.cases) on the host
// PC: each case runs under a pseudo-terminal with standard output in a file
// (host-tty), and, where its keys can come from a file, with piped streams
// (host-pipe).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "CaseTable.h"
#include "Device.h"
#include "ProgramRun.h"
#include "TableTexts.h"
#include "TestFiles.h"

namespace {

using testfiles::lines;
using testfiles::readFile;
using testfiles::TempDir;

// One key as the harness script writes it, and whether it is typed ahead.
struct Key {
    std::string text;     // as the host's terminal sends it
    bool ahead = false;
    bool plain = true;    // a file can give it (no extended key, no Backspace)
};

// The terminal sequences of the extended keys that the cases use, by scan code.
std::string terminalSequence(int scanCode) {
    switch (scanCode) {
    case 0x3B: return "\x1bOP";
    case 0x3C: return "\x1bOQ";
    case 0x3D: return "\x1bOR";
    case 0x3E: return "\x1bOS";
    case 0x48: return "\x1b[A";
    case 0x50: return "\x1b[B";
    case 0x4B: return "\x1b[D";
    case 0x4D: return "\x1b[C";
    default: return "";
    }
}

bool parseKeys(const std::string& script, std::vector<Key>& keys, std::string& error) {
    bool ahead = false;
    for (size_t i = 0; i < script.size(); ++i) {
        Key key;
        char c = script[i];
        if (c == '\\') {
            if (i + 1 >= script.size()) {
                error = "a backslash ends the keys";
                return false;
            }
            char e = script[++i];
            if (e == 'a') {
                ahead = true;
                continue;
            }
            switch (e) {
            case 'r': c = '\r'; break;
            case 'n': c = '\n'; break;
            case 'e': c = 0x1B; break;
            case 't': c = '\t'; break;
            case 'b': c = '\b'; break;
            case 's': c = ' '; break;
            case '\\': c = '\\'; break;
            case 'x':
            case 'k': {
                int value = static_cast<int>(strtol(script.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
                if (e == 'k') {
                    key.text = terminalSequence(value);
                    key.plain = false;
                    if (key.text.empty()) {
                        error = "no terminal key for scan code " + script.substr(i - 1, 2);
                        return false;
                    }
                    key.ahead = ahead;
                    ahead = false;
                    keys.push_back(key);
                    continue;
                }
                c = static_cast<char>(value);
                break;
            }
            default:
                error = std::string("unknown key escape \\") + e;
                return false;
            }
        }
        // The terminal's Backspace key sends its erase character.
        if (c == '\b') {
            key.text = "\x7f";
            key.plain = false;
        } else {
            key.text = std::string(1, c);
        }
        key.ahead = ahead;
        ahead = false;
        keys.push_back(key);
    }
    return true;
}

bool pipeable(const std::string& script) {
    std::vector<Key> keys;
    std::string error;
    if (!parseKeys(script, keys, error)) return true;  // the run reports it
    for (const Key& k : keys) {
        if (!k.plain || k.ahead) return false;
    }
    return true;
}

struct Param {
    const cases::Table* table;
    std::string name;     // case name
    std::string machine;  // host-tty or host-pipe
};

void PrintTo(const Param& p, std::ostream* os) { *os << p.name << " on " << p.machine; }

// The negative controls (tests/cases/controls.cases), read once.
const cases::Table& controlTable() {
    static cases::Table loaded;
    static bool done = false;
    if (!done) {
        done = true;
        std::string error;
        if (!cases::load(XMSKIT_CONTROL_TABLE, loaded, error)) loaded.path = "error: " + error;
    }
    return loaded;
}

std::vector<Param> params(const cases::Table& t) {
    std::vector<Param> out;
    if (t.path.compare(0, 6, "error:") == 0) {
        out.push_back({&t, "", "host-tty"});
        return out;
    }
    for (const cases::RawCase& raw : t.cases) {
        for (const char* machine : {"host-tty", "host-pipe"}) {
            if (!cases::runsOn(raw, machine)) continue;
            if (std::string(machine) == "host-pipe") {
                // Piped streams have no console for the output or the keys.
                std::string keys;
                bool console = false;
                for (const cases::Field& f : raw.fields) {
                    if (f.name == "keys") keys = f.text;
                    if (f.name == "stdout") console = f.text == "console";
                }
                if (console || !pipeable(keys)) continue;
            }
            out.push_back({&t, raw.name, machine});
        }
    }
    return out;
}

// The machine settings as XMSKIT_PC text; false when the host cannot make one.
bool hostSettings(const cases::Case& c, std::string& pc, std::string& error) {
    std::vector<std::string> parts;
    std::string xms;
    int memory = 16;
    for (const auto& s : c.settings) {
        const std::string& key = s.first;
        const std::string& value = s.second;
        if (key == "memory") {
            memory = atoi(value.c_str());
        } else if (key == "xms") {
            xms = value;
        } else if (key == "driver") {
            if (value == "off") xms = "none";
        } else if (host::findSettingKey(key) != nullptr) {
            // A key of the emulated PC's own.
            parts.push_back(key + "=" + value);
        } else if (key == "xms-hole") {
            // The emulated PC makes it (XMSKIT_XMS_HOLE), not a setting.
        } else if (key == "cpu") {
            if (value != "386") {
                error = "the host's processor is no " + value;
                return false;
            }
        } else {
            error = "no host setting for " + key;
            return false;
        }
    }
    // The driver manages the memory above the first megabyte but the HMA,
    // as a DOS machine's driver does.
    if (xms.empty()) xms = std::to_string(memory * 1024 - 1088 > 0 ? memory * 1024 - 1088 : 0);
    if (xms != "default") parts.insert(parts.begin(), "xms=" + xms);
    std::string statuses;
    for (const std::string& s : c.statuses) statuses += (statuses.empty() ? "" : "/") + s;
    if (statuses.empty()) statuses = "90";
    parts.push_back("lpt1=status:" + statuses);
    parts.push_back("lpt2=status:" + statuses);
    if (!c.pc.empty()) parts.push_back(c.pc);
    pc.clear();
    for (const std::string& p : parts) pc += (pc.empty() ? "" : ",") + p;
    return true;
}

// The host's snapshots: a "key wait N" line, 25 rows of characters, 25 of
// attributes in hexadecimal.
struct Snapshot {
    std::string header;
    std::vector<std::string> characters, attributes;
};

std::vector<Snapshot> snapshots(const std::string& path) {
    std::vector<std::string> all = lines(readFile(path));
    std::vector<Snapshot> out;
    for (size_t i = 0; i + 51 <= all.size(); i += 51) {
        Snapshot s;
        s.header = all[i];
        for (size_t r = 0; r < 25 && i + 1 + r < all.size(); ++r) s.characters.push_back(all[i + 1 + r]);
        for (size_t r = 0; r < 25 && i + 26 + r < all.size(); ++r) s.attributes.push_back(all[i + 26 + r]);
        out.push_back(s);
    }
    return out;
}

// What a run showed that the case did not expect: the kind of comparison
// (cases::failureKinds) and what differed.
struct Problem {
    std::string kind, text;
};

template <typename T>
void compare(std::vector<Problem>& problems, const char* kind, const char* what, const T& got, const T& expected) {
    if (got == expected) return;
    std::ostringstream text;
    text << what << " differs:\n    got:      " << ::testing::PrintToString(got)
         << "\n    expected: " << ::testing::PrintToString(expected);
    problems.push_back({kind, text.str()});
}

// The expected screen's rows as the host's snapshot writes them.
void compareScreen(std::vector<Problem>& problems, const cases::Screen& screen, const Snapshot& got) {
    static const char digits[] = "0123456789ABCDEF";
    const std::string at = "screen at key read " + screen.read;
    if (got.header != "key wait " + screen.read) problems.push_back({"screen", at + ": header " + got.header});
    for (int row = screen.firstRow; row <= screen.lastRow; ++row) {
        std::string characters, attributes;
        for (int col = 0; col < 80; ++col) {
            unsigned char ch = static_cast<unsigned char>(screen.cells[(row * 80 + col) * 2]);
            unsigned char at = static_cast<unsigned char>(screen.cells[(row * 80 + col) * 2 + 1]);
            characters += (ch >= 0x20 && ch <= 0x7E) ? static_cast<char>(ch) : '.';
            attributes += digits[at >> 4];
            attributes += digits[at & 0x0F];
        }
        if (static_cast<size_t>(row) >= got.characters.size() || static_cast<size_t>(row) >= got.attributes.size()) {
            problems.push_back({"screen", at + ": the snapshot has no row " + std::to_string(row)});
            return;
        }
        const std::string where = at + ", row " + std::to_string(row);
        compare(problems, "screen", (where + " (characters)").c_str(), got.characters[row], characters);
        compare(problems, "screen", (where + " (attributes)").c_str(), got.attributes[row], attributes);
    }
}

// The emulated PC's record of its XMS driver (XMSKIT_XMS_LOG): "before STATE"
// when the machine was made, "after STATE" when the program ended, the same
// STATE when the program gave everything back.
void compareXms(std::vector<Problem>& problems, const std::vector<std::string>& got) {
    if (got.size() != 2 || got[0].compare(0, 7, "before ") != 0 || got[1].compare(0, 6, "after ") != 0) {
        problems.push_back({"xms", "no record of the XMS driver before and after the program"});
        return;
    }
    compare(problems, "xms", "the XMS driver after the program", got[1].substr(6), got[0].substr(7));
}

// Runs the case on the host machine and compares what the table expects.
std::vector<Problem> runCase(const cases::Case& c, const std::string& machine) {
    std::vector<Problem> problems;
    auto trouble = [&](const std::string& text) {
        problems.push_back({"run", text});
        return problems;
    };
    TempDir dir("xmskit-case");
    if (dir.path.empty()) return trouble("no temporary folder");
    ProgramRun run;
    run.program = c.program;
    run.args = cases::splitArguments(c.args);
    std::string error;
    if (!hostSettings(c, run.pc, error)) return trouble(error);
    run.pc += ",prn=" + dir.path + "/prn,screen=" + dir.path + "/screen";
    run.env.push_back("XMSKIT_PRINTER_LOG=" + dir.path + "/calls");
    if (c.xmsSame) run.env.push_back("XMSKIT_XMS_LOG=" + dir.path + "/xms");
    auto hole = c.settings.find("xms-hole");
    if (hole != c.settings.end()) run.env.push_back("XMSKIT_XMS_HOLE=" + hole->second);
    run.timeoutSeconds = c.timeoutSeconds;
    std::vector<Key> keys;
    if (!parseKeys(c.keys, keys, error)) return trouble(error);
    if (machine == "host-pipe") {
        // From a file a Return key is the end of a line.
        for (const Key& k : keys) run.input += k.text == "\r" ? "\n" : k.text;
    } else {
        run.terminal = true;
        run.redirectOutput = !c.consoleOutput;
        for (const Key& k : keys) {
            if (!k.ahead) run.typed.push_back(k.text);
            else if (run.typed.empty()) run.typedFirst += k.text;
            else run.typed.back() += k.text;
        }
    }
    ProgramResult result = runProgram(run);

    if (c.hasOut && !c.consoleOutput) compare(problems, "out", "standard output", result.out, c.out);
    if (c.hasErr && machine == "host-pipe") compare(problems, "err", "standard error", result.err, c.err);
    if (c.hasExit) compare(problems, "exit", "exit status", std::to_string(result.status), c.exit);
    if (c.hasCalls) compare(problems, "calls", "printer calls", lines(readFile(dir.path + "/calls")), c.calls);
    if (c.hasPrinted) compare(problems, "printed", "printer stream", readFile(dir.path + "/prn"), c.printed);
    if (c.xmsSame) compareXms(problems, lines(readFile(dir.path + "/xms")));
    std::vector<Snapshot> shots = snapshots(dir.path + "/screen");
    if (c.screenCount >= 0) compare(problems, "screens", "snapshots", shots.size(), static_cast<size_t>(c.screenCount));
    for (const cases::Screen& screen : c.screens) {
        if (screen.read == "final") {
            problems.push_back({"screen", "the host takes no snapshot after the program"});
            continue;
        }
        size_t index = static_cast<size_t>(atoi(screen.read.c_str()));
        if (index > shots.size()) {
            problems.push_back({"screen", "no snapshot at key read " + screen.read});
            continue;
        }
        compareScreen(problems, screen, shots[index - 1]);
    }
    return problems;
}

class CaseTable : public ::testing::TestWithParam<Param> {};

// An ordinary case passes when nothing differs; a negative control when the
// one kind of comparison it names fails, and nothing else.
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

    std::vector<Problem> problems = runCase(c, p.machine);
    if (c.fails.empty()) {
        for (const Problem& problem : problems) ADD_FAILURE() << problem.text;
        return;
    }
    EXPECT_FALSE(problems.empty()) << "a negative control: the wrong " << c.fails << " was not reported";
    for (const Problem& problem : problems) {
        EXPECT_EQ(problem.kind, c.fails) << "a negative control fails for another reason: " << problem.text;
    }
}

std::string testName(const ::testing::TestParamInfo<Param>& info) {
    std::string name = info.param.name + "_" + info.param.machine;
    for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Programs, CaseTable, ::testing::ValuesIn(params(caseTable())), testName);
INSTANTIATE_TEST_SUITE_P(NegativeControls, CaseTable, ::testing::ValuesIn(params(controlTable())), testName);

}  // namespace
