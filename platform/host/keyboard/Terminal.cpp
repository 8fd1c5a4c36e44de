#include "Terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <initializer_list>

namespace host {
namespace terminal {

namespace {

struct termios savedMode;
struct termios rawMode;
volatile sig_atomic_t saved = 0;
volatile sig_atomic_t raw = 0;
volatile sig_atomic_t resumed = 0;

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

void restoreAndDie(int signalNumber) {
    restoreSavedMode();
    // SA_RESETHAND put the default action back and SA_NODEFER lets the
    // signal through at once, so the process ends with it as it would have.
    raise(signalNumber);
}

void saveModeOnce() {
    if (saved) return;
    if (tcgetattr(0, &savedMode) != 0) return;
    rawMode = savedMode;
    rawMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    rawMode.c_cc[VMIN] = 1;
    rawMode.c_cc[VTIME] = 0;
    saved = 1;
    atexit(restoreSavedMode);
    struct sigaction action = {};
    action.sa_handler = restoreAndDie;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    // SIGPIPE: standard output into a pipe whose reader has gone.
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        struct sigaction old;
        sigaction(signalNumber, nullptr, &old);
        // A signal the parent had us ignore stays ignored.
        if (old.sa_handler != SIG_IGN) sigaction(signalNumber, &action, nullptr);
    }
    watchJobControl();
}

}  // namespace

bool isTerminal() {
    static int answer = -1;
    if (answer < 0) answer = isatty(0) ? 1 : 0;
    return answer == 1;
}

void useRawMode() {
    if (raw || !isTerminal()) return;
    saveModeOnce();
    if (!saved) return;
    // TCSANOW keeps what was typed so far: it still counts as typed ahead.
    if (tcsetattr(0, TCSANOW, &rawMode) == 0) raw = 1;
}

void useLineMode() {
    if (!raw) return;
    tcsetattr(0, TCSANOW, &savedMode);
    raw = 0;
}

void watchJobControl() {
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
}

bool takeResumed() {
    if (!resumed) return false;
    resumed = 0;
    return true;
}

void discardTypedAhead() {
    // In the background what was typed is the foreground job's.
    if (isTerminal() && !inBackground()) tcflush(0, TCIFLUSH);
}

bool byteWithin(int milliseconds) {
    struct pollfd fd = {0, POLLIN, 0};
    return poll(&fd, 1, milliseconds) > 0 && (fd.revents & POLLIN);
}

}
}
