// The tests' one way to start a child process (ChildProcess.h): what the
// tests that use it could not see go wrong by themselves.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ChildProcess.h"

namespace {

// Started by a test that ignores or blocks the signals that end a program,
// as a test started in the background, under nohup or by a harness does,
// the child still has them at their default actions: one sent to it ends
// it. An ignored signal it asks for stays ignored.
TEST(ChildProcess, StartsWithEverySignalAtItsDefault) {
    struct Case {
        const char* name;
        int signalNumber;
        bool blocked;           // the test blocks it, else ignores it
        bool ignoredByRequest;  // Setup::ignored names it
        int status;
    };
    const Case cases[] = {
        {"SIGINT ignored", SIGINT, false, false, 128 + SIGINT},
        {"SIGHUP ignored", SIGHUP, false, false, 128 + SIGHUP},
        {"SIGQUIT ignored", SIGQUIT, false, false, 128 + SIGQUIT},
        {"SIGTERM blocked", SIGTERM, true, false, 128 + SIGTERM},
        {"SIGPIPE asked to be ignored", SIGPIPE, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct sigaction ignore = {}, before = {};
        ignore.sa_handler = SIG_IGN;
        sigset_t only, mask;
        sigemptyset(&only);
        sigaddset(&only, c.signalNumber);
        if (c.blocked) {
            pthread_sigmask(SIG_BLOCK, &only, &mask);
        } else {
            sigaction(c.signalNumber, &ignore, &before);
        }
        child::Setup setup;
        setup.argv = {"sh", "-c", "kill -" + std::to_string(c.signalNumber) + " $$; exit 0"};
        setup.noCoreDump = true;  // SIGQUIT dumps one
        if (c.ignoredByRequest) setup.ignored = {c.signalNumber};
        child::Result r = child::run(setup, "", 20);
        if (c.blocked) {
            pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        } else {
            sigaction(c.signalNumber, &before, nullptr);
        }
        EXPECT_EQ(r.ended.status(), c.status);
        EXPECT_FALSE(r.ended.timedOut);
    }
}

// A run: its input, its streams, its environment, its status; one that
// outlives its limit is killed and says so; a child that reads none of a
// long input does not end the test by SIGPIPE.
TEST(ChildProcess, RunsWithItsInputStreamsAndLimit) {
    struct Case {
        const char* name;
        std::string script;
        std::string input;
        double seconds;
        int status;
        bool timedOut;
        std::string out, err;
    };
    const std::string pipeful(1 << 20, 'k');
    const Case cases[] = {
        {"input to output, a line to error", "cat; echo said >&2; exit 3", "typed\n", 20, 3, false, "typed\n", "said\n"},
        {"the environment less a variable, with one more",
         "echo \"${XMSKIT_CHILD_GONE-unset} $XMSKIT_CHILD_ADDED\"", "", 20, 0, false, "unset here\n", ""},
        {"past its limit", "exec sleep 30", "", 0.3, 128 + SIGKILL, true, "", ""},
        {"reads none of a long input", "exit 0", pipeful, 20, 0, false, "", ""},
    };
    setenv("XMSKIT_CHILD_GONE", "still there", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        child::Setup setup;
        setup.argv = {"sh", "-c", c.script};
        setup.env = child::environment({"XMSKIT_CHILD_GONE"}, {"XMSKIT_CHILD_ADDED=here"});
        child::Result r = child::run(setup, c.input, c.seconds);
        EXPECT_EQ(r.ended.status(), c.status);
        EXPECT_EQ(r.ended.timedOut, c.timedOut);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    unsetenv("XMSKIT_CHILD_GONE");
}

}  // namespace
