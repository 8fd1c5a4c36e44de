#include "ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace child {

namespace {

// Everything the child needs, made before fork, so that between fork and
// exec the child calls only async-signal-safe functions.
struct Image {
    std::string path;
    std::string cannotExecute;
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<char*> envp;
    int firstSpare = 3;  // above every descriptor the child is given

    explicit Image(const Setup& setup) : path(setup.path) {
        if (path.empty() && !setup.argv.empty()) path = setup.argv[0];
        cannotExecute = "child process: cannot execute " + path + "\n";
        strings = setup.argv;
        strings.insert(strings.end(), setup.env.begin(), setup.env.end());
        for (size_t i = 0; i < strings.size(); ++i) {
            (i < setup.argv.size() ? argv : envp).push_back(&strings[i][0]);
        }
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        for (const auto& fd : setup.fds) firstSpare = std::max(firstSpare, std::max(fd.first, fd.second) + 1);
    }
};

void useDefaultSignals(const Setup& setup) {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (signalNumber != SIGKILL && signalNumber != SIGSTOP) sigaction(signalNumber, &action, nullptr);
    }
    action.sa_handler = SIG_IGN;
    for (int signalNumber : setup.ignored) sigaction(signalNumber, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// In the child, after fork.
void setUp(const Setup& setup, const Image& image, const std::vector<int>& helpersOwn) {
    useDefaultSignals(setup);
    if (setup.noCoreDump) {
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
    }
    if (setup.newSession) setsid();
    if (setup.newProcessGroup) setpgid(0, 0);
    // Every source is copied out of the way first, so that no move takes a
    // descriptor that a later one still needs.
    int spare[64];
    size_t count = std::min(setup.fds.size(), sizeof spare / sizeof spare[0]);
    for (size_t i = 0; i < count; ++i) {
        int from = setup.fds[i].second;
        spare[i] = from < 0 ? -1 : fcntl(from, F_DUPFD_CLOEXEC, image.firstSpare);
    }
    for (int fd : helpersOwn) close(fd);
    for (size_t i = 0; i < count; ++i) {
        if (spare[i] >= 0) dup2(spare[i], setup.fds[i].first);
        else close(setup.fds[i].first);
    }
    for (size_t i = 0; i < count; ++i) {
        if (spare[i] >= 0) close(spare[i]);
    }
    if (setup.controllingTerminal >= 0) ioctl(setup.controllingTerminal, TIOCSCTTY, 0);
}

pid_t launch(const Setup& setup, const std::function<int()>* body, const std::vector<int>& helpersOwn) {
    Image image(setup);
    if (body != nullptr) fflush(nullptr);
    pid_t pid = fork();
    if (pid != 0) {
        if (pid > 0 && setup.newProcessGroup) setpgid(pid, pid);
        return pid;
    }
    setUp(setup, image, helpersOwn);
    if (body != nullptr) exit((*body)());
    if (setup.path.empty()) {
        execvpe(image.path.c_str(), image.argv.data(), image.envp.data());
    } else {
        execve(image.path.c_str(), image.argv.data(), image.envp.data());
    }
    ssize_t ignored = write(2, image.cannotExecute.data(), image.cannotExecute.size());
    (void)ignored;
    _exit(127);
}

Ended endedOf(int waitStatus) {
    Ended ended;
    if (WIFEXITED(waitStatus)) {
        ended.exited = true;
        ended.code = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        ended.signal = WTERMSIG(waitStatus);
    } else if (WIFSTOPPED(waitStatus)) {
        ended.stopped = true;
        ended.signal = WSTOPSIG(waitStatus);
    }
    return ended;
}

// A child that ends before it has read all its input must not end the test
// by SIGPIPE; the process's own disposition of it stays as it was, so that
// no other child inherits an ignored SIGPIPE.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size) {
    sigset_t pipeOnly, before;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &before);
    ssize_t n = write(fd, data, size);
    int error = errno;
    if (n < 0 && error == EPIPE) {
        const struct timespec none = {0, 0};
        sigtimedwait(&pipeOnly, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return n;
}

bool namesChildFd(const Setup& setup, int fd) {
    return std::any_of(setup.fds.begin(), setup.fds.end(), [fd](const std::pair<int, int>& p) { return p.first == fd; });
}

Result runWith(Setup setup, const std::function<int()>* body, const std::string& input, double seconds) {
    Result result;
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    std::vector<int> helpersOwn;
    struct Stream {
        int childFd;
        int* ends;
        bool childReads;
    };
    for (const Stream& s : {Stream{0, in, true}, Stream{1, out, false}, Stream{2, err, false}}) {
        if (namesChildFd(setup, s.childFd)) continue;
        if (pipe2(s.ends, O_CLOEXEC) != 0) return result;
        setup.fds.push_back({s.childFd, s.ends[s.childReads ? 0 : 1]});
        helpersOwn.push_back(s.ends[s.childReads ? 1 : 0]);
    }
    pid_t pid = launch(setup, body, helpersOwn);
    for (int fd : {in[0], out[1], err[1]}) {
        if (fd >= 0) close(fd);
    }
    if (pid < 0) {
        for (int fd : {in[1], out[0], err[0]}) {
            if (fd >= 0) close(fd);
        }
        return result;
    }
    int inFd = in[1], outFd = out[0], errFd = err[0];
    for (int fd : {inFd, outFd, errFd}) {
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    const double deadline = seconds > 0 ? now() + seconds : 0;
    size_t written = 0;
    if (inFd >= 0 && input.empty()) {
        close(inFd);
        inFd = -1;
    }
    while ((outFd >= 0 || errFd >= 0 || inFd >= 0) && (deadline == 0 || now() <= deadline)) {
        struct pollfd fds[3];
        nfds_t count = 0;
        if (outFd >= 0) fds[count++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[count++] = {errFd, POLLIN, 0};
        if (inFd >= 0) fds[count++] = {inFd, POLLOUT, 0};
        poll(fds, count, 20);
        if (outFd >= 0 && !drain(outFd, result.out)) {
            close(outFd);
            outFd = -1;
        }
        if (errFd >= 0 && !drain(errFd, result.err)) {
            close(errFd);
            errFd = -1;
        }
        if (inFd >= 0) {
            ssize_t n = writeWithoutSigpipe(inFd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
        // With both streams redirected, only the child's end is left to see.
        if (outFd < 0 && errFd < 0 && inFd < 0) break;
        if (outFd < 0 && errFd < 0 && finished(pid, result.ended)) {
            if (inFd >= 0) close(inFd);
            return result;
        }
    }
    result.ended = wait(pid, deadline == 0 ? 0 : std::max(deadline - now(), 0.001));
    if (outFd >= 0) drain(outFd, result.out);
    if (errFd >= 0) drain(errFd, result.err);
    for (int fd : {inFd, outFd, errFd}) {
        if (fd >= 0) close(fd);
    }
    return result;
}

}  // namespace

double now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void pauseMs(int milliseconds) {
    struct timespec ts = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

bool drain(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

std::vector<std::string> environment(const std::vector<std::string>& removed, const std::vector<std::string>& added) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        if (std::find(removed.begin(), removed.end(), name) == removed.end()) env.push_back(entry);
    }
    env.insert(env.end(), added.begin(), added.end());
    return env;
}

pid_t start(const Setup& setup) { return launch(setup, nullptr, {}); }

pid_t startFunction(const Setup& setup, const std::function<int()>& body) { return launch(setup, &body, {}); }

bool finished(pid_t pid, Ended& ended, bool stops) {
    int waitStatus = 0;
    pid_t r;
    while ((r = waitpid(pid, &waitStatus, WNOHANG | (stops ? WUNTRACED : 0))) < 0 && errno == EINTR) {
    }
    if (r == 0) return false;
    // No such child (r < 0): nothing is left to wait for, and nothing is known.
    ended = r == pid ? endedOf(waitStatus) : Ended();
    return true;
}

Ended wait(pid_t pid, double seconds, bool stops) {
    Ended ended;
    const double deadline = now() + seconds;
    for (;;) {
        if (finished(pid, ended, stops)) return ended;
        if (seconds > 0 && now() > deadline) break;
        pauseMs(2);
    }
    kill(pid, SIGKILL);
    int waitStatus = 0;
    while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    ended = endedOf(waitStatus);
    ended.timedOut = true;
    return ended;
}

Result run(Setup setup, const std::string& input, double seconds) { return runWith(std::move(setup), nullptr, input, seconds); }

Result runFunction(Setup setup, const std::function<int()>& body, const std::string& input, double seconds) {
    return runWith(std::move(setup), &body, input, seconds);
}

bool Terminal::open(unsigned short rows, unsigned short columns, unsigned clearedLocal) {
    struct winsize size = {rows, columns, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return false;
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    struct termios mode;
    tcgetattr(slave, &mode);
    mode.c_lflag &= ~static_cast<tcflag_t>(clearedLocal);
    mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    tcsetattr(slave, TCSANOW, &mode);
    return true;
}

void Terminal::close() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
    master = slave = -1;
}

}  // namespace child
