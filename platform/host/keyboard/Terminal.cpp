#include "Terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>

namespace host {

namespace {

// What the signal handlers reach (see Terminal.h).

struct termios savedMode;
struct termios rawMode;
volatile sig_atomic_t saved = 0;
volatile sig_atomic_t raw = 0;
volatile sig_atomic_t resumed = 0;
volatile sig_atomic_t resized = 0;

// Another process group has the terminal. A mode set from the background
// would stop the process (SIGTTOU) instead.
bool inBackground() {
    pid_t foreground = tcgetpgrp(0);
    return foreground >= 0 && foreground != getpgrp();
}

// In the background the terminal has its own mode already: the stop that
// sent the process there gave it back.
void restoreSavedMode() {
    if (saved && raw && !inBackground()) tcsetattr(0, TCSANOW, &savedMode);
}

// The mode the program is in, set again: the shell may have changed it while
// the program was stopped. Only the foreground may set it; a process in the
// background gets it set once it is brought back and continued.
void takeModeBack() {
    if (saved && !inBackground()) tcsetattr(0, TCSANOW, raw ? &rawMode : &savedMode);
}

void stopHere(int);

void catchStops() {
    struct sigaction action = {};
    action.sa_handler = stopHere;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
}

// Ctrl-Z: the shell gets the terminal in its own mode, then the process
// stops as it would have.
void stopHere(int) {
    int error = errno;
    restoreSavedMode();
    struct sigaction stop = {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);
    // Continued, or never stopped (an orphaned process group ignores it).
    takeModeBack();
    catchStops();
    errno = error;
}

// No SA_RESTART: a key read that the stop interrupted comes back, so that
// the screen is drawn again at once rather than after the next key.
void goOn(int) {
    int error = errno;
    takeModeBack();
    resumed = 1;
    errno = error;
}

// Every signal whose default action ends the process, and which can be
// caught. The real-time signals end it too; SIGTSTP stops it (stopHere).
const int endingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE,
                             SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,   SIGTERM, SIGXCPU, SIGXFSZ,
                             SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS, SIGSTKFLT};

// What each signal did before the terminal's mode was taken: the default
// action, or a handler of someone else's (a sanitizer's report of a fault).
struct sigaction before[NSIG];

// A fault of the instruction itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, sent by
// the kernel, not by kill or raise).
bool instructionFault(int signalNumber, const siginfo_t* info) {
    bool faultSignal = signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGFPE ||
                       signalNumber == SIGILL || signalNumber == SIGTRAP;
    return faultSignal && info != nullptr && info->si_code > 0;
}

// No SA_RESTART either: a key wait comes back and the view is drawn again
// at the new size at once.
void sizeChanged(int) { resized = 1; }

void restoreAndDie(int signalNumber, siginfo_t* info, void*) {
    restoreSavedMode();
    // The signal does now what it did before: the process ends with it as
    // it would have, or the handler that was there reports it.
    sigaction(signalNumber, &before[signalNumber], nullptr);
    // Returning runs the faulting instruction again, and its fault reaches
    // the old disposition with the fault's own address.
    if (instructionFault(signalNumber, info)) return;
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
}

void catchEnding(int signalNumber) {
    struct sigaction old;
    if (sigaction(signalNumber, nullptr, &old) != 0) return;
    // A signal the parent had us ignore stays ignored.
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return;
    before[signalNumber] = old;
    struct sigaction action = {};
    action.sa_sigaction = restoreAndDie;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

void watchJobControlOnce();

void saveModeOnce() {
    if (saved) return;
    if (tcgetattr(0, &savedMode) != 0) return;
    rawMode = savedMode;
    rawMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    rawMode.c_cc[VMIN] = 1;
    rawMode.c_cc[VTIME] = 0;
    saved = 1;
    atexit(restoreSavedMode);
    for (int signalNumber : endingSignals) catchEnding(signalNumber);
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) catchEnding(signalNumber);
    watchJobControlOnce();
}

// The handlers are the process's: set once, whichever machine asks first.
void watchJobControlOnce() {
    static bool watching = false;
    if (watching) return;
    watching = true;
    struct sigaction old;
    sigaction(SIGTSTP, nullptr, &old);
    if (old.sa_handler != SIG_IGN) catchStops();
    struct sigaction action = {};
    action.sa_handler = goOn;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCONT, &action, nullptr);
    action.sa_handler = sizeChanged;
    sigaction(SIGWINCH, &action, nullptr);
}

}  // namespace

// In the background the terminal has its own mode already (see
// restoreSavedMode), and setting it would stop the process.
Terminal::~Terminal() {
    if (!inBackground()) useLineMode();
}

bool Terminal::isTerminal() {
    if (answer_ < 0) answer_ = isatty(0) ? 1 : 0;
    return answer_ == 1;
}

namespace {

// The terminal's mode and the flag that tells the handlers which it is
// change together, with the signals held whose handlers read it: a Ctrl-Z
// that came between them would give the shell the terminal in raw mode, or
// take raw mode again for a program that has just left it. SIGTTOU stays
// open, so that a mode set from the background still stops the process
// instead of taking the shell's terminal; so do the faults of an
// instruction, which a held signal cannot report.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigfillset(&held);
        for (int open : {SIGTTOU, SIGTTIN, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP}) sigdelset(&held, open);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

}  // namespace

void Terminal::useRawMode() {
    if (raw || !isTerminal()) return;
    saveModeOnce();
    if (!saved) return;
    SignalsHeld held;
    // TCSANOW keeps what was typed so far: it still counts as typed ahead.
    if (tcsetattr(0, TCSANOW, &rawMode) == 0) raw = 1;
}

void Terminal::useLineMode() {
    if (!raw) return;
    SignalsHeld held;
    tcsetattr(0, TCSANOW, &savedMode);
    raw = 0;
}

bool Terminal::inRawMode() const { return raw != 0; }

void Terminal::watchJobControl() { watchJobControlOnce(); }

bool Terminal::takeResumed() {
    if (!resumed) return false;
    resumed = 0;
    return true;
}

bool Terminal::takeResized() {
    if (!resized) return false;
    resized = 0;
    return true;
}

void Terminal::discardTypedAhead() {
    // In the background what was typed is the foreground job's.
    if (isTerminal() && !inBackground()) tcflush(0, TCIFLUSH);
}

bool Terminal::byteWithin(int milliseconds) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        struct pollfd fd = {0, POLLIN, 0};
        int ready = poll(&fd, 1, milliseconds);
        if (ready >= 0 || errno != EINTR) return ready > 0 && (fd.revents & POLLIN);
        // A stop or a change of size came between the bytes of one key:
        // the rest of the key may still follow within the time left.
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (waited >= milliseconds) return false;
        milliseconds -= static_cast<int>(waited);
        start = now;
    }
}

}
