#include "Console.h"

#include <errno.h>
#include <unistd.h>

#include "Machine.h"
#include "Files.h"
#include "StandardStreams.h"
#include "keyboard/Keyboard.h"
#include "printer/PrinterStream.h"
#include "screen/TextScreen.h"

// The console of the emulated PC over the process's standard streams: the
// machine's keyboard (keyboard/Keyboard.h), its text screen and its printer
// stream. Text for a standard stream that is the terminal goes onto the text
// screen as well (screen/TextScreen.h); text redirected elsewhere does not
// touch it.
namespace platform {

namespace {

host::Machine& machine() { return host::Machine::instance(); }

host::TextScreen& screen() {
    machine().showScreenIfResumed();
    return machine().textScreen();
}

void writeConsoleText(int fd, const char* bytes, size_t count) {
    if (!::isatty(fd)) {
        // Redirected: the screen is not touched, as on DOS. Text that did
        // not arrive (a full disk) must not pass for a completed run.
        if (!host::writeAll(fd, bytes, count)) host::noteFailedWrite(fd, errno);
        return;
    }
    screen().write(fd, bytes, count);
}

}  // namespace

void writeText(Stream stream, const char* bytes, size_t count) {
    writeConsoleText(stream == Stream::Output ? 1 : 2, bytes, count);
}

long writePrinter(const char* bytes, size_t count) { return machine().printerStream().write(bytes, count); }

const char* printerFault() { return machine().printerStream().fault().c_str(); }

int readInput() { return machine().keyboard().readInput(); }

void clearScreen() { screen().clear(); }

bool keyWaiting() { return machine().keyboard().keyWaiting(); }

int readKey() {
    screen().beforeKeyWait();
    return machine().keyboard().readKey();
}

int flushAndReadEchoed() {
    machine().keyboard().discardTypedAhead();
    screen().beforeKeyWait();
    int c = machine().keyboard().readKey();
    // The first code of a two-code key has no character to echo.
    if (c > 0 && ::isatty(1)) {
        screen().echoKey(1, static_cast<uint8_t>(c));
    } else if (c > 0) {
        char echo = static_cast<char>(c);
        writeConsoleText(1, &echo, 1);
    }
    return c;
}

}
