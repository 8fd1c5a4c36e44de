#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Console.h"
#include "Machine.h"
#include "TestHooks.h"
#include "keyboard/Terminal.h"

// The keyboard on a real terminal: each case runs in a child process whose
// standard input is a fresh pseudo-terminal, so that the console's state
// (raw mode, a pending second code) starts anew.
namespace {

void pauseMs(int ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

struct Child {
    int status = -1;       // exit status, or 128 + signal
    std::string report;    // what the child wrote to its report pipe
    std::string echoed;    // what the terminal showed
    bool lineMode = false; // the terminal's mode after the child ended
    int typedLeft = -1;    // bytes typed and not read when the child ended
};

// Runs body in a child on a pseudo-terminal. Before the child starts, the
// terminal is put in the given local mode; type is then called with the
// terminal's master side while the child runs.
Child onTerminal(tcflag_t clearedLocalFlags, const std::function<void(int report)>& body,
                 const std::function<void(int master, int slave)>& type) {
    Child result;
    child::Terminal terminal;
    int report[2];
    if (!terminal.open(25, 80, clearedLocalFlags) || pipe2(report, O_CLOEXEC) != 0) return result;
    const int master = terminal.master, slave = terminal.slave;

    // The cases rely on the default actions (a Ctrl-C ends, Ctrl-Z stops),
    // whatever the test binary inherited. The child ends with exit(), which
    // writes out what it buffered itself.
    child::Setup setup;
    setup.fds = {{0, slave}, {slave, -1}, {master, -1}, {report[0], -1}};
    setup.newSession = true;
    setup.controllingTerminal = 0;
    setup.noCoreDump = true;
    pid_t pid = child::startFunction(setup, [&] {
        body(report[1]);
        return 0;
    });
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        terminal.close();
        return result;
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
    type(master, slave);

    result.status = child::wait(pid, 5).status();
    char buffer[256];
    ssize_t n;
    while ((n = read(report[0], buffer, sizeof buffer)) > 0) result.report.append(buffer, static_cast<size_t>(n));
    while ((n = read(master, buffer, sizeof buffer)) > 0) result.echoed.append(buffer, static_cast<size_t>(n));
    struct termios mode;
    tcgetattr(slave, &mode);
    result.lineMode = (mode.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
    ioctl(slave, FIONREAD, &result.typedLeft);
    close(report[0]);
    terminal.close();
    return result;
}

// Waits until the condition holds, for what the kernel tells of the terminal
// by no event of its own. The limit only ends a case that has gone wrong.
bool awaitCondition(const std::function<bool()>& holds) {
    for (int waited = 0; waited < 10000; ++waited) {
        if (holds()) return true;
        pauseMs(1);
    }
    return holds();
}

// Waits until the program has put the terminal in line mode or out of it.
void awaitMode(int slave, bool lineMode) {
    awaitCondition([&] {
        struct termios mode;
        tcgetattr(slave, &mode);
        return ((mode.c_lflag & ICANON) != 0) == lineMode;
    });
}

// Bytes typed that no one has read yet: the terminal's input queue.
int typedAndUnread(int slave) {
    int count = 0;
    ioctl(slave, FIONREAD, &count);
    return count;
}

// One process tells the other that something has happened, over a pipe
// that both have from before the fork. A wait gives up after 5 s, so that a
// case that has gone wrong fails instead of hanging.
class Cue {
public:
    Cue() {
        if (pipe(ends_) != 0) ends_[0] = ends_[1] = -1;
    }
    ~Cue() {
        close(ends_[0]);
        close(ends_[1]);
    }
    Cue(const Cue&) = delete;
    Cue& operator=(const Cue&) = delete;

    void give() {
        ssize_t ignored = write(ends_[1], ".", 1);
        (void)ignored;
    }
    bool await() {
        struct pollfd ready = {ends_[0], POLLIN, 0};
        char byte;
        return poll(&ready, 1, 5000) == 1 && read(ends_[0], &byte, 1) == 1;
    }

private:
    int ends_[2];
};

void say(int fd, const std::string& text) {
    ssize_t ignored = write(fd, text.data(), text.size());
    (void)ignored;
}

TEST(HostKeyboard, AKeyWithAnEscapeSequenceIsTwoKeys) {
    // Each entry is typed at once and waits whole in the terminal's queue
    // before the program reads; the next is typed once the program has read
    // the keys of this one.
    struct Entry {
        std::string typed;
        std::string keys;  // each key read, and whether another waited after it
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        {"letters", {{"ab", "97+ 98- "}}},
        {"arrow", {{"\x1b[A", "0+ 65- "}}},
        {"function key", {{"\x1b[15~", "0+ 126- "}}},
        {"SS3 function key", {{"\x1bOP", "0+ 80- "}}},
        {"modified arrow", {{"\x1b[1;5C", "0+ 67- "}}},
        {"escape alone", {{"\x1b", "27- "}, {"q", "113- "}}},
        {"arrow then letter", {{"\x1b[Bz", "0+ 66+ 122- "}}},
        {"sequence ending in @", {{"\x1b[2@", "0+ 64- "}}},
        {"ESC O with nothing after it", {{"\x1bO", "0+ 79- "}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string keys;
        for (const Entry& e : c.entries) keys += e.keys;
        Cue typed, taken;
        Child child = onTerminal(
            0,
            [&](int report) {
                host::Machine::instance().terminal().useRawMode();
                for (const Entry& e : c.entries) {
                    if (!typed.await()) return;
                    for (long i = std::count(e.keys.begin(), e.keys.end(), ' '); i > 0; --i) {
                        int key = platform::readKey();
                        say(report, std::to_string(key) + (platform::keyWaiting() ? "+ " : "- "));
                    }
                    taken.give();
                }
            },
            [&](int master, int slave) {
                awaitMode(slave, false);
                for (const Entry& e : c.entries) {
                    say(master, e.typed);
                    awaitCondition([&] { return typedAndUnread(slave) >= static_cast<int>(e.typed.size()); });
                    typed.give();
                    if (!taken.await()) return;
                }
            });
        EXPECT_EQ(child.status, 0);
        EXPECT_EQ(child.report, keys);
        EXPECT_EQ(child.echoed, "");  // keys are read without echo
        EXPECT_TRUE(child.lineMode);
    }
}

TEST(HostKeyboard, TheTerminalComesBackOnEveryEnd) {
    struct Case {
        const char* name;
        int signalNumber;  // 0: a normal exit
    };
    const Case cases[] = {{"exit", 0}, {"Ctrl-C", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Child child = onTerminal(
            0,
            [&](int report) {
                host::Machine::instance().terminal().useRawMode();
                struct termios mode;
                tcgetattr(0, &mode);
                say(report, (mode.c_lflag & (ICANON | ECHO)) == 0 ? "raw" : "line");
                if (c.signalNumber != 0) kill(getpid(), c.signalNumber);
            },
            [](int, int) {});
        EXPECT_EQ(child.report, "raw");
        EXPECT_EQ(child.status, c.signalNumber == 0 ? 0 : 128 + c.signalNumber);
        EXPECT_TRUE(child.lineMode);
    }
}

// Every signal that ends the process gives the terminal back first and then
// ends it as it would have: sent by kill (SIGUSR1, SIGALRM ...), raised by
// the process itself (abort), and a fault of an instruction, which runs
// again into the default action so that the process dies of the fault.
TEST(HostKeyboard, EverySignalThatEndsTheProgramGivesTheTerminalBack) {
    struct Case {
        const char* name;
        int signalNumber;
        std::function<void()> end;  // ends the process by the signal
    };
    auto sent = [](int signalNumber) { return [signalNumber] { kill(getpid(), signalNumber); }; };
    const Case cases[] = {
        {"SIGUSR1", SIGUSR1, sent(SIGUSR1)},
        {"SIGUSR2", SIGUSR2, sent(SIGUSR2)},
        {"SIGALRM", SIGALRM, sent(SIGALRM)},
        {"SIGSEGV sent", SIGSEGV, sent(SIGSEGV)},
        {"SIGBUS sent", SIGBUS, sent(SIGBUS)},
        {"SIGFPE sent", SIGFPE, sent(SIGFPE)},
        {"SIGXCPU", SIGXCPU, sent(SIGXCPU)},
        {"SIGPROF", SIGPROF, sent(SIGPROF)},
        {"a real-time signal", SIGRTMIN + 1, sent(SIGRTMIN + 1)},
        {"abort", SIGABRT, [] { abort(); }},
        {"a write to a page without access", SIGSEGV,
         [] {
             void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             *static_cast<volatile char*>(page) = 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Child child = onTerminal(
            0,
            [&](int report) {
                host::Machine::instance().terminal().useRawMode();
                struct termios mode;
                tcgetattr(0, &mode);
                say(report, (mode.c_lflag & (ICANON | ECHO)) == 0 ? "raw" : "line");
                c.end();
                say(report, " survived");
            },
            [](int, int) {});
        EXPECT_EQ(child.report, "raw");
        EXPECT_TRUE(child.lineMode);
        // A sanitizer reports a fault of its own and ends the process itself.
        if (std::string(c.name) != "a write to a page without access" || child.status != 1) {
            EXPECT_EQ(child.status, 128 + c.signalNumber);
        }
    }
}

// Output piped into a program that has ended (| head) ends the process with
// SIGPIPE, which must give the terminal back like the other endings.
TEST(HostKeyboard, OutputIntoAClosedPipeGivesTheTerminalBack) {
    Child child = onTerminal(
        0,
        [](int report) {
            signal(SIGPIPE, SIG_DFL);
            int out[2];
            if (pipe(out) != 0) return;
            dup2(out[1], 1);
            close(out[1]);
            close(out[0]);
            host::Machine::instance().terminal().useRawMode();
            say(report, "raw");
            platform::writeText(platform::Stream::Output, "x\n", 2);
            say(report, " survived");
        },
        [](int, int) {});
    EXPECT_EQ(child.report, "raw");
    EXPECT_EQ(child.status, 128 + SIGPIPE);
    EXPECT_TRUE(child.lineMode);
}

TEST(HostKeyboard, ConsoleInputIsLineInputWithEcho) {
    Child child = onTerminal(
        0,
        [](int report) {
            platform::readKey();
            std::string line;
            for (int c; (c = platform::readInput()) >= 0 && c != '\n';) line += static_cast<char>(c);
            say(report, line);
        },
        [](int master, int slave) {
            awaitMode(slave, false);
            say(master, "k");
            // Once the program is back in line mode, type a line and mend it.
            awaitMode(slave, true);
            say(master, "-6\x7f" "5\n");
        });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "-5");
    EXPECT_EQ(child.echoed.substr(0, 2), "-6");
    EXPECT_NE(child.echoed.find('5'), std::string::npos);
}

// The keyboard belongs to the machine: a new one starts with the terminal in
// its own mode and no second code of the last machine's arrow key pending.
TEST(HostKeyboard, ANewMachineStartsWithAKeyboardOfItsOwn) {
    // The new machine's terminal is in line mode until its first key wait,
    // which waits until the test has seen that mode.
    Cue seen;
    Child child = onTerminal(
        0,
        [&](int report) {
            say(report, std::to_string(platform::readKey()) + " ");
            host::resetMachine();
            struct termios mode;
            tcgetattr(0, &mode);
            say(report, (mode.c_lflag & (ICANON | ECHO)) == 0 ? "raw " : "line ");
            if (!seen.await()) return;
            say(report, std::to_string(platform::readKey()));
        },
        [&](int master, int slave) {
            awaitMode(slave, false);
            say(master, "\x1b[A");
            awaitMode(slave, true);
            seen.give();
            awaitMode(slave, false);
            say(master, "x");
        });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "0 line 120");
}

TEST(HostKeyboard, FlushingDiscardsWhatWasTypedAheadAndEchoesTheNewKey) {
    int outputs[2];
    ASSERT_EQ(pipe(outputs), 0);
    Cue typedAhead;
    Child child = onTerminal(
        ICANON | ECHO,
        [&](int report) {
            dup2(outputs[1], 1);
            if (!typedAhead.await()) return;
            say(report, std::to_string(platform::flushAndReadEchoed()));
        },
        [&](int master, int slave) {
            say(master, "old");
            awaitCondition([&] { return typedAndUnread(slave) == 3; });
            typedAhead.give();
            // The flush empties the queue; the key typed after it is the
            // one the program must get.
            awaitCondition([&] { return typedAndUnread(slave) == 0; });
            say(master, "n");
        });
    close(outputs[1]);
    char echoed[8] = {};
    ssize_t n = read(outputs[0], echoed, sizeof echoed);
    close(outputs[0]);
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "110");
    EXPECT_EQ(std::string(echoed, n > 0 ? static_cast<size_t>(n) : 0), "n");
}

// The shell must get nothing of a key that the program took only half of;
// whole keys typed ahead are left for it, as DOS leaves them.
TEST(HostKeyboard, AHalfTakenKeyIsGoneWhenTheProgramEnds) {
    struct Case {
        const char* name;
        std::string typed;
        int keysRead;
        std::string keys;
        int typedLeft;
    };
    const Case cases[] = {
        {"arrow", "\x1b[A", 1, "0 ", 0},
        {"function key", "\x1b[15~", 1, "0 ", 0},
        {"modified arrow", "\x1b[1;5C", 1, "0 ", 0},
        {"arrow taken whole", "\x1b[A", 2, "0 65 ", 0},
        {"letters", "ab", 1, "97 ", 1},
        {"arrow half taken, a letter after it", "\x1b[Ax", 1, "0 ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Child child = onTerminal(
            0,
            [&](int report) {
                for (int i = 0; i < c.keysRead; ++i) say(report, std::to_string(platform::readKey()) + " ");
            },
            [&](int master, int slave) {
                awaitMode(slave, false);
                say(master, c.typed);
            });
        EXPECT_EQ(child.status, 0);
        EXPECT_EQ(child.report, c.keys);
        EXPECT_EQ(child.typedLeft, c.typedLeft);
        EXPECT_TRUE(child.lineMode);
    }
}

// The shell's side of job control: the job runs in a process group of its
// own that has the terminal, until it stops or ends; then the shell takes the
// terminal back. Says "stopped " or "not stopped " on the report. The job
// starts once it has the terminal: a mode set before would stop it.
pid_t runJobUntilStopped(int report, const std::function<void()>& body) {
    Cue foreground;
    child::Setup setup;
    setup.newProcessGroup = true;
    pid_t job = child::startFunction(setup, [&] {
        if (foreground.await()) body();
        return 0;
    });
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(0, job);
    foreground.give();
    say(report, child::wait(job, 5, true).stopped ? "stopped " : "not stopped ");
    tcsetpgrp(0, getpgrp());
    return job;
}

// Ctrl-Z and fg, with the child as the shell and the keyboard's reader as
// its job: the terminal is in its own mode while the job is stopped, and in
// raw mode again once it goes on, so that one key, without Enter, ends the
// wait. A screen that the job showed is drawn again.
TEST(HostKeyboard, AStoppedProgramGivesTheTerminalBackAndTakesItAgain) {
    Child child = onTerminal(
        0,
        [](int report) {
            pid_t job = runJobUntilStopped(report, [&] {
                // The job has written the screen: the key wait shows it.
                uint8_t cell[2] = {'#', 0x1F};
                host::writeLinear(0xB8000, cell, 2);
                say(report, std::to_string(platform::readKey()) + " ");
            });
            // Back to the shell, which reads its command line.
            char command[16];
            ssize_t ignored = read(0, command, sizeof command);
            (void)ignored;
            tcsetpgrp(0, job);
            kill(-job, SIGCONT);
            child::Ended ended = child::wait(job, 5);
            say(report, ended.exited ? std::to_string(ended.code) : "killed");
        },
        [](int master, int slave) {
            awaitMode(slave, false);
            say(master, "\x1a");  // Ctrl-Z
            awaitMode(slave, true);
            struct termios mode;
            tcgetattr(slave, &mode);
            EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO)) << "stopped in raw mode";
            say(master, "fg\n");
            awaitMode(slave, false);
            say(master, "k");
        });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "stopped 107 0");
    EXPECT_TRUE(child.lineMode);
    // The screen was drawn before the wait and again when the job went on.
    size_t first = child.echoed.find("\x1b[1;1H\x1b[0;97;44m#");
    ASSERT_NE(first, std::string::npos) << child.echoed;
    EXPECT_NE(child.echoed.find("\x1b[1;1H\x1b[0;97;44m#", first + 1), std::string::npos);
    EXPECT_NE(child.echoed.find("fg"), std::string::npos);
}

// Stopped in raw mode and continued in the background (bg), a program that
// then ends must end. The terminal got its own mode back at the stop, and
// what is typed belongs to the foreground job: setting the mode again, or
// flushing half of a key that the program did not take, would stop the
// process again (SIGTTOU) instead.
TEST(HostKeyboard, AProgramContinuedInTheBackgroundEndsWithoutStoppingAgain) {
    struct Case {
        const char* name;
        const char* typed;   // read as one key before the stop; "" for none
        const char* report;
    };
    const Case cases[] = {
        {"raw mode", "", "stopped ended 0"},
        {"half of an arrow key untaken", "\x1b[A", "0 stopped ended 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Child child = onTerminal(
            0,
            [&](int report) {
                pid_t job = runJobUntilStopped(report, [&] {
                    host::Machine::instance().terminal().useRawMode();
                    if (*c.typed != '\0') say(report, std::to_string(platform::readKey()) + " ");
                    kill(getpid(), SIGTSTP);  // Ctrl-Z
                });
                kill(-job, SIGCONT);
                child::Ended ended = child::wait(job, 5, true);
                say(report, ended.exited ? "ended " + std::to_string(ended.code) : "stopped again");
                if (ended.stopped) {
                    kill(-job, SIGKILL);
                    child::wait(job, 5);
                }
            },
            [&](int master, int slave) {
                if (*c.typed == '\0') return;
                awaitMode(slave, false);
                say(master, c.typed);
            });
        EXPECT_EQ(child.status, 0);
        EXPECT_EQ(child.report, c.report);
        EXPECT_TRUE(child.lineMode);
    }
}

// Line input between two key waits: the terminal is in raw mode again for
// the second wait, and the second code of the key before the line is no key
// any more.
TEST(HostKeyboard, AfterALineTheKeysAreRawAgainAndTheOldSecondCodeIsGone) {
    Child child = onTerminal(
        0,
        [](int report) {
            std::string text = std::to_string(platform::readKey());
            for (int c; (c = platform::readInput()) >= 0 && c != '\n';) text += " " + std::to_string(c);
            text += " " + std::to_string(platform::readKey());
            say(report, text);
        },
        [](int master, int slave) {
            awaitMode(slave, false);
            say(master, "\x1b[A");
            awaitMode(slave, true);
            say(master, "5\n");
            awaitMode(slave, false);
            say(master, "q");
        });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "0 53 113");
    EXPECT_TRUE(child.lineMode);
}

// Keys typed before the first key wait are typed ahead: going to raw mode
// keeps them.
TEST(HostKeyboard, KeysTypedBeforeRawModeAreKept) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    Child child = onTerminal(
        0,
        [&](int report) {
            close(go[1]);
            char byte;
            ssize_t ignored = read(go[0], &byte, 1);
            (void)ignored;
            int first = platform::readKey();
            say(report, std::to_string(first) + " " + std::to_string(platform::readKey()));
        },
        [&](int master, int) {
            close(go[0]);
            say(master, "xy");
            close(go[1]);  // the program goes on
        });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "120 121");
}

