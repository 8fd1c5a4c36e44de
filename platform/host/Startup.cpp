#include "Machine.h"
#include "Program.h"

int main(int argc, char** argv) {
    // Made here at the latest, so that a bad setting stops the program before
    // its entry function runs (a global constructor may have made it already).
    host::Machine::instance();
    return programMain(argc, argv);
}
