#ifndef XMSKIT_HOST_TERMINAL_H
#define XMSKIT_HOST_TERMINAL_H

namespace host {

// Standard input as the keyboard. When it is a terminal, keys are read in
// its raw mode (no line editing, no echo; Ctrl-C still interrupts) and line
// input in its ordinary mode; whatever mode the program leaves it in, the
// terminal's own mode comes back when the process ends, by a normal exit or
// by any signal that ends it and can be caught (SIGINT, SIGTERM, SIGPIPE,
// SIGSEGV, SIGABRT, SIGUSR1 ...), which then ends it as it would have. On a stop (Ctrl-Z) the terminal gets
// its own mode back before the process stops; when the process goes on, its
// mode is set again.
namespace terminal {

bool isTerminal();
// Standard input has been replaced (host::setStandardInput): whether it is a
// terminal is asked again.
void forgetStandardInput();

// Raw mode for key reads, the terminal's own mode for line input.
void useRawMode();
void useLineMode();
// Whether keys are read in raw mode now (nothing typed is echoed).
bool inRawMode();

// Discards what was typed and not yet read; in the background, where that is
// the foreground job's, nothing.
void discardTypedAhead();

// Whether a byte can be read at once; with a wait of up to milliseconds.
bool byteWithin(int milliseconds);

// Catches stops, continues and changes of the terminal's size from now on
// (raw mode does it by itself).
void watchJobControl();
// Whether the process was continued after a stop since this was last asked.
bool takeResumed();
// Whether the terminal's size changed since this was last asked.
bool takeResized();

}

}

#endif