// A signal that the parent had the program ignore stays ignored.
TEST(HostKeyboard, SignalsThatWereIgnoredStayIgnored) {
    Child child = onTerminal(
        0,
        [](int report) {
            signal(SIGINT, SIG_IGN);
            signal(SIGTSTP, SIG_IGN);
            host::Machine::instance().terminal().useRawMode();
            std::string text;
            for (int signalNumber : {SIGINT, SIGTSTP}) {
                struct sigaction now;
                sigaction(signalNumber, nullptr, &now);
                text += now.sa_handler == SIG_IGN ? "ignored " : "caught ";
            }
            kill(getpid(), SIGINT);
            kill(getpid(), SIGTSTP);
            // Nothing happened: the keys are still read raw.
            struct termios mode;
            tcgetattr(0, &mode);
            text += (mode.c_lflag & (ICANON | ECHO)) == 0 ? "raw" : "line";
            say(report, text);
        },
        [](int, int) {});
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "ignored ignored raw");
    EXPECT_TRUE(child.lineMode);
}

// The shell may set the terminal's mode while the program is not running
// (stopped, or in the background): each continue sets the program's mode
// again, and is seen once by whoever asks.
TEST(HostKeyboard, EachContinueSetsTheModeAgainAndIsSeenOnce) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    Child child = onTerminal(
        0,
        [&](int report) {
            close(go[1]);
            host::Machine::instance().terminal().useRawMode();
            char byte;
            ssize_t ignored = read(go[0], &byte, 1);
            (void)ignored;
            kill(getpid(), SIGCONT);
            struct termios mode;
            tcgetattr(0, &mode);
            std::string text = (mode.c_lflag & (ICANON | ECHO)) == 0 ? "raw" : "line";
            text += host::Machine::instance().terminal().takeResumed() ? " resumed" : " not resumed";
            text += host::Machine::instance().terminal().takeResumed() ? " resumed" : " not resumed";
            say(report, text);
        },
        [&](int, int slave) {
            close(go[0]);
            awaitMode(slave, false);
            struct termios mode;
            tcgetattr(slave, &mode);
            mode.c_lflag |= ICANON | ECHO;
            tcsetattr(slave, TCSANOW, &mode);
            close(go[1]);
        });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "raw resumed not resumed");
    EXPECT_TRUE(child.lineMode);
}

