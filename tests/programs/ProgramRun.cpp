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

#include <fstream>
#include <sstream>

#include "ChildSignals.h"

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
//   blocked, whatever the tests inherited (ChildSignals.h).
// - A run that outlasts its time-out is killed (status 128 + 9).

extern char** environ;

namespace {

double now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void pause(int milliseconds) {
    struct timespec ts = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

void ignoreBrokenPipes() {
    static bool done = false;
    if (!done) {
        signal(SIGPIPE, SIG_IGN);
        done = true;
    }
}

std::vector<std::string> environmentFor(const ProgramRun& run) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (strncmp(*e, "XMSKIT_PC=", 10) != 0) env.push_back(*e);
    }
    if (!run.pc.empty()) env.push_back("XMSKIT_PC=" + run.pc);
    for (const std::string& e : run.env) env.push_back(e);
    return env;
}

// Everything the child needs, built before fork so that the child only calls
// async-signal-safe functions.
struct ExecImage {
    std::string path;
    std::vector<std::string> argStrings;
    std::vector<std::string> envStrings;
    std::vector<char*> argv;
    std::vector<char*> envp;

    explicit ExecImage(const ProgramRun& run) : path(programPath(run.program)) {
        argStrings.push_back(run.program);
        for (const std::string& a : run.args) argStrings.push_back(a);
        envStrings = environmentFor(run);
        for (std::string& a : argStrings) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        for (std::string& e : envStrings) envp.push_back(&e[0]);
        envp.push_back(nullptr);
    }

    [[noreturn]] void exec() {
        execve(path.c_str(), argv.data(), envp.data());
        static const char failed[] = "program run: cannot execute the program\n";
        ssize_t ignored = write(2, failed, sizeof failed - 1);
        (void)ignored;
        _exit(127);
    }
};

int statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

// Waits for the child until the deadline; kills it once the deadline is past.
int reap(pid_t pid, double deadline) {
    int waitStatus = 0;
    for (;;) {
        pid_t r = waitpid(pid, &waitStatus, WNOHANG);
        if (r == pid) return statusOf(waitStatus);
        if (r < 0 && errno != EINTR) return -1;
        if (now() > deadline) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
            }
            return statusOf(waitStatus);
        }
        pause(2);
    }
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is available; returns false at end of file or on an error.
bool drain(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        return false;
    }
}

ProgramResult runWithPipes(const ProgramRun& run) {
    ProgramResult result;
    ExecImage image(run);
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;

    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        childsignals::useDefaults();
        setsid();
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        image.exec();
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    int inFd = in[1], outFd = out[0], errFd = err[0];
    setNonBlocking(inFd);
    setNonBlocking(outFd);
    setNonBlocking(errFd);

    const double deadline = now() + run.timeoutSeconds;
    size_t written = 0;
    if (run.input.empty()) {
        close(inFd);
        inFd = -1;
    }
    while ((outFd >= 0 || errFd >= 0) && now() <= deadline) {
        struct pollfd fds[3];
        int count = 0;
        if (outFd >= 0) fds[count++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[count++] = {errFd, POLLIN, 0};
        if (inFd >= 0) fds[count++] = {inFd, POLLOUT, 0};
        poll(fds, static_cast<nfds_t>(count), 20);
        if (outFd >= 0 && !drain(outFd, result.out)) {
            close(outFd);
            outFd = -1;
        }
        if (errFd >= 0 && !drain(errFd, result.err)) {
            close(errFd);
            errFd = -1;
        }
        if (inFd >= 0) {
            ssize_t n = write(inFd, run.input.data() + written, run.input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == run.input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    result.status = reap(pid, deadline);
    for (int fd : {inFd, outFd, errFd}) {
        if (fd >= 0) {
            if (fd != inFd) drain(fd, fd == outFd ? result.out : result.err);
            close(fd);
        }
    }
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
        if (i > 0) pause(3);
        drain(master, screen);
        if (pendingInput(slave) != 0 || !childState(pid).sleepingInRead) return false;
    }
    return true;
}

ProgramResult runOnTerminal(const ProgramRun& run) {
    ProgramResult result;
    ExecImage image(run);

    std::vector<std::string> keys = run.typed;
    if (keys.empty()) {
        for (char c : run.input) keys.push_back(std::string(1, c));
    }

    int master = -1, slave = -1;
    struct winsize size = {run.terminalRows, run.terminalColumns, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return result;
    struct termios mode;
    tcgetattr(slave, &mode);
    mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    tcsetattr(slave, TCSANOW, &mode);

    char outputPath[] = "/tmp/xmskit-run-XXXXXX";
    int outputFile = -1;
    if (run.redirectOutput) {
        outputFile = mkstemp(outputPath);
        if (outputFile < 0) return result;
    }

    // Typed ahead before the program runs: it waits in the terminal's queue.
    if (!run.typedFirst.empty()) {
        ssize_t ignored = write(master, run.typedFirst.data(), run.typedFirst.size());
        (void)ignored;
    }

    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        childsignals::useDefaults();
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(outputFile >= 0 ? outputFile : slave, 1);
        dup2(slave, 2);
        close(master);
        close(slave);
        if (outputFile >= 0) close(outputFile);
        image.exec();
    }
    setNonBlocking(master);

    const double deadline = now() + run.timeoutSeconds;
    size_t next = 0;
    bool hungUp = false;
    int waitStatus = 0;
    bool exited = false;
    while (!exited && now() <= deadline) {
        struct pollfd fd = {master, POLLIN, 0};
        if (!hungUp) {
            poll(&fd, 1, 3);
            drain(master, result.screen);
        } else {
            pause(3);
        }
        pid_t r = waitpid(pid, &waitStatus, WNOHANG);
        if (r == pid) {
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
            pause(1);
            if (wakes && childState(pid).switches != before) break;
        }
    }
    if (exited) {
        result.status = statusOf(waitStatus);
    } else {
        result.status = reap(pid, deadline);
    }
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
    ignoreBrokenPipes();
    return run.terminal ? runOnTerminal(run) : runWithPipes(run);
}
