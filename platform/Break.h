#ifndef XMSKIT_PLATFORM_BREAK_H
#define XMSKIT_PLATFORM_BREAK_H

// A break (Ctrl-C or Ctrl-Break) ends the program wherever it is. What the
// program holds outside its own memory (extended memory blocks, the HMA, an
// enable of the A20 line) outlives it on DOS and stays lost until the
// machine restarts, unless it is given back first. A library that takes such
// things registers one function that gives back everything it holds; the
// platform runs it when a break ends the program, then ends the program with
// breakStatus. On the host a break ends the process by its signal as any
// other process ends, and the emulated PC ends with it: nothing is left to
// give back.
namespace platform {

// The exit status of a program ended by a break on DOS: what a shell reports
// for a process that Ctrl-C ended.
constexpr int breakStatus = 130;

// Registers the function that gives back the library's holdings; one
// function, the last registered. It may be run from inside a DOS call, so it
// may call the driver but must not wait for input.
void atBreak(void (*giveBack)());

}

#endif
