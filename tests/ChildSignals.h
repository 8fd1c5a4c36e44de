#ifndef XMSKIT_TESTS_CHILDSIGNALS_H
#define XMSKIT_TESTS_CHILDSIGNALS_H

// For a child process of a test, between fork and exec (or the child's own
// code): every signal gets its default action and none is blocked. A process
// inherits ignored signals and its signal mask: started in the background
// (SIGINT and SIGQUIT ignored), under nohup (SIGHUP ignored) or by a harness
// that blocks some, the tests would otherwise see a program survive a Ctrl-C
// or a hang-up that ends it everywhere else. Only async-signal-safe calls.
#include <signal.h>

namespace childsignals {

inline void useDefaults() {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (signalNumber != SIGKILL && signalNumber != SIGSTOP) sigaction(signalNumber, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace childsignals

#endif
