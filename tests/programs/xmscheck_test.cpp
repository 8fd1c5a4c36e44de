#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "faults/XmsFault.h"

// xmscheck's own output on each machine is in the table of cases
// (tests/cases/programs.cases); here every one of its checks is seen to fail
// against a driver with the fault (fault=NAME) that the check is for.

namespace {

struct Checked {
    int status = -1;
    std::set<std::string> ok, departs;
};

// The report's lines as written: a check's line wrapped onto indented lines
// is joined again.
std::vector<std::string> reportLines(const std::string& out) {
    std::vector<std::string> joined;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, 4, "    ") == 0 && !joined.empty()) {
            joined.back() += " " + line.substr(4);
        } else {
            joined.push_back(line);
        }
    }
    return joined;
}

// "ID FFh what was asked: needs ...; got ...: ok" -> ID.
Checked runCheck(const std::string& pc) {
    ProgramRun run;
    run.program = "xmscheck";
    run.pc = pc;
    ProgramResult result = runProgram(run);
    Checked c;
    c.status = result.status;
    for (const std::string& line : reportLines(result.out)) {
        size_t needs = line.find(": needs ");
        if (needs == std::string::npos) continue;
        std::string asked = line.substr(0, line.find(' '));
        const std::string okEnd = ": ok", departsEnd = ": departs";
        if (line.size() >= okEnd.size() && line.compare(line.size() - okEnd.size(), okEnd.size(), okEnd) == 0) {
            c.ok.insert(asked);
        } else if (line.size() >= departsEnd.size() &&
                   line.compare(line.size() - departsEnd.size(), departsEnd.size(), departsEnd) == 0) {
            c.departs.insert(asked);
        } else {
            ADD_FAILURE() << pc << ": a check line without its verdict: " << line;
        }
    }
    return c;
}

// The default machine and one of 4 GB, where the checks past 64 MB run and
// those of 09h's limits cannot.
const char* const machines[] = {"", "xms=4194303"};

std::string with(const std::string& machine, const std::string& setting) {
    return machine.empty() ? setting : machine + "," + setting;
}

TEST(Xmscheck, TheEmulatedDriverConforms) {
    for (const char* machine : machines) {
        Checked c = runCheck(machine);
        EXPECT_EQ(c.status, 0) << machine;
        EXPECT_EQ(c.departs, std::set<std::string>()) << machine;
        EXPECT_GT(c.ok.size(), 55u) << machine;
    }
}

// Too little memory or too few handles for some checks is no departure:
// those checks are skipped.
TEST(Xmscheck, ASmallMachineIsNoDeparture) {
    for (const char* machine : {"xms=64", "xms=3,handles=2", "xms=0", "handles=0", "hma=none"}) {
        Checked c = runCheck(machine);
        EXPECT_EQ(c.status, 0) << machine;
        EXPECT_EQ(c.departs, std::set<std::string>()) << machine;
    }
}

TEST(Xmscheck, EveryCheckDepartsAgainstADriverWithAFault) {
    std::set<std::string> all, caught;
    std::map<std::string, std::set<std::string>> byFault;
    for (const char* machine : machines) {
        Checked clean = runCheck(machine);
        all.insert(clean.ok.begin(), clean.ok.end());
        for (const host::XmsFault& fault : host::xmsFaults()) {
            std::string name = fault.name;
            Checked c = runCheck(with(machine, "fault=" + name));
            // Some faults show only where a check can run (past 64 MB, or
            // past the free memory): the union over the machines counts.
            EXPECT_EQ(c.status, c.departs.empty() ? 0 : 1) << machine << " " << name;
            caught.insert(c.departs.begin(), c.departs.end());
            byFault[name].insert(c.departs.begin(), c.departs.end());
        }
    }
    for (const std::string& check : all) EXPECT_EQ(caught.count(check), 1u) << "never departs: " << check;
    for (const auto& f : byFault) EXPECT_FALSE(f.second.empty()) << "catches nothing: fault=" << f.first;
}

// Each fault is seen by the checks it is for, by id. The faults of the line's
// state (query-...) and of a size (short-grant, refused-resize) break only
// one condition inside each check they name, so that a check that drops the
// condition is seen here.
TEST(Xmscheck, FaultsAreCaughtByTheChecksTheyAreFor) {
    struct Expect {
        const char* pc;
        std::set<std::string> checks;
    };
    const Expect expected[] = {
        {"fault=overlap", {"move-forward"}},
        {"fault=locks", {"lock-256", "lock-direct"}},
        // An address above the HMA that is not the block's.
        {"fault=lock-address", {"lock-direct"}},
        {"fault=release", {"free-locked"}},
        {"fault=odd-move", {"move-odd"}},
        {"fault=a20", {"local-2to1"}},
        {"fault=leak", {"after"}},
        {"fault=wide", {"realloc-any"}},
        // HimemX 3.35: the count has 16 bits; the last local disable turns
        // the line off under a global enable.
        {"fault=a20-wrap", {"local-count"}},
        {"fault=a20-global", {"global-local"}},
        // and its 0Eh counts a free handle less for each stretch of free
        // memory: one short from the start, one more for each hole.
        {"fault=info-gaps", {"info-handles", "handles-shrink", "handles-grow", "handles-free"}},
        // Its last block of 0 KB is one of all the free memory.
        {"fault=last-handle", {"alloc-all-empty"}},
        // DOSBox 0.74: 89h and 8Fh grant the low 16 bits of the KB asked.
        {"fault=short-grant", {"alloc-past-free", "realloc-past-free"}},
        {"xms=4194303,fault=short-grant", {"alloc-past-64mb"}},
        {"fault=query-no-local", {"local-on", "local-2to1", "global-held", "local-count"}},
        {"fault=query-no-global", {"global-on", "global-local"}},
        {"fault=query-sticky", {"local-1to0", "local-after", "after"}},
        {"fault=refused-resize", {"grow-too-big", "realloc-past-free"}},
    };
    for (const Expect& e : expected) {
        Checked c = runCheck(e.pc);
        for (const std::string& check : e.checks) {
            EXPECT_EQ(c.departs.count(check), 1u) << e.pc << ": " << check;
            EXPECT_EQ(c.ok.count(check), 0u) << e.pc << ": " << check;
        }
    }
}

// Under a V86 monitor the flat segment cannot be had: the check that needs
// it says so, and the emulated PC, which stops where a program reaches past
// 64 KB without it, is not stopped.
TEST(Xmscheck, UnderAV86MonitorTheLockedBlockIsNotReadAtItsAddress) {
    ProgramRun run;
    run.program = "xmscheck";
    run.pc = "v86=on";
    ProgramResult result = runProgram(run);
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> lines = reportLines(result.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "lock-direct 0Ch a locked block at its address, A20 on by 05h: skipped, DOS runs under a V86 "
                        "monitor (SMSW's PE bit)"),
              lines.end())
        << result.out;
}

// On a screen of 80 columns: no line of any report reaches the last column,
// whatever the driver answers.
TEST(Xmscheck, NoLineIsWiderThan79Columns) {
    for (const char* pc : {"", "xms=4194303", "hma=taken", "fault=a20/locks/info/wide/overlap/move-bounds", "fault=lock-address"}) {
        ProgramRun run;
        run.program = "xmscheck";
        run.pc = pc;
        ProgramResult result = runProgram(run);
        std::istringstream lines(result.out);
        std::string line;
        while (std::getline(lines, line)) EXPECT_LE(line.size(), 79u) << pc << ": " << line;
    }
}

}
