#ifndef XMSKIT_TESTS_FREEDOS_H
#define XMSKIT_TESTS_FREEDOS_H

#include <string>
#include <vector>

#include "CaseTable.h"

// The FreeDOS machines of the DOS suite: FreeDOS with HimemX
// (freedos-himemx) or with JemmEx in V86 mode (freedos-jemmex) under QEMU,
// run by tests/dos/freedos/run.sh from the files that XMSKIT_FREEDOS names;
// a case may ask for the same machine in Bochs (emulator=bochs,
// tests/dos/freedos/run-bochs.sh), whose processor checks segment limits as
// a real one does.
namespace freedos {

bool isMachine(const std::string& machine);

// One line that says why the machines cannot run here (the files are not
// there), or "" when they can.
std::string unavailable(const std::string& root);

// A case's run: its floppy's FDCONFIG.SYS and AUTOEXEC.BAT.
struct Setup {
    std::string config, autoexec;
    std::string megabytes = "16";
    bool port = false;  // a parallel port whose bytes land in a file
    bool bochs = false;  // Bochs instead of QEMU
};

// The machine as the case's settings make it; false with a message for a
// setting the machine does not have. command is what AUTOEXEC.BAT runs.
bool setup(const cases::Case& c, const std::string& command, Setup& out, std::string& error);

// The runner's command line for a case whose floppy files are in drive.
std::vector<std::string> runner(const std::string& root, const std::string& drive, const Setup& s,
                                const std::string& portFile, int timeoutSeconds);

// What the runner's exit status means, or "" for a run that powered off.
std::string failure(int status, int timeoutSeconds, const std::string& log);

}

#endif
