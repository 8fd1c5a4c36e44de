#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "memory/EmulatedXmsDriver.h"
#include "Machine.h"
#include "Settings.h"
#include "TestFiles.h"
#include "TestHooks.h"
#include "faults/XmsFault.h"

// xmscheck itself, run in this process so that the driver can be looked at
// when a break ends it and after its own clean-up.
#define programMain xmscheckMain
#include "../../tools/CheckLine.cpp"
#include "../../tools/Holdings.cpp"
#include "../../tools/xmscheck.cpp"
#undef programMain

namespace {

host::XmsDriver& driver() { return host::Machine::instance().xms(); }

Registers ask(uint8_t function, uint16_t dx = 0) {
    Registers r;
    r.setAh(function);
    r.dx = dx;
    driver().control(r);
    return r;
}

// What the machine's driver holds for anyone: as it was at the start when
// everything was given back.
struct Held {
    uint16_t freeKB;
    bool hmaFree;
    unsigned localEnables;
    bool line;
};
Held held() {
    Held h;
    h.freeKB = ask(xmsFunction::queryFree).dx;
    h.hmaFree = ask(xmsFunction::requestHma, 0xFFFF).ax == 1;
    if (h.hmaFree) ask(xmsFunction::releaseHma);
    h.localEnables = driver().localA20Count();
    h.line = driver().a20Line();
    return h;
}

struct BreakEnds {};

// The functions of the driver calls of one whole run, in order.
std::vector<uint8_t> callsOfARun() {
    host::resetMachine();
    std::vector<uint8_t> functions;
    host::setFarCallHandler([&](Registers& r) {
        functions.push_back(r.ah());
        driver().control(r);
    });
    testing::internal::CaptureStdout();
    xmscheckMain(1, nullptr);
    testing::internal::GetCapturedStdout();
    host::setFarCallHandler(nullptr);
    return functions;
}

// A run on the machine as it stands, broken after `calls` driver calls: the
// break's give-back runs (its own calls recorded in givenBack, when given),
// then `seen` looks at the driver, and the run ends.
void breakAfter(size_t calls, std::vector<uint8_t>* givenBack, const std::function<void()>& seen) {
    size_t made = 0;
    bool giving = false;
    host::setFarCallHandler([&](Registers& r) {
        if (giving && givenBack != nullptr) givenBack->push_back(r.ah());
        if (!giving && ++made == calls + 1) {
            giving = true;
            giveBackOnBreak();
            seen();
            throw BreakEnds{};
        }
        driver().control(r);
    });
    testing::internal::CaptureStdout();
    try {
        xmscheckMain(1, nullptr);
    } catch (const BreakEnds&) {
    }
    testing::internal::GetCapturedStdout();
    host::setFarCallHandler(nullptr);
}

bool takes(uint8_t function) {
    switch (function) {
    case xmsFunction::requestHma:
    case xmsFunction::globalEnableA20:
    case xmsFunction::localEnableA20:
    case xmsFunction::allocate:
    case xmsFunction::lock:
    case xmsFunction::reallocate:
    case xmsFunction::allocateAny:
    case xmsFunction::reallocateAny:
        return true;
    default: return false;
    }
}

// A break comes between two driver calls (DOS sees it in a DOS call). Right
// after each call that may have taken something, the break's give-back runs
// and the driver must hold nothing of xmscheck's any more.
TEST(XmscheckBreak, GivesBackBlocksHmaAndA20Enables) {
    std::vector<uint8_t> functions = callsOfARun();
    ASSERT_GT(functions.size(), 1000u);
    unsigned tried = 0;
    for (size_t at = 1; at < functions.size(); ++at) {
        // One point in each run of the same function: the long counting
        // runs are met at their start and their end.
        bool runStarts = at < 2 || functions[at - 2] != functions[at - 1];
        bool runEnds = functions[at] != functions[at - 1];
        if (!takes(functions[at - 1]) || !(runStarts || runEnds)) continue;
        ++tried;
        host::resetMachine();
        Held before = held();
        bool broke = false;
        Held after{};
        breakAfter(at, nullptr, [&] {
            after = held();
            broke = true;
        });
        ASSERT_TRUE(broke) << "call " << at;
        EXPECT_EQ(after.freeKB, before.freeKB) << "break after call " << at << " (" << unsigned(functions[at - 1]) << "h)";
        EXPECT_TRUE(after.hmaFree) << "break after call " << at;
        EXPECT_EQ(after.localEnables, 0u) << "break after call " << at;
        EXPECT_FALSE(after.line) << "break after call " << at;
        if (HasFailure()) break;
    }
    EXPECT_GT(tried, 50u);
}

// The block read at its address (09h, 0Ch, 05h) is given back in the
// reverse order, the line first: at the section's end and on a break right
// after the enable.
TEST(XmscheckBreak, GivesBackTheLineBeforeTheLockedBlock) {
    std::vector<uint8_t> functions = callsOfARun();
    const uint8_t taken[] = {xmsFunction::allocate, xmsFunction::lock, xmsFunction::localEnableA20};
    auto at = std::search(functions.begin(), functions.end(), std::begin(taken), std::end(taken));
    ASSERT_NE(at, functions.end());
    size_t enable = static_cast<size_t>(at - functions.begin()) + 2;
    auto order = [](const std::vector<uint8_t>& calls) {
        std::string seen;
        for (uint8_t f : calls) {
            char c = f == xmsFunction::localDisableA20 ? 'd'
                     : f == xmsFunction::unlock        ? 'u'
                     : f == xmsFunction::release       ? 'f'
                                                       : 0;
            if (c != 0 && (seen.empty() || seen.back() != c)) seen += c;
        }
        return seen;
    };
    std::vector<uint8_t> afterwards(functions.begin() + enable + 1, functions.end());
    EXPECT_EQ(order(afterwards).substr(0, 3), "duf");

    host::resetMachine();
    Held before = held();
    std::vector<uint8_t> givenBack;
    breakAfter(enable + 1, &givenBack, [] {});
    EXPECT_EQ(order(givenBack), "duf");
    EXPECT_EQ(held().freeKB, before.freeKB);
    EXPECT_EQ(driver().localA20Count(), 0u);
}

// The run's own clean-up: whatever the driver answers, xmscheck ends with
// every block freed and the HMA given back; on a driver that counts right,
// with no A20 enable of its own left.
TEST(XmscheckCleanUp, LeavesTheDriverAsItFoundIt) {
    struct Machine {
        const char* pc;
        bool a20Counted;
    };
    std::vector<Machine> machines = {{"", true}, {"xms=4194303", true}, {"hma=taken", true}, {"handles=2", true}};
    for (const host::XmsFault& fault : host::xmsFaults()) {
        std::string name = fault.name;
        // A driver that loses memory, will not unlock or loses its own
        // counts cannot be given everything back.
        if (name == "leak" || name == "release" || name == "locks" || name.compare(0, 3, "a20") == 0) continue;
        machines.push_back({fault.name, name.compare(0, 5, "query") != 0});
    }
    for (const Machine& m : machines) {
        std::string pc = m.pc;
        if (pc.find('=') == std::string::npos && !pc.empty()) pc = "fault=" + pc;
        host::Settings settings;
        std::string error;
        ASSERT_TRUE(host::Settings::parse(pc, settings, error)) << error;
        host::resetMachine(settings);
        Held before = held();
        testing::internal::CaptureStdout();
        xmscheckMain(1, nullptr);
        testing::internal::GetCapturedStdout();
        Held after = held();
        EXPECT_EQ(after.freeKB, before.freeKB) << pc;
        EXPECT_EQ(after.hmaFree, before.hmaFree) << pc;
        if (m.a20Counted) {
            EXPECT_EQ(after.localEnables, 0u) << pc;
            EXPECT_EQ(after.line, before.line) << pc;
        }
    }
}

}

