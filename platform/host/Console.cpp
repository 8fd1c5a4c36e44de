#include "Console.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "Machine.h"
#include "SettingFiles.h"
#include "Terminal.h"
#include "TextScreen.h"

// The console of the emulated PC over the process's standard streams.
//
// Keys come from standard input. On a terminal they are read in raw mode, and
// a key that sends an escape sequence (function keys, arrows) is read as two
// keys, as the PC keyboard gives 0 and then a scan code: the first read gives
// 0, the second the sequence's last byte. From a file or a pipe every byte is
// one key, nothing is ever typed ahead (so each byte serves exactly one wait),
// and at its end a key read answers -1 at once.
namespace platform {

namespace {

constexpr int endOfInput = -1;

// How long the bytes after ESC may take to count as one key's sequence.
constexpr int sequenceGapMs = 25;

bool secondCodePending = false;

int readByte() {
    unsigned char byte;
    for (;;) {
        ssize_t n = read(0, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        return endOfInput;
    }
}

// The rest of an escape sequence, as the second code of its key.
int finishSequence() {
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
        return finishSequence();
    }
    int c = readByte();
    if (c == 0x1B && host::terminal::byteWithin(sequenceGapMs)) {
        secondCodePending = true;
        return 0;
    }
    return c;
}

void writeAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

struct PrinterStream {
    bool opened = false;
    int fd = -1;
    std::string path;
    std::string fault;
};

PrinterStream printer;

void printerFailed(int error) { printer.fault = printer.path + ": " + strerror(error); }

int printerFd() {
    if (!printer.opened) {
        printer.opened = true;
        printer.path = host::Machine::instance().settings().prn;
        if (printer.path.empty()) printer.path = "/dev/lp0";
        // The open must not wait (a FIFO without a reader); the writes may,
        // as they do for a printer that is slow to take its bytes.
        printer.fd = host::openForAppending(printer.path, host::printerMayCreate(printer.path));
        if (printer.fd < 0) {
            printerFailed(errno);
        } else {
            fcntl(printer.fd, F_SETFL, fcntl(printer.fd, F_GETFL) & ~O_NONBLOCK);
        }
    }
    return printer.fd;
}

}  // namespace

void writeText(Stream stream, const char* bytes, size_t count) {
    writeAll(stream == Stream::Output ? 1 : 2, bytes, count);
}

long writePrinter(const char* bytes, size_t count) {
    int fd = printerFd();
    if (fd < 0) return -1;
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) printerFailed(errno);
        if (n == 0) printer.fault = printer.path + ": nothing was written";
        if (n <= 0) return -1;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

const char* printerFault() { return printer.fault.c_str(); }

int readInput() {
    if (secondCodePending) {
        // The second code of a function or arrow key that ended the last key
        // wait is no text: the PC's line input takes no part of it.
        secondCodePending = false;
        finishSequence();
    }
    host::terminal::useLineMode();
    return readByte();
}

void clearScreen() {
    // The screen is the terminal, whichever of the two streams reaches it;
    // a redirected file gets nothing.
    static const char clear[] = "\x1b[H\x1b[2J";
    int fd = isatty(1) ? 1 : isatty(2) ? 2 : -1;
    if (fd >= 0) writeAll(fd, clear, sizeof clear - 1);
}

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
        writeAll(1, &echo, 1);
    }
    return c;
}

}
