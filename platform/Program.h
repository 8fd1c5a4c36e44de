#ifndef XMSKIT_PLATFORM_PROGRAM_H
#define XMSKIT_PLATFORM_PROGRAM_H

// Each program defines its entry function; the platform's start-up code calls
// it after the global constructors and ends the process with its result once
// the global destructors have run.
int programMain(int argc, char** argv);

#endif
