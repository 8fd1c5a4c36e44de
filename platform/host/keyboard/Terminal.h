#ifndef XMSKIT_HOST_TERMINAL_H
#define XMSKIT_HOST_TERMINAL_H

namespace host {

// Standard input as the keyboard's terminal. When it is a terminal, keys are
// read in its raw mode (no line editing, no echo; Ctrl-C still interrupts)
// and line input in its ordinary mode; whatever mode the program leaves it
// in, the terminal's own mode comes back when the process ends, by a normal
// exit or by any signal that ends it and can be caught (SIGINT, SIGTERM,
// SIGPIPE, SIGSEGV, SIGABRT, SIGUSR1 ...), which then ends it as it would
// have. On a stop (Ctrl-Z) the terminal gets its own mode back before the
// process stops; when the process goes on, its mode is set again.
//
// The terminal's own mode, the mode the program is in and what the signals
// have reported are the process's, not one machine's: the signal handlers
// reach them, and handlers reach only what is static. What a machine adds
// is its own: whether standard input is a terminal is asked anew for it, and
// when it ends, the terminal gets its own mode back, as at the end of a
// process, so that the next machine starts as a program does.
class Terminal {
public:
    Terminal() = default;
    ~Terminal();

    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool isTerminal();
    // Standard input has been replaced (host::setStandardInput): whether it
    // is a terminal is asked again.
    void forgetStandardInput() { answer_ = -1; }

    // Raw mode for key reads, the terminal's own mode for line input.
    void useRawMode();
    void useLineMode();
    // Whether keys are read in raw mode now (nothing typed is echoed).
    bool inRawMode() const;

    // Discards what was typed and not yet read; in the background, where
    // that is the foreground job's, nothing.
    void discardTypedAhead();

    // Whether a byte can be read at once; with a wait of up to milliseconds.
    bool byteWithin(int milliseconds);

    // Catches stops, continues and changes of the terminal's size from now
    // on (raw mode does it by itself).
    void watchJobControl();
    // Whether the process was continued after a stop since this was last
    // asked.
    bool takeResumed();
    // Whether the terminal's size changed since this was last asked.
    bool takeResized();

private:
    int answer_ = -1;  // whether standard input is a terminal: 1, 0, or -1 for not asked yet
};

}

#endif