// From a file or pipe a NUL byte is a key and the end of input is -1:
// neither has a character to echo.
TEST(HostKeyboard, NeitherANulNorTheEndOfInputIsEchoed) {
    int in[2], out[2], report[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(write(in[1], "\0", 1), 1);
    close(in[1]);
    child::Setup setup;
    setup.newSession = true;  // no terminal to draw on
    setup.fds = {{0, in[0]}, {1, out[1]}};
    pid_t pid = child::startFunction(setup, [&]() -> int {
        int first = platform::flushAndReadEchoed();
        int second = platform::flushAndReadEchoed();
        say(report[1], std::to_string(first) + " " + std::to_string(second));
        _exit(0);
    });
    close(in[0]);
    close(out[1]);
    close(report[1]);
    EXPECT_EQ(child::wait(pid, 5).status(), 0);
    char bytes[16];
    ssize_t n = read(out[0], bytes, sizeof bytes);
    ssize_t r = read(report[0], bytes + 8, 8);
    EXPECT_EQ(n, 0) << "echoed";
    EXPECT_EQ(std::string(bytes + 8, r > 0 ? static_cast<size_t>(r) : 0), "0 -1");
    close(out[0]);
    close(report[0]);
}

// A program that ends right after writing the screen memory leaves the
// screen shown on the terminal.
TEST(HostKeyboard, TheScreenWrittenLastIsShownAtTheEnd) {
    Child child = onTerminal(
        0,
        [](int) {
            platform::clearScreen();
            uint8_t cell[2] = {'#', 0x1F};
            host::writeLinear(0xB8000, cell, 2);
        },
        [](int, int) {});
    EXPECT_EQ(child.status, 0);
    size_t cleared = child.echoed.find("\x1b[H\x1b[2J");
    ASSERT_NE(cleared, std::string::npos) << child.echoed;
    EXPECT_NE(child.echoed.find("\x1b[1;1H\x1b[0;97;44m#", cleared), std::string::npos) << child.echoed;
}

// What the terminal has sent when it holds text, until it does; false when
// the text has not come within a few seconds (a guard against a hang, not a
// measure of time: the test fails then).
bool awaitOutput(int master, const std::string& text, std::string& seen) {
    for (int looks = 0; looks < 2500; ++looks) {
        if (seen.find(text) != std::string::npos) return true;
        struct pollfd fd = {master, POLLIN, 0};
        if (poll(&fd, 1, 2) > 0) {
            char buffer[4096];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) seen.append(buffer, static_cast<size_t>(n));
        }
    }
    return seen.find(text) != std::string::npos;
}

