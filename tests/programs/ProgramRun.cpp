#include "ProgramRun.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "ChildProcess.h"

// How a run works:
// - Argument zero is the program's bare name ("prncheck"), the file run is
//   programPath(program).
// - XMSKIT_PC is removed from the environment and set only when pc is given.
// - Without a terminal, standard input is a pipe that gets input and is then
//   closed; standard output and error are pipes. The program runs in a
//   session of its own, without a controlling terminal, so that it draws
//   nothing on the terminal the tests were started from.
// - With a terminal, the program is the session leader of a new
//   pseudo-terminal that starts in ordinary line mode with echo, except that
//   output is not post-processed (a line feed reaches screen as it was
//   written). The keys are typed only while the program sits in a read of the
//   terminal with nothing pending, one entry of typed (or one byte of input)
//   at a time. Once everything is typed and the program waits again, the
//   terminal is hung up, as when its window is closed.
// - The program starts with every signal at its default action and none
//   blocked, whatever the tests inherited (ChildProcess.h).
// - A run that outlasts its time-out is killed (status 128 + 9).

namespace {

using child::drain;
using child::now;

child::Setup specOf(const ProgramRun& run) {
    child::Setup setup;
    setup.path = programPath(run.program);
    setup.argv.push_back(run.program);
    setup.argv.insert(setup.argv.end(), run.args.begin(), run.args.end());
    std::vector<std::string> added;
    if (!run.pc.empty()) added.push_back("XMSKIT_PC=" + run.pc);
    added.insert(added.end(), run.env.begin(), run.env.end());
    setup.env = child::environment({"XMSKIT_PC"}, added);
    setup.newSession = true;
    return setup;
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

ProgramResult runWithPipes(const ProgramRun& run) {
    ProgramResult result;
    child::Result r = child::run(specOf(run), run.input, run.timeoutSeconds);
    result.status = r.ended.status();
    result.out = r.out;
    result.err = r.err;
    return result;
}

// What the kernel tells about the child: whether it sleeps in a read (of the
// terminal, the only thing these programs read), and how often it has been
// scheduled off the processor.
struct ChildState {
    bool sleepingInRead = false;
    long switches = -1;
};

std::string readSmallFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

ChildState childState(pid_t pid) {
    ChildState state;
    const std::string dir = "/proc/" + std::to_string(pid) + "/";
    std::string stat = readSmallFile(dir + "stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return state;
    char processState = stat[close + 2];
    // The system call the process is blocked in, and its first argument,
    // tell a read of standard input exactly (a wait for the rest of an
    // escape sequence is a poll, and must not count). Where the kernel does
    // not show it, the wait channel has to do: a tty read waits in
    // wait_woken (or n_tty_read on older kernels); where that is hidden
    // ("0") too, sleeping has to do.
    bool inRead = false;
    long call = -1;
    unsigned long firstArgument = 0;
    if (sscanf(readSmallFile(dir + "syscall").c_str(), "%ld 0x%lx", &call, &firstArgument) == 2) {
        inRead = call == SYS_read && firstArgument == 0;
    } else {
        std::string wchan = readSmallFile(dir + "wchan");
        inRead = wchan == "0" || wchan.empty() || wchan.find("wait_woken") != std::string::npos ||
                 wchan.find("tty_read") != std::string::npos;
    }
    state.sleepingInRead = processState == 'S' && inRead;
    std::string status = readSmallFile(dir + "status");
    long total = 0;
    for (const char* key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
        size_t at = status.find(key);
        if (at != std::string::npos) total += atol(status.c_str() + at + strlen(key));
    }
    state.switches = total;
    return state;
}

int pendingInput(int slave) {
    int count = 0;
    if (ioctl(slave, FIONREAD, &count) != 0) return 0;
    return count;
}

// The program waits for the terminal: it sleeps in a read and nothing typed
// is left for it, over a few looks in a row.
bool waitsForTerminal(pid_t pid, int slave, int master, std::string& screen, int looks) {
    for (int i = 0; i < looks; ++i) {
        if (i > 0) child::pauseMs(3);
        drain(master, screen);
        if (pendingInput(slave) != 0 || !childState(pid).sleepingInRead) return false;
    }
    return true;
}

ProgramResult runOnTerminal(const ProgramRun& run) {
    ProgramResult result;

    std::vector<std::string> keys = run.typed;
    if (keys.empty()) {
        for (char c : run.input) keys.push_back(std::string(1, c));
    }

    child::Terminal terminal;
    if (!terminal.open(run.terminalRows, run.terminalColumns)) return result;
    int master = terminal.master, slave = terminal.slave;

    char outputPath[] = "/tmp/xmskit-run-XXXXXX";
    int outputFile = -1;
    if (run.redirectOutput) {
        outputFile = mkostemp(outputPath, O_CLOEXEC);
        if (outputFile < 0) return result;
    }

    // Typed ahead before the program runs: it waits in the terminal's queue.
    if (!run.typedFirst.empty()) {
        ssize_t ignored = write(master, run.typedFirst.data(), run.typedFirst.size());
        (void)ignored;
    }

    child::Setup setup = specOf(run);
    setup.fds = {{0, slave}, {1, outputFile >= 0 ? outputFile : slave}, {2, slave}};
    setup.controllingTerminal = 0;
    pid_t pid = child::start(setup);
    if (pid < 0) return result;
    setNonBlocking(master);

    const double deadline = now() + run.timeoutSeconds;
    size_t next = 0;
    bool hungUp = false;
    child::Ended ended;
    bool exited = false;
    while (!exited && now() <= deadline) {
        struct pollfd fd = {master, POLLIN, 0};
        if (!hungUp) {
            poll(&fd, 1, 3);
            drain(master, result.screen);
        } else {
            child::pauseMs(3);
        }
        if (child::finished(pid, ended)) {
            exited = true;
            break;
        }
        if (hungUp || !waitsForTerminal(pid, slave, master, result.screen, next < keys.size() ? 2 : 4)) {
            continue;
        }
        if (next == keys.size()) {
            // Nothing more will be typed: hang up, so that a program that
            // would wait for ever ends now.
            drain(master, result.screen);
            close(master);
            master = -1;
            hungUp = true;
            continue;
        }
        const std::string& key = keys[next++];
        long before = childState(pid).switches;
        ssize_t ignored = write(master, key.data(), key.size());
        (void)ignored;
        struct termios current;
        tcgetattr(slave, &current);
        bool wakes = !(current.c_lflag & ICANON) || key.find('\n') != std::string::npos ||
                     key.find('\r') != std::string::npos;
        // Give the program time to take the key before looking at whether
        // it waits again: a read that the key completes shows up as a new
        // switch; bytes of an unfinished line wake no one.
        double until = now() + (wakes ? 0.5 : 0.01);
        while (now() < until) {
            child::pauseMs(1);
            if (wakes && childState(pid).switches != before) break;
        }
    }
    if (!exited) ended = child::wait(pid, std::max(deadline - now(), 0.001));
    result.status = ended.status();
    struct termios endMode;
    if (tcgetattr(slave, &endMode) == 0) {
        const tcflag_t lineMode = ICANON | ECHO;
        result.lineModeAtEnd = (endMode.c_lflag & lineMode) == lineMode;
    }
    if (master >= 0) {
        drain(master, result.screen);
        close(master);
    }
    close(slave);
    if (outputFile >= 0) {
        result.out = readSmallFile(outputPath);
        close(outputFile);
        unlink(outputPath);
    }
    return result;
}

}  // namespace

std::string programPath(const std::string& program) { return std::string(XMSKIT_PROGRAM_DIR) + "/" + program; }

ProgramResult runProgram(const ProgramRun& run) {
    // A program that ends before it has taken every key typed must not end
    // the test by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    return run.terminal ? runOnTerminal(run) : runWithPipes(run);
}
