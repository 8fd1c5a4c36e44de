#include "Terminal.h"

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
bool saved = false;
bool raw = false;

void restoreSavedMode() {
    if (saved && raw) tcsetattr(0, TCSANOW, &savedMode);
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
    saved = true;
    atexit(restoreSavedMode);
    struct sigaction action = {};
    action.sa_handler = restoreAndDie;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old;
        sigaction(signalNumber, nullptr, &old);
        // A signal the parent had us ignore stays ignored.
        if (old.sa_handler != SIG_IGN) sigaction(signalNumber, &action, nullptr);
    }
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
    struct termios mode = savedMode;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    // TCSANOW keeps what was typed so far: it still counts as typed ahead.
    if (tcsetattr(0, TCSANOW, &mode) == 0) raw = true;
}

void useLineMode() {
    if (!raw) return;
    tcsetattr(0, TCSANOW, &savedMode);
    raw = false;
}

void discardTypedAhead() {
    if (isTerminal()) tcflush(0, TCIFLUSH);
}

bool byteWithin(int milliseconds) {
    struct pollfd fd = {0, POLLIN, 0};
    return poll(&fd, 1, milliseconds) > 0 && (fd.revents & POLLIN);
}

}
}