// Ctrl-Z, then bg: the job goes on without the terminal. Its key read comes
// back (the continue) and is made again, which stops it (SIGTTIN); nothing
// of the PC screen may reach the terminal meanwhile, over the shell's own
// text. At fg the whole screen is drawn again.
TEST(HostKeyboard, AProgramInTheBackgroundDrawsNothingUntilItIsBroughtBack) {
    std::string shown;
    Child child = onTerminal(
        0,
        [](int report) {
            pid_t job = runJobUntilStopped(report, [&] {
                uint8_t cell[2] = {'#', 0x1F};
                host::writeLinear(0xB8000, cell, 2);
                say(report, std::to_string(platform::readKey()) + " ");
            });
            say(0, "[bg]");
            kill(-job, SIGCONT);
            child::Ended ended = child::wait(job, 5, true);
            say(report, ended.stopped && ended.signal == SIGTTIN ? "stopped at its read " : "went on ");
            say(0, "[fg]");
            tcsetpgrp(0, job);
            kill(-job, SIGCONT);
            ended = child::wait(job, 5);
            say(report, ended.exited ? std::to_string(ended.code) : "killed");
        },
        [&](int master, int slave) {
            awaitMode(slave, false);
            say(master, "\x1a");  // Ctrl-Z
            awaitOutput(master, "[fg]", shown);
            // Raw mode again once the job goes on in the foreground.
            awaitMode(slave, false);
            say(master, "k");
        });
    shown += child.echoed;
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "stopped stopped at its read 107 0");
    size_t bg = shown.find("[bg]"), fg = shown.find("[fg]");
    ASSERT_NE(bg, std::string::npos);
    ASSERT_NE(fg, std::string::npos);
    EXPECT_EQ(shown.substr(bg + 4, fg - bg - 4), "") << "drawn from the background";
    EXPECT_NE(shown.find("\x1b[1;1H\x1b[0;97;44m#", fg), std::string::npos) << "not drawn at fg";
}

