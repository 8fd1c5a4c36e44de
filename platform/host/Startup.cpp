#include "Machine.h"
#include "Program.h"
#include "StandardStreams.h"

namespace {

// Before every other global constructor: those of a program may already make
// the machine, and the machine opens what its settings name.
__attribute__((constructor(101))) void beforeAnyFileIsOpened() { host::openMissingStandardStreams(); }

}

int main(int argc, char** argv) {
    // Made here at the latest, so that a bad setting stops the program before
    // its entry function runs (a global constructor may have made it already).
    host::Machine::instance();
    return host::statusAtEnd(programMain(argc, argv));
}
