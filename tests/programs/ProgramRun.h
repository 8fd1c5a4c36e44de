#ifndef XMSKIT_TESTS_PROGRAMRUN_H
#define XMSKIT_TESTS_PROGRAMRUN_H

#include <string>
#include <vector>

// Runs one of the built host programs as a process, for the program tests.
struct ProgramRun {
    std::string program;              // "xmstour", "stashview", "portscan", "prncheck"
    std::vector<std::string> args;    // arguments after argument zero
    std::string pc;                   // the XMSKIT_PC setting ("" leaves it unset)
    std::string input;                // bytes fed to standard input (or typed on the terminal)
    std::vector<std::string> typed;   // with terminal, instead of input: each entry is typed at
                                      // once, when the program waits for the terminal with
                                      // nothing pending (so the later bytes of an entry are
                                      // typed ahead of the program's next read)
    std::string typedFirst;           // with terminal: typed before the program starts
    std::vector<std::string> env;     // more NAME=VALUE entries of the environment
    bool terminal = false;            // run under a pseudo-terminal: standard input, output
                                      // and error are the terminal, unless redirected below
    bool redirectOutput = false;      // with terminal: standard output goes to a file instead
    unsigned short terminalRows = 25; // with terminal: its size
    unsigned short terminalColumns = 80;
    int timeoutSeconds = 20;
};

struct ProgramResult {
    int status = -1;                  // exit status; 128 + signal when killed
    std::string out;                  // standard output (the file, when redirected)
    std::string err;                  // standard error (without a terminal)
    std::string screen;               // all bytes the terminal received (with terminal)
    bool lineModeAtEnd = false;       // with terminal: it was back in line mode with echo
                                      // when the program ended
};

ProgramResult runProgram(const ProgramRun& run);

// The built program's path.
std::string programPath(const std::string& program);

#endif
