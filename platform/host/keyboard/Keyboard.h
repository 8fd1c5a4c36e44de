#ifndef XMSKIT_HOST_KEYBOARD_H
#define XMSKIT_HOST_KEYBOARD_H

#include <stddef.h>

#include <functional>
#include <string>

#include "Terminal.h"

namespace host {

// The keyboard of the emulated PC over standard input, and its line input.
//
// Keys come from standard input. On a terminal they are read in raw mode, and
// a key that sends an escape sequence (function keys, arrows) is read as two
// keys, as the PC keyboard gives 0 and then a scan code: the first read takes
// the whole sequence and gives 0, the second gives the sequence's last byte.
// A second code that no read took when the program ends is dropped, with
// whatever of its key may still be on its way, so that none of it reaches the
// shell. A character that the terminal sends as several bytes (UTF-8) is one
// key, and one character of a typed line: the program gets its byte in code
// page 437, the PC's characters (screen/CodePage437.h). From a file or a pipe
// every byte is one key, nothing is ever typed ahead (so each byte serves
// exactly one wait), and at its end a key read answers -1 at once.
class Keyboard {
public:
    static constexpr int endOfInput = -1;

    // Where typed text is shown: the machine's screen.
    struct Echo {
        // A read came back after a stop and a continue, or a change of the
        // terminal's size: the shell may have written on the terminal.
        std::function<void()> interrupted;
        // Line input that the terminal has echoed.
        std::function<void(const char*, size_t)> echoed;
        // Line input typed ahead while keys were read without echo: nobody
        // has shown it yet.
        std::function<void(const char*, size_t)> typedAhead;
    };

    Keyboard(Terminal& terminal, Echo echo);

    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // One key without echo; endOfInput when no key can come any more.
    int readKey();
    // One byte of line input, or endOfInput.
    int readInput();
    // Whether a key is waiting to be read.
    bool keyWaiting();
    // Discards the keys typed ahead, the second code of a key among them.
    void discardTypedAhead();
    // The program ends: a second code that no read took is dropped, with
    // what the terminal still has of its key.
    void dropUntakenKey();

private:
    size_t readSome(char* into, size_t count);
    int readByte();
    int readSequence();
    int readCharacter(int lead);
    void takeTypedAhead();
    bool takeLine();

    Terminal& terminal_;
    Echo echo_;
    bool secondCodePending_ = false;
    int secondCode_ = 0;
    // A byte read while a character's next byte was looked for, which did
    // not go on with it; -1 for none.
    int unreadByte_ = -1;
    // Line input on the terminal (see takeLine).
    std::string inputLine_;
    size_t inputTaken_ = 0;
    std::string typedAhead_;
};

}

#endif
