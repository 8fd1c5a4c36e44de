#ifndef XMSKIT_PLATFORM_DOS_BREAKEND_H
#define XMSKIT_PLATFORM_DOS_BREAKEND_H

// The DOS runtime's side of a break (Break.h).
namespace dos {

// Makes INT 23h and INT 1Bh ours for the program's run.
void catchBreaks();

// Puts back the INT 1Bh that was there, and INT 16h inside a read: the
// program's end does (terminate).
void releaseCtrlBreak();

// Around a DOS call that reads a line or a key from the console: a break in
// it ends the read at once, so that the program can end. The keyboard
// service (INT 16h) is the program's meanwhile.
void readingLine(bool reading);

// Ends the program when DOS reported a break during the last call.
void endIfBroken();

// Gives back what the program holds and ends it with platform::breakStatus,
// through the runtime's one way to end a program.
[[noreturn]] void endByBreak();

}

#endif