// A change of the terminal's size during a key wait: the whole view is drawn
// at once at the new size (every row, the rest of each row erased, the rows
// below the screen erased), not only the rows that differ, and not only once
// a key comes.
TEST(HostKeyboard, AChangeOfTheTerminalsSizeRedrawsTheWholeView) {
    std::string before, after;
    bool redrawn = false;
    Child child = onTerminal(
        0,
        [](int report) {
            struct winsize size = {25, 80, 0, 0};
            ioctl(0, TIOCSWINSZ, &size);
            uint8_t cell[2] = {'#', 0x1F};
            host::writeLinear(0xB8000, cell, 2);
            say(report, std::to_string(platform::readKey()));
        },
        [&](int master, int slave) {
            awaitMode(slave, false);
            // The view as first drawn, up to the cursor put at the end.
            awaitOutput(master, "\x1b[0m\x1b[1;1H", before);
            struct winsize bigger = {30, 100, 0, 0};
            ioctl(master, TIOCSWINSZ, &bigger);
            redrawn = awaitOutput(master, "\x1b[26;1H\x1b[J", after);
            say(master, "k");
        });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "107");
    ASSERT_TRUE(redrawn) << "not drawn again at the new size: " << after;
    for (int row = 1; row <= 25; ++row) {
        EXPECT_NE(after.find("\x1b[" + std::to_string(row) + ";1H"), std::string::npos) << "row " << row;
    }
    EXPECT_NE(after.find("\x1b[1;1H\x1b[0;97;44m#"), std::string::npos);
    EXPECT_NE(after.find("\x1b[K"), std::string::npos) << "the rest of the wider rows erased";
}

}  // namespace
