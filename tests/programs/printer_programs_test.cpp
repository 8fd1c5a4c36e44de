#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ProgramRun.h"
#include "TableTexts.h"
#include "TestFiles.h"

namespace {

const std::string clearCode = "\x1b[H\x1b[2J";

using testfiles::readFile;

ProgramRun program(const char* name, const std::vector<std::string>& args, const std::string& pc,
                   const std::string& input = "") {
    ProgramRun run;
    run.program = name;
    run.args = args;
    run.pc = pc;
    run.input = input;
    return run;
}

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string hex(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string{digits[(value >> 4) & 0xF], digits[value & 0xF]};
}

// A folder of its own for each test's printer file.
class PrinterFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.path.empty()); }
    std::string prnPath() const { return dir_.path + "/prn"; }
    std::string pc(const std::string& ports) const { return ports + ",prn=" + prnPath(); }

    testfiles::TempDir dir_{"xmskit-printer"};
};

// ---------------------------------------------------------------- portscan

// The program's texts are the table's (tests/cases/programs.cases); its
// streams are the same on both host machines.
std::string text(const std::string& name, const std::map<std::string, std::string>& lets = {}) {
    return tableText("host-pipe", name, lets);
}

std::string portscanUsage() { return text("{portscan-usage}"); }
std::string portscanIntro() { return text("{portscan-intro}"); }

std::string portscanPrompt(int i) { return text("{portscan-prompt-" + std::to_string(i + 1) + "}"); }

const char* const portscanPhrases[5] = {"{ready}", "{off-line}", "{no-paper}", "{powered-off}", "{unattached}"};

std::string allPrompts() { return text("{portscan-prompts}"); }

// One condition's report after the echo of its key; statuses holds three
// bytes per condition.
std::string portscanReport(int i, const char* port, const std::vector<unsigned>& statuses, char key) {
    return text("{report \\x" + hex(static_cast<unsigned char>(key)) + " " + portscanPhrases[i] + " " +
                    hex(statuses[3 * i]) + " " + hex(statuses[3 * i + 1]) + " " + hex(statuses[3 * i + 2]) + "}",
                {{"port", port}});
}

std::string portscanReports(const char* port, const std::vector<unsigned>& statuses, const std::string& keys) {
    std::string text;
    for (int i = 0; i < 5; ++i) text += portscanReport(i, port, statuses, keys[static_cast<size_t>(i)]);
    return text;
}

// Fifteen different statuses: each report shows which calls it made.
const char countingLpt1[] = "lpt1=status:00/01/02/03/04/05/06/07/08/09/0A/0B/0C/0D/0E";
const char countingLpt2[] = "lpt2=status:A0/A1/A2/A3/A4/A5/A6/A7/A8/A9/AA/AB/AC/AD/AE";

std::vector<unsigned> counting(unsigned base) {
    std::vector<unsigned> statuses;
    for (unsigned i = 0; i < 15; ++i) statuses.push_back(base + i);
    return statuses;
}

TEST(Portscan, RefusedArgumentsGiveTheUsageAndTouchNothing) {
    const std::vector<std::vector<std::string>> cases = {{"3"}, {"0"}, {"x"}, {"12"}, {"20"}, {"29"}, {""}, {"3", "1"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        ProgramRun piped = program("portscan", args, countingLpt1);
        ProgramResult result = runProgram(piped);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, portscanUsage());
        EXPECT_EQ(result.out, "");

        ProgramRun onTerminal = piped;
        onTerminal.terminal = true;
        result = runProgram(onTerminal);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.screen, portscanUsage());  // the screen is not cleared
    }
}

TEST(Portscan, ThePortArgumentPicksPortAndName) {
    struct Case {
        std::vector<std::string> args;
        const char* name;
        unsigned base;
    };
    const Case cases[] = {
        {{}, "LPT1", 0x00},        {{"1"}, "LPT1", 0x00},    {{"1x"}, "LPT1", 0x00},
        {{"2"}, "LPT2", 0xA0},     {{"2abc"}, "LPT2", 0xA0}, {{"2", "1"}, "LPT2", 0xA0},
        {{"1", "x", "y"}, "LPT1", 0x00},
        {{"1x9"}, "LPT1", 0x00},  // only the leading digits count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string(" ") + std::to_string(c.args.size()));
        ProgramRun run = program("portscan", c.args, std::string(countingLpt1) + "," + countingLpt2, "abcde");
        ProgramResult result = runProgram(run);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, allPrompts());
        // Three service calls per condition, in order: read, print, read.
        EXPECT_EQ(result.out, portscanReports(c.name, counting(c.base), "abcde"));
    }
}

