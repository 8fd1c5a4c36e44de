#ifndef XMSKIT_TESTS_CHILDPROCESS_H
#define XMSKIT_TESTS_CHILDPROCESS_H

// Child processes for the tests and the DOS suite's runner: a program run
// with its arguments, environment and descriptors, or a function of the test
// run after fork (a death test of the machine, a keyboard on a terminal of
// its own); waited for under a time limit, or run whole with its standard
// input given and its standard output and error taken.
//
// Every child starts with every signal at its default action and none
// blocked, whatever the tests inherited: started in the background (SIGINT
// and SIGQUIT ignored), under nohup (SIGHUP ignored) or by a harness that
// blocks some, a test would otherwise see a program survive a Ctrl-C or a
// hang-up that ends it everywhere else. A child asks for an ignored signal
// by name (Setup::ignored), as a parent of its own would.
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace child {

// The test's own environment less the variables named in removed, with the
// NAME=VALUE entries of added after it.
std::vector<std::string> environment(const std::vector<std::string>& removed = {},
                                     const std::vector<std::string>& added = {});

// How a child is set up, between fork and exec (or its function).
struct Setup {
    std::vector<std::string> argv;  // argument zero first
    std::string path;               // the file run; "" runs argv[0], looked up on the PATH
    std::vector<std::string> env = environment();  // the whole environment: the test's unless set
    // Descriptors: each {child's, parent's} pair makes the parent's
    // descriptor the child's (-1 as the parent's closes it in the child);
    // the pairs are applied as one, so a move may take a descriptor that
    // another pair moves away. Others stay as the test has them, but for
    // those opened close-on-exec.
    std::vector<std::pair<int, int>> fds;
    bool newSession = false;        // a session of its own, without a controlling terminal
    bool newProcessGroup = false;   // a process group of its own (a shell's job)
    int controllingTerminal = -1;   // with newSession: this child's descriptor becomes it
    std::vector<int> ignored;       // signals the child starts with ignored
    bool noCoreDump = false;        // a child that dies of a fault writes no core file
};

// How a child ended.
struct Ended {
    bool exited = false;    // by exit: code
    int code = -1;
    int signal = 0;         // killed by this signal
    bool timedOut = false;  // outlived its limit and was killed (signal SIGKILL)
    bool stopped = false;   // waited for with stops seen: it stopped by this signal
    // The exit status, 128 + the signal when killed, as a shell tells it.
    int status() const { return exited ? code : signal != 0 ? 128 + signal : -1; }
};

// Starts the program; -1 when it cannot (fork failed). A program that cannot
// be executed ends with status 127 and a line on its standard error.
pid_t start(const Setup& setup);

// Forks and runs body in the child, set up as setup says (argv and path
// unused); the child ends with exit(body()), so that what it buffered is
// written out. What the test had buffered itself is written out before the
// fork, so that the child does not write it again.
pid_t startFunction(const Setup& setup, const std::function<int()>& body);

// Whether the child has ended (or, with stops, stopped), without waiting;
// ended then says how. A pid that is no child of this process counts as
// ended, with nothing known.
bool finished(pid_t pid, Ended& ended, bool stops = false);

// Waits for the child; one still there after seconds is killed (timedOut).
// seconds <= 0 waits without a limit. With stops, a child that stops ends the
// wait too (stopped).
Ended wait(pid_t pid, double seconds, bool stops = false);

// A whole run: standard input gets input and is then closed, standard
// output and error are taken (fds of setup may redirect any of them instead).
struct Result {
    Ended ended;
    std::string out;
    std::string err;
};
Result run(Setup setup, const std::string& input, double seconds);
Result runFunction(Setup setup, const std::function<int()>& body, const std::string& input, double seconds);

// For a test's own look at a child: what is there to read on a descriptor
// (non-blocking) is appended to into, false at its end or on an error; the
// monotonic clock in seconds; a pause, between looks at what no event tells.
bool drain(int fd, std::string& into);
double now();
void pauseMs(int milliseconds);

// A new pseudo-terminal of the given size, its local modes cleared of
// clearedLocal, its output not post-processed (a line feed reaches the
// master side as written); false when none can be had. Both ends are
// close-on-exec: a child gets the slave side through Setup::fds.
struct Terminal {
    int master = -1;
    int slave = -1;
    bool open(unsigned short rows = 25, unsigned short columns = 80, unsigned clearedLocal = 0);
    void close();
};

}  // namespace child

#endif
