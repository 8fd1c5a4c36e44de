#include "Console.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Machine.h"
#include "SettingFiles.h"
#include "Terminal.h"
#include "printer/PrinterStream.h"
#include "screen/TextScreen.h"
#include "WriteAll.h"

// The console of the emulated PC over the process's standard streams.
//
// Keys come from standard input. On a terminal they are read in raw mode, and
// a key that sends an escape sequence (function keys, arrows) is read as two
// keys, as the PC keyboard gives 0 and then a scan code: the first read takes
// the whole sequence and gives 0, the second gives the sequence's last byte.
// A second code that no read took when the program ends is dropped, with
// whatever of its key may still be on its way, so that none of it reaches the
// shell. From a file or a pipe every byte is one key, nothing is ever typed
// ahead (so each byte serves exactly one wait), and at its end a key read
// answers -1 at once.
//
// Text for a standard stream that is the terminal goes onto the text screen
// as well (screen/TextScreen.h); text redirected elsewhere does not touch it.
namespace platform {

namespace {

constexpr int endOfInput = -1;

// How long the bytes after ESC may take to count as one key's sequence.
constexpr int sequenceGapMs = 25;

bool secondCodePending = false;
int secondCode = 0;

void dropUntakenKey() {
    if (secondCodePending) host::terminal::discardTypedAhead();
}

// Up to count bytes of standard input; 0 at its end or on an error.
size_t readSome(char* into, size_t count) {
    for (;;) {
        ssize_t n = read(0, into, count);
        if (n > 0) return static_cast<size_t>(n);
        if (n < 0 && errno == EINTR) {
            // A stop and a continue: the shell has written on the terminal.
            host::showTextScreenIfResumed();
            continue;
        }
        return 0;
    }
}

int readByte() {
    char byte;
    return readSome(&byte, 1) == 1 ? static_cast<unsigned char>(byte) : endOfInput;
}

// The rest of an escape sequence after its ESC, read now: its last byte is
// the second code of its key.
int readSequence() {
    int introducer = readByte();
    if (introducer == '[') {
        // Parameters and intermediates up to the final byte.
        for (;;) {
            if (!host::terminal::byteWithin(sequenceGapMs)) return introducer;
            int c = readByte();
            if (c < 0 || (c >= 0x40 && c <= 0x7E)) return c;
        }
    }
    if (introducer == 'O' && host::terminal::byteWithin(sequenceGapMs)) return readByte();
    return introducer;
}

int readOneKey() {
    if (!host::terminal::isTerminal()) return readByte();
    host::terminal::useRawMode();
    if (secondCodePending) {
        secondCodePending = false;
        return secondCode;
    }
    int c = readByte();
    if (c == 0x1B && host::terminal::byteWithin(sequenceGapMs)) {
        static bool dropAtExit = false;
        if (!dropAtExit) {
            dropAtExit = true;
            atexit(dropUntakenKey);
        }
        secondCode = readSequence();
        secondCodePending = true;
        return 0;
    }
    return c;
}

}  // namespace

void writeText(Stream stream, const char* bytes, size_t count) {
    host::writeConsoleText(stream == Stream::Output ? 1 : 2, bytes, count);
}

long writePrinter(const char* bytes, size_t count) { return host::Machine::instance().printerStream().write(bytes, count); }

const char* printerFault() { return host::Machine::instance().printerStream().fault().c_str(); }

// Line input on the terminal. A line is taken whole before any of it
// reaches the program, as DOS takes a typed line: the terminal has echoed
// it, and it enters the screen at once. What was typed while keys were read
// in raw mode was not echoed and waits unread: those lines are taken first,
// one for each read that needs a line, and echoed then, as DOS echoes keys
// typed ahead when its line input takes them.
std::string inputLine;
size_t inputTaken = 0;
std::string typedAhead;

// The keys typed ahead in raw mode, with the terminal's erase key (or
// Backspace) applied as line editing would have.
void takeTypedAhead() {
    while (host::terminal::byteWithin(0)) {
        char bytes[256];
        size_t n = readSome(bytes, sizeof bytes);
        if (n == 0) break;
        for (size_t i = 0; i < n; ++i) {
            if (bytes[i] == 0x7F || bytes[i] == '\b') {
                if (!typedAhead.empty() && typedAhead.back() != '\n') typedAhead.pop_back();
            } else {
                typedAhead += bytes[i];
            }
        }
    }
}

// The next line, with its line feed unless the input ended first; false at
// the end of input.
bool takeLine() {
    inputLine.clear();
    inputTaken = 0;
    if (host::terminal::inRawMode()) takeTypedAhead();
    size_t end = typedAhead.find('\n');
    if (end != std::string::npos) {
        inputLine = typedAhead.substr(0, end + 1);
        typedAhead.erase(0, end + 1);
        host::echoTypedAhead(inputLine.data(), inputLine.size());
        return true;
    }
    // The start of a line typed ahead: the person ends it in line mode.
    if (!typedAhead.empty()) host::echoTypedAhead(typedAhead.data(), typedAhead.size());
    host::terminal::useLineMode();
    std::string typed;
    // The terminal gives a line at a time, but a long one in pieces.
    while (typed.empty() || typed.back() != '\n') {
        char bytes[256];
        size_t n = readSome(bytes, sizeof bytes);
        if (n == 0) break;
        typed.append(bytes, n);
    }
    if (!typed.empty()) host::enterEchoedInput(typed.data(), typed.size());
    inputLine = typedAhead + typed;
    typedAhead.clear();
    return !inputLine.empty();
}

int readInput() {
    // The second code of a function or arrow key that ended the last key
    // wait is no text: the PC's line input takes no part of it.
    secondCodePending = false;
    if (!host::terminal::isTerminal()) return readByte();
    if (inputTaken == inputLine.size() && !takeLine()) return endOfInput;
    return static_cast<unsigned char>(inputLine[inputTaken++]);
}

void clearScreen() { host::clearTextScreen(); }

bool keyWaiting() {
    if (!host::terminal::isTerminal()) return false;
    host::terminal::useRawMode();
    return secondCodePending || host::terminal::byteWithin(0);
}

int readKey() {
    host::showTextScreenBeforeKeyWait();
    return readOneKey();
}

int flushAndReadEchoed() {
    host::terminal::useRawMode();
    host::terminal::discardTypedAhead();
    secondCodePending = false;
    host::showTextScreenBeforeKeyWait();
    int c = readOneKey();
    // The first code of a two-code key has no character to echo.
    if (c > 0) {
        char echo = static_cast<char>(c);
        host::writeConsoleText(1, &echo, 1);
    }
    return c;
}

}