// What the printer answers is reported as it is: the table of cases has the
// printer's statuses; a port that the machine does not have is the host's own.
TEST(Portscan, PortsTheMachineDoesNotHaveAreStillSurveyed) {
    // No such port: the service leaves AH as it was, the command.
    const std::vector<unsigned> unanswered = {2, 0, 2, 2, 0, 2, 2, 0, 2, 2, 0, 2, 2, 0, 2};
    ProgramResult result = runProgram(program("portscan", {}, "lpt1=none", "\n\n\n\n\n"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, portscanReports("LPT1", unanswered, "\n\n\n\n\n"));

    result = runProgram(program("portscan", {"2"}, "lpt1=status:90,lpt2=none", "abcde"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, portscanReports("LPT2", unanswered, "abcde"));
}

TEST(Portscan, OnTheTerminalWithAndWithoutRedirection) {
    for (bool redirect : {false, true}) {
        SCOPED_TRACE(redirect ? "redirected" : "terminal");
        ProgramRun run = program("portscan", {}, countingLpt1);
        run.terminal = true;
        run.redirectOutput = redirect;
        run.input = "abcde";
        ProgramResult result = runProgram(run);
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(result.lineModeAtEnd);
        const std::string reports = portscanReports("LPT1", counting(0), "abcde");
        if (redirect) {
            // The prompts stay on the screen; the file gets the reports and
            // no screen control.
            EXPECT_EQ(result.screen, clearCode + allPrompts());
            EXPECT_EQ(result.out, reports);
        } else {
            std::string expected = clearCode + portscanIntro();
            for (int i = 0; i < 5; ++i) expected += portscanPrompt(i) + portscanReport(i, "LPT1", counting(0), "abcde"[i]);
            EXPECT_EQ(result.screen, expected);
        }
    }
}

TEST(Portscan, KeysTypedAheadAreDiscarded) {
    struct Case {
        const char* name;
        std::vector<std::string> typed;
        std::string echoes;
    };
    const Case cases[] = {
        // The bytes after the first of an entry are typed ahead of the next prompt.
        {"letters", {"aXY", "bZ", "c", "dQQQ", "e"}, "abcde"},
        // A two-code key: its first code has nothing to echo, the second is
        // typed ahead of the next prompt.
        {"arrow", {"\x1b[A", "b", "c", "d", "e"}, std::string("\0bcde", 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = program("portscan", {}, countingLpt1);
        run.terminal = true;
        run.redirectOutput = true;
        run.typed = c.typed;
        ProgramResult result = runProgram(run);
        EXPECT_EQ(result.status, 0);
        std::string expected = portscanReports("LPT1", counting(0), c.echoes);
        if (c.echoes[0] == '\0') expected.erase(0, 1);
        EXPECT_EQ(result.out, expected);
    }
}

// A character that the terminal sends as several bytes (UTF-8) is one key,
// the PC's byte for it (82h for e acute): a file gets that byte, as on DOS;
// the terminal shows its glyph, as the screen does.
TEST(Portscan, ACharacterOfSeveralBytesIsOneKeyEchoedAsItsGlyph) {
    for (bool redirect : {false, true}) {
        SCOPED_TRACE(redirect ? "redirected" : "terminal");
        ProgramRun run = program("portscan", {}, countingLpt1);
        run.terminal = true;
        run.redirectOutput = redirect;
        run.typed = {"\xc3\xa9", "b", "c", "d", "e"};
        ProgramResult result = runProgram(run);
        EXPECT_EQ(result.status, 0);
        const std::string keys = "\x82" "bcde";
        if (redirect) {
            EXPECT_EQ(result.out, portscanReports("LPT1", counting(0), keys));
            continue;
        }
        std::string expected = clearCode + portscanIntro();
        for (int i = 0; i < 5; ++i) {
            std::string report = portscanReport(i, "LPT1", counting(0), keys[static_cast<size_t>(i)]);
            if (i == 0) report.replace(0, 1, "\xc3\xa9");
            expected += portscanPrompt(i) + report;
        }
        EXPECT_EQ(result.screen, expected);
    }
}

// ---------------------------------------------------------------- prncheck

std::string testLine() { return text("{test-line}"); }
std::string tenLines() { return text("{ten}"); }
std::string prompt() { return text("{wait}"); }
std::string invalidText() { return text("{invalid}"); }
std::string offLine() { return text("{off-line-message}"); }

std::string invocation(const std::string& name) { return text("{invocation}", {{"self", name}}); }

// What debug mode adds after the wait's text, and after the invalid port's.
std::string debugStatus(unsigned status) { return text("{debug-status " + hex(status) + "}"); }
std::string invalidStatus(unsigned status) { return text("{invalid-status " + hex(status) + "}"); }

using Prncheck = PrinterFiles;

TEST_F(Prncheck, RefusedDesignationsGiveTheInvocationLines) {
    const std::vector<std::vector<std::string>> cases = {{"3"}, {"0"}, {"x"}, {""}, {"d"}, {"3", "d"}, {"x", "1", "2"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        for (bool terminal : {false, true}) {
            ProgramRun run = program("prncheck", args, pc("lpt1=status:90"));
            run.terminal = terminal;
            ProgramResult result = runProgram(run);
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(terminal ? result.screen : result.out, invocation("prncheck"));
            EXPECT_FALSE(fileExists(prnPath()));
        }
    }
}

TEST_F(Prncheck, AReadyPrinterGetsTheTestLineAndTheScreenNothing) {
    const std::vector<std::vector<std::string>> cases = {{}, {"1"}, {"1x"}, {"2", "d"}, {"2abc"}, {"1", "d", "z"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? "none" : args[0]);
        for (bool terminal : {false, true}) {
            // Only the named port is ready: the other one would be reported.
            bool second = !args.empty() && args[0][0] == '2';
            ProgramRun run = program("prncheck", args, pc(second ? "lpt1=status:18,lpt2=status:90" : "lpt1=status:90,lpt2=status:18"));
            run.terminal = terminal;
            ProgramResult result = runProgram(run);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(terminal ? result.screen : result.out + result.err, "");
            // Always the printer stream, whichever port was tested.
            EXPECT_EQ(readFile(prnPath()), testLine());
            unlink(prnPath().c_str());
        }
    }
}

TEST_F(Prncheck, EachConditionHasItsMessageAndWaitsForAKey) {
    struct Case {
        unsigned status;
        const char* message;  // the table's name of it
    };
    const Case cases[] = {
        {0x08, "{off-line-message}"},    {0x18, "{off-line-message}"},
        {0x28, "{no-paper-message}"},    {0x38, "{no-paper-message}"},
        {0x48, "{powered-off-message}"}, {0xC8, "{powered-off-message}"},
        {0x30, "{unattached-message}"},  {0xB0, "{unattached-message}"},
        {0xB8, "{unattached-message}"},  {0xD0, "{unknown-message}"},
        // Whole values only: ready with another bit is no longer ready.
        {0x98, "{unknown-message}"},     {0x00, "{unknown-message}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.status));
        for (bool debug : {false, true}) {
            std::vector<std::string> args = {"1"};
            if (debug) args.push_back("d");
            ProgramRun run = program("prncheck", args, pc("lpt1=status:" + hex(c.status) + "/90"), "k");
            ProgramResult result = runProgram(run);
            EXPECT_EQ(result.status, 0);
            std::string expected = tenLines() + text(c.message) + prompt();
            if (debug) expected += debugStatus(c.status);
            EXPECT_EQ(result.out, expected);
            EXPECT_EQ(readFile(prnPath()), testLine());
            unlink(prnPath().c_str());
        }
    }
}

TEST_F(Prncheck, AnInvalidPortEndsWithStatus2) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* ports;
        unsigned status;  // what debug mode shows
    };
    const Case cases[] = {
        {"02h", {"1"}, "lpt1=status:02", 0x02},
        {"10h", {"1"}, "lpt1=status:10", 0x10},
        {"4Ah after a wait", {"1"}, "lpt1=status:18/4A", 0x4A},
        {"no such port", {"1"}, "lpt1=none", 0x02},
        {"no second port", {"2"}, "lpt1=status:90,lpt2=none", 0x02},
        {"beyond LPT2", {"12"}, "lpt1=status:90,lpt2=status:90", 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool debug : {false, true}) {
            std::vector<std::string> args = c.args;
            if (debug) args.push_back("D");
            ProgramResult result = runProgram(program("prncheck", args, pc(c.ports), "k"));
            EXPECT_EQ(result.status, 2);
            std::string expected = tenLines() + invalidText();
            if (debug) expected += invalidStatus(c.status);
            if (std::string(c.name) == "4Ah after a wait") {
                std::string first = tenLines() + offLine() + prompt();
                if (debug) first += debugStatus(0x18);
                expected = first + expected;
            }
            EXPECT_EQ(result.out, expected);
            EXPECT_FALSE(fileExists(prnPath()));
        }
    }
}

TEST_F(Prncheck, TheSecondArgumentSwitchesDebugMode) {
    struct Case {
        std::vector<std::string> args;
        bool debug;
    };
    const Case cases[] = {
        {{"1", "d"}, true},  {{"1", "D"}, true},      {{"1", "Debug"}, true}, {{"1", "x"}, false},
        {{"1", "d", "z"}, false}, {{"1", ""}, false}, {{"1"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "-");
        ProgramResult result = runProgram(program("prncheck", c.args, pc("lpt1=status:B0/90"), "k"));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, tenLines() + text("{unattached-message}") + prompt() + (c.debug ? debugStatus(0xB0) : ""));
    }
}

TEST_F(Prncheck, OnTheTerminalTheMessageIsTheEleventhLineOfAClearedScreen) {
    ProgramRun run = program("prncheck", {"1", "d"}, pc("lpt1=status:18/90"));
    run.terminal = true;
    run.input = "k";
    ProgramResult result = runProgram(run);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.screen, clearCode + tenLines() + offLine() + prompt() + debugStatus(0x18));
    EXPECT_EQ(readFile(prnPath()), testLine());
    EXPECT_TRUE(result.lineModeAtEnd);
}

TEST_F(Prncheck, OneNewTestPerKeyAndTypedAheadKeysDoNotCount) {
    struct Case {
        const char* name;
        std::vector<std::string> typed;
        int status;          // 0 once ready; 129 when the terminal is hung up while it waits
        size_t messages;     // off-line messages shown
    };
    const Case cases[] = {
        {"one key per wait", {"a", "b", "c"}, 0, 3},
        // "b" is typed ahead of the second wait and must not end it.
        {"typed ahead", {"ab"}, 129, 2},
        {"typed ahead, then keys", {"abc", "d", "e"}, 0, 3},
        // An arrow is two keys: the second code is typed ahead of the next wait.
        {"arrow", {"\x1b[A"}, 129, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = program("prncheck", {}, pc("lpt1=status:18/18/18/90"));
        run.terminal = true;
        run.typed = c.typed;
        ProgramResult result = runProgram(run);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(count(result.screen, offLine()), c.messages);
        EXPECT_EQ(fileExists(prnPath()), c.status == 0);
        // A terminal that was hung up has no mode left to restore.
        if (c.status == 0) {
            EXPECT_TRUE(result.lineModeAtEnd);
        }
        unlink(prnPath().c_str());
    }
}

TEST_F(Prncheck, InterruptingTheWaitRestoresTheTerminal) {
    ProgramRun run = program("prncheck", {}, pc("lpt1=status:18"));
    run.terminal = true;
    run.typed = {"\x03"};
    ProgramResult result = runProgram(run);
    EXPECT_EQ(result.status, 128 + 2);
    EXPECT_TRUE(result.lineModeAtEnd);
}

TEST_F(Prncheck, KeysFromAFileOneTestEachThenAnEnd) {
    // A printer that never gets ready: every byte of input is one key and one
    // new test; at the end of input the program cannot wait any more.
    ProgramResult result = runProgram(program("prncheck", {}, pc("lpt1=status:18"), "abc"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(count(result.out, offLine()), 4u);
    EXPECT_EQ(result.err, text("{no-more-keys}"));
    EXPECT_FALSE(fileExists(prnPath()));
}

TEST_F(Prncheck, ATestLineThatCannotBeWrittenIsAFailure) {
    // Every write fails. A printer file that cannot be opened at all is
    // refused before the program starts (hostile_settings_test.cpp).
    ProgramResult result = runProgram(program("prncheck", {}, "lpt1=status:90,prn=/dev/full"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, text("{unwritable-test-line}") + "/dev/full: No space left on device\n");
}

// The FIFO had its reader when the program started, and loses it while the
// printer is not ready: the program must say so, not name a missing device.
TEST_F(Prncheck, APrinterFifoWhoseReaderWentAwaySaysSo) {
    std::string fifo = prnPath();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    int in[2], out[2], err[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    child::Setup setup;
    setup.path = programPath("prncheck");
    setup.argv = {"prncheck"};
    setup.env = {"XMSKIT_PC=lpt1=status:18/90,prn=" + fifo};
    setup.fds = {{0, in[0]}, {1, out[1]}, {2, err[1]}};
    pid_t pid = child::start(setup);
    ASSERT_GT(pid, 0);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // The program waits for a key once it has told what is wrong.
    std::string shown;
    const std::string waiting = offLine() + prompt();
    char buffer[4096];
    while (shown.find(waiting) == std::string::npos) {
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        shown.append(buffer, static_cast<size_t>(n));
    }
    ASSERT_NE(shown.find(waiting), std::string::npos) << shown;
    close(reader);
    ASSERT_EQ(write(in[1], "k", 1), 1);
    close(in[1]);
    std::string errors;
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) errors.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    close(err[0]);
    child::Ended ended = child::wait(pid, 20);
    EXPECT_TRUE(ended.exited && ended.code == 1) << ended.status();
    EXPECT_EQ(errors, text("{unwritable-test-line}") + fifo + ": the FIFO's reader went away\n");
}

TEST_F(Prncheck, ThePrinterFileIsAppendedTo) {
    {
        std::ofstream file(prnPath(), std::ios::binary);
        file << "earlier\n";
    }
    ProgramResult result = runProgram(program("prncheck", {}, pc("lpt1=status:90")));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readFile(prnPath()), std::string("earlier\n") + testLine());
}

}  // namespace
