#ifndef XMSKIT_TESTS_CASETABLE_H
#define XMSKIT_TESTS_CASETABLE_H

#include <map>
#include <string>
#include <vector>

#include "CaseKeys.h"

// The table of program cases that every machine runs: the host PC (under a
// pseudo-terminal and with piped streams) and the DOS machines. The format is
// described at the top of tests/cases/programs.cases.
namespace cases {

// The machines a case can run on. A qualifier may also name a group: "host"
// both host runs, "dos" the four DOS machines, "freedos" the two FreeDOS
// machines.
extern const char* const machineNames[6];  // host-tty, host-pipe, dosbox, dosbox-x, freedos-himemx, freedos-jemmex

// The kinds of comparison a runner makes, as a negative control names the
// one it must see fail (the field "fails").
extern const char* const failureKinds[10];  // out, err, printed, exit, calls, keysread, xms, left, screens, screen

// One line of the table as written: a field, its machine qualifier and its
// text (escapes and references still in it).
struct Field {
    std::string name;
    std::string qualifier;  // "" for every machine, else e.g. "dos" or "host-tty,dosbox"
    std::string argument;   // for let: the name; for screen: the key read
    std::string text;
    std::vector<std::string> screenLines;  // for screen: its lines
    int line = 0;
};

struct RawCase {
    std::string name;
    int line = 0;
    std::vector<Field> fields;
};

struct Table {
    std::string path;
    std::vector<Field> lets;                       // the table-wide lets
    std::map<std::string, std::string> dosFiles;   // program name -> DOS file name
    std::vector<RawCase> cases;
};

// 80 x 25 cells of character and attribute, row after row.
struct Screen {
    std::string read;           // the key read it is taken at (1, 2, ...) or "final"
    std::string cells;          // 4000 bytes
    int firstRow = 0, lastRow = 24;  // the rows compared
};

// A case as one machine runs it: every field picked for the machine, every
// text expanded and the keys parsed. Every runner reads a case through this
// record alone.
struct Case {
    std::string name;
    std::string machine;
    std::string program;
    std::string dosFile;
    std::string args;
    std::vector<Key> keys;
    std::vector<std::string> statuses;          // printer answers, two hex digits each
    std::map<std::string, std::string> settings;
    std::string pc;                             // host: more XMSKIT_PC text
    bool consoleOutput = false;                 // standard output is the console, not a file
    bool harness = true;                        // DOS: run under HARNESS.COM
    int timeoutSeconds = 30;
    bool hasOut = false, hasErr = false, hasExit = false, hasCalls = false, hasPrinted = false;
    std::string out, err, exit, printed;
    std::vector<std::string> calls;             // "AH AL DX answer"
    int keysRead = -1;                          // -1: not checked
    int screenCount = -1;                       // key reads with a snapshot; -1: not checked
    std::vector<Screen> screens;
    bool xmsSame = false;                       // DOS: the XMS driver as the program found it
    bool hasInput = false;                      // DOS: standard input is a file holding input
    std::string input;
    // DOS: the program that the same session runs next (then), with its
    // own keys, and its exit status and keys read when they are checked.
    std::string thenProgram, thenDosFile, thenArgs, thenExit;
    std::vector<Key> thenKeys;
    bool hasThenExit = false;
    int thenKeysRead = -1;
    std::string fails;                          // a negative control: the kind of comparison that must
                                                // fail, and no other; "" for an ordinary case
};

// Reads the table; false with a message naming the line when it is malformed.
bool load(const std::string& path, Table& table, std::string& error);

// Whether the case runs on the machine.
bool runsOn(const RawCase& raw, const std::string& machine);

// The case as the machine runs it; false with a message when a text cannot
// be expanded.
bool resolve(const Table& table, const RawCase& raw, const std::string& machine, Case& out, std::string& error);

// The text expanded as the machine sees the table's named texts, and these
// names as well (name -> text as the table writes it), which hide the table's
// own as a case's lets do. false with a message when it cannot be expanded.
bool expandText(const Table& table, const std::string& machine, const std::string& text, std::string& out,
                std::string& error, const std::map<std::string, std::string>& lets = {});

// Splits a command tail at blanks and tabs, as DOS programs see it.
std::vector<std::string> splitArguments(const std::string& tail);

}

#endif
