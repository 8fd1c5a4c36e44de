#include "Keyboard.h"

#include <errno.h>
#include <unistd.h>

#include <utility>

#include "screen/CodePage437.h"

namespace host {

namespace {

// How long the bytes after ESC may take to count as one key's sequence.
constexpr int sequenceGapMs = 25;

}  // namespace

Keyboard::Keyboard(Terminal& terminal, Echo echo) : terminal_(terminal), echo_(std::move(echo)) {}

// Up to count bytes of standard input; 0 at its end or on an error.
size_t Keyboard::readSome(char* into, size_t count) {
    for (;;) {
        ssize_t n = read(0, into, count);
        if (n > 0) return static_cast<size_t>(n);
        if (n < 0 && errno == EINTR) {
            // A stop and a continue: the shell has written on the terminal.
            echo_.interrupted();
            continue;
        }
        return 0;
    }
}

int Keyboard::readByte() {
    if (unreadByte_ >= 0) {
        int c = unreadByte_;
        unreadByte_ = -1;
        return c;
    }
    char byte;
    return readSome(&byte, 1) == 1 ? static_cast<unsigned char>(byte) : endOfInput;
}

// The rest of an escape sequence after its ESC, read now: its last byte is
// the second code of its key.
int Keyboard::readSequence() {
    int introducer = readByte();
    if (introducer == '[') {
        // Parameters and intermediates up to the final byte.
        for (;;) {
            if (!terminal_.byteWithin(sequenceGapMs)) return introducer;
            int c = readByte();
            if (c < 0 || (c >= 0x40 && c <= 0x7E)) return c;
        }
    }
    if (introducer == 'O' && terminal_.byteWithin(sequenceGapMs)) return readByte();
    return introducer;
}

int Keyboard::readKey() {
    if (!terminal_.isTerminal()) return readByte();
    terminal_.useRawMode();
    if (secondCodePending_) {
        secondCodePending_ = false;
        return secondCode_;
    }
    int c = readByte();
    if (c == 0x1B && terminal_.byteWithin(sequenceGapMs)) {
        secondCode_ = readSequence();
        secondCodePending_ = true;
        return 0;
    }
    if (c >= 0 && utf8Continuations(static_cast<uint8_t>(c)) > 0) return readCharacter(c);
    return c;
}

// The rest of a character of several bytes (UTF-8) whose first byte is
// lead: one key, as the PC's keyboard gives one byte for it. A byte that
// does not go on with the character is a key of its own; a terminal that
// sends no UTF-8 (Latin-1) has its bytes taken one a key.
int Keyboard::readCharacter(int lead) {
    std::string character(1, static_cast<char>(lead));
    for (int more = utf8Continuations(static_cast<uint8_t>(lead)); more > 0; --more) {
        if (!terminal_.byteWithin(sequenceGapMs)) return lead;
        int c = readByte();
        if (!utf8Continuation(c)) {
            unreadByte_ = c;
            return lead;
        }
        character += static_cast<char>(c);
    }
    // Whole: one byte of the code page, as typed text gets it.
    return static_cast<uint8_t>(typedAsCodePage437(character)[0]);
}

void Keyboard::dropUntakenKey() {
    if (secondCodePending_) terminal_.discardTypedAhead();
}

// Line input on the terminal. A line is taken whole before any of it
// reaches the program, as DOS takes a typed line: the terminal has echoed
// it, and it enters the screen at once. What was typed while keys were read
// in raw mode was not echoed and waits unread: those lines are taken first,
// one for each read that needs a line, and echoed then, as DOS echoes keys
// typed ahead when its line input takes them.

// The keys typed ahead in raw mode, with the terminal's erase key (or
// Backspace) applied as line editing would have.
void Keyboard::takeTypedAhead() {
    std::string raw;
    if (unreadByte_ >= 0) raw += static_cast<char>(readByte());
    while (terminal_.byteWithin(0)) {
        char bytes[256];
        size_t n = readSome(bytes, sizeof bytes);
        if (n == 0) break;
        raw.append(bytes, n);
    }
    // A character of several bytes is one, for the erase key too.
    for (char byte : typedAsCodePage437(raw)) {
        if (byte == 0x7F || byte == '\b') {
            if (!typedAhead_.empty() && typedAhead_.back() != '\n') typedAhead_.pop_back();
        } else {
            typedAhead_ += byte;
        }
    }
}

// The next line, with its line feed unless the input ended first; false at
// the end of input.
bool Keyboard::takeLine() {
    inputLine_.clear();
    inputTaken_ = 0;
    if (terminal_.inRawMode() || unreadByte_ >= 0) takeTypedAhead();
    size_t end = typedAhead_.find('\n');
    if (end != std::string::npos) {
        inputLine_ = typedAhead_.substr(0, end + 1);
        typedAhead_.erase(0, end + 1);
        echo_.typedAhead(inputLine_.data(), inputLine_.size());
        return true;
    }
    // The start of a line typed ahead: the person ends it in line mode.
    if (!typedAhead_.empty()) echo_.typedAhead(typedAhead_.data(), typedAhead_.size());
    terminal_.useLineMode();
    std::string typed;
    // The terminal gives a line at a time, but a long one in pieces.
    while (typed.empty() || typed.back() != '\n') {
        char bytes[256];
        size_t n = readSome(bytes, sizeof bytes);
        if (n == 0) break;
        typed.append(bytes, n);
    }
    // The program reads the PC's bytes, and the screen holds them.
    typed = typedAsCodePage437(typed);
    if (!typed.empty()) echo_.echoed(typed.data(), typed.size());
    inputLine_ = typedAhead_ + typed;
    typedAhead_.clear();
    return !inputLine_.empty();
}

int Keyboard::readInput() {
    // The second code of a function or arrow key that ended the last key
    // wait is no text: the PC's line input takes no part of it.
    secondCodePending_ = false;
    if (!terminal_.isTerminal()) return readByte();
    if (inputTaken_ == inputLine_.size() && !takeLine()) return endOfInput;
    return static_cast<unsigned char>(inputLine_[inputTaken_++]);
}

bool Keyboard::keyWaiting() {
    if (!terminal_.isTerminal()) return false;
    terminal_.useRawMode();
    return secondCodePending_ || unreadByte_ >= 0 || terminal_.byteWithin(0);
}

void Keyboard::discardTypedAhead() {
    terminal_.useRawMode();
    terminal_.discardTypedAhead();
    secondCodePending_ = false;
    unreadByte_ = -1;
}

}