namespace {

// With the HMA another program's (DOS in it), the global A20 functions are
// that program's: xmscheck calls neither, not even to clean up.
TEST(XmscheckCleanUp, LeavesAnotherProgramsGlobalEnableAlone) {
    host::Settings settings;
    std::string error;
    ASSERT_TRUE(host::Settings::parse("hma=taken", settings, error)) << error;
    host::resetMachine(settings);
    testing::internal::CaptureStdout();
    xmscheckMain(1, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(host::xmsCalls(xmsFunction::globalEnableA20), 0u);
    EXPECT_EQ(host::xmsCalls(xmsFunction::globalDisableA20), 0u);
    EXPECT_EQ(host::xmsCalls(xmsFunction::releaseHma), 0u);
}

std::vector<const Check*> everyCheck() {
    std::vector<const Check*> all;
    for (const Step& step : steps) {
        for (unsigned i = 0; i < step.section->count; ++i) all.push_back(&step.section->checks[i]);
    }
    return all;
}

const Check* checkById(const std::string& id) {
    for (const Check* c : everyCheck()) {
        if (id == c->id) return c;
    }
    return nullptr;
}

// The table of cases and docs/drivers.md name the checks by id: one id a check,
// in words a table key can hold.
TEST(XmscheckTable, EachCheckHasAnIdOfItsOwn) {
    std::set<std::string> seen;
    for (const Check* c : everyCheck()) {
        std::string id = c->id;
        EXPECT_TRUE(seen.insert(id).second) << "twice: " << id;
        EXPECT_FALSE(id.empty());
        for (char ch : id) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-') << id;
        EXPECT_NE(c->needs[0], '\0') << id;
    }
    EXPECT_GE(seen.size(), 60u);
}

// The table of drivers (docs/drivers.md) gives, for each check it names, what
// XMS 3.0 requires in the words of the check itself.
TEST(XmscheckTable, TheTableOfDriversQuotesTheChecks) {
    std::filesystem::path drivers = std::filesystem::path(XMSKIT_READER_FIXTURE).parent_path().parent_path().parent_path() /
                                    "docs" / "drivers.md";
    bool exists = false;
    std::string text = testfiles::readFile(drivers.string(), &exists);
    ASSERT_TRUE(exists) << drivers;
    size_t section = text.find("# The XMS drivers compared");
    ASSERT_NE(section, std::string::npos);
    unsigned rows = 0;
    for (const std::string& line : testfiles::lines(text.substr(section))) {
        if (line.compare(0, 3, "| `") != 0) continue;
        size_t bar = line.find(" | ", 2);
        size_t next = line.find(" | ", bar + 3);
        ASSERT_NE(next, std::string::npos) << line;
        std::string ids = line.substr(2, bar - 2), requires = line.substr(bar + 3, next - bar - 3);
        for (size_t at = ids.find('`'); at != std::string::npos; at = ids.find('`', ids.find('`', at + 1) + 1)) {
            std::string id = ids.substr(at + 1, ids.find('`', at + 1) - at - 1);
            const Check* c = checkById(id);
            ASSERT_NE(c, nullptr) << "docs/drivers.md names no check of xmscheck: " << id;
            EXPECT_EQ(requires.compare(0, strlen(c->needs), c->needs), 0) << id << ": " << requires;
            ++rows;
        }
    }
    EXPECT_GT(rows, 15u);
}

}
