#ifndef XMSKIT_HOST_TERMINAL_H
#define XMSKIT_HOST_TERMINAL_H

namespace host {

// Standard input as the keyboard. When it is a terminal, keys are read in
// its raw mode (no line editing, no echo; Ctrl-C still interrupts) and line
// input in its ordinary mode; whatever mode the program leaves it in, the
// terminal's own mode comes back when the process ends, by a normal exit or
// by SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE. On a stop (Ctrl-Z) the terminal gets
// its own mode back before the process stops; when the process goes on, its
// mode is set again.
namespace terminal {

bool isTerminal();

// Raw mode for key reads, the terminal's own mode for line input.
void useRawMode();
void useLineMode();

// Discards what was typed and not yet read; in the background, where that is
// the foreground job's, nothing.
void discardTypedAhead();

// Whether a byte can be read at once; with a wait of up to milliseconds.
bool byteWithin(int milliseconds);

// Catches stops and continues from now on (raw mode does it by itself).
void watchJobControl();
// Whether the process was continued after a stop since this was last asked.
bool takeResumed();

}

}

#endif
