#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "ProgramRun.h"
#include "Settings.h"

// xmscheck's own output on each machine is in the table of cases
// (tests/cases/programs.cases); here every one of its checks is seen to fail
// against a driver that departs from XMS 3.0 in the way that check is for.

namespace {

struct Checked {
    int status = -1;
    std::set<std::string> ok, departs;
};

// "NN what was asked: needs ...; got ...: ok" -> what was asked.
Checked runCheck(const std::string& pc) {
    ProgramRun run;
    run.program = "xmscheck";
    run.pc = pc;
    ProgramResult result = runProgram(run);
    Checked c;
    c.status = result.status;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        size_t needs = line.find(": needs ");
        if (line.size() < 3 || line[2] != ' ' || needs == std::string::npos) continue;
        std::string asked = line.substr(3, needs - 3);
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

TEST(Xmscheck, EveryCheckDepartsAgainstADriverThatDeparts) {
    std::set<std::string> all, caught;
    std::map<std::string, std::set<std::string>> byDeparture;
    for (const char* machine : machines) {
        Checked clean = runCheck(machine);
        all.insert(clean.ok.begin(), clean.ok.end());
        for (unsigned i = 0; i < host::Settings::departureCount; ++i) {
            std::string name = host::Settings::departureNames[i];
            Checked c = runCheck(with(machine, "depart=" + name));
            EXPECT_EQ(c.status, 1) << machine << " " << name;
            caught.insert(c.departs.begin(), c.departs.end());
            byDeparture[name].insert(c.departs.begin(), c.departs.end());
        }
    }
    for (const std::string& check : all) EXPECT_EQ(caught.count(check), 1u) << "never departs: " << check;
    for (const auto& d : byDeparture) EXPECT_FALSE(d.second.empty()) << "catches nothing: depart=" << d.first;
}

TEST(Xmscheck, DeparturesNameTheChecksTheyAreFor) {
    struct Expect {
        const char* departure;
        const char* check;
    };
    const Expect expected[] = {
        {"overlap", "0Bh overlapping forward, 1000 bytes from 0 to 2"},
        {"locks", "0Ch the 256th lock"},
        {"release", "0Ah free a locked block"},
        {"odd-move", "0Bh odd length, 3 bytes"},
        {"a20", "06h local disable, count 2 to 1"},
        {"leak", "the machine after the checks"},
        // The manager refuses the short block (7Fh) before 8Eh and 8Fh are asked.
        {"wide", "89h allocate 2 KB"},
    };
    for (const Expect& e : expected) {
        Checked c = runCheck(std::string("depart=") + e.departure);
        EXPECT_EQ(c.departs.count(e.check), 1u) << e.departure << ": " << e.check;
        EXPECT_EQ(c.ok.count(e.check), 0u) << e.departure;
    }
}

}
