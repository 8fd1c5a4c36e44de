#include "TextScreen.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <utility>

#include "memory/AddressSpace.h"
#include "Machine.h"
#include "keyboard/Terminal.h"
#include "WriteAll.h"

namespace host {

namespace {

TextScreen* lastMade = nullptr;

}

TextScreen::TextScreen(uint8_t* cells, int terminalFd, std::string snapshotPath)
    : cells_(cells), teletype_(cells), view_(terminalFd, std::move(snapshotPath)) {
    blankCells(written_, screenColumns * screenRows);
}

TextScreen::~TextScreen() {
    if (lastMade == this) lastMade = nullptr;
}

void TextScreen::write(int fd, const char* bytes, size_t count) {
    follow();
    if (view_.showsScreen()) {
        for (size_t i = 0; i < count; ++i) {
            if (teletype_.put(static_cast<uint8_t>(bytes[i]))) view_.ring();
        }
        view_.update(cells_, teletype_.row(), teletype_.column());
        return;
    }
    writeAll(fd, bytes, count);
    for (size_t i = 0; i < count; ++i) teletype_.put(static_cast<uint8_t>(bytes[i]));
    memcpy(written_, cells_, screenBytes);
}

void TextScreen::enterEchoed(const char* bytes, size_t count) {
    follow();
    for (size_t i = 0; i < count; ++i) teletype_.put(static_cast<uint8_t>(bytes[i]));
    // The terminal has shown the line already; when it shows the screen, a
    // line end there may have scrolled it differently: the update mends that.
    if (view_.showsScreen()) {
        view_.update(cells_, teletype_.row(), teletype_.column());
    } else {
        memcpy(written_, cells_, screenBytes);
    }
}

void TextScreen::echo(const char* bytes, size_t count) {
    follow();
    if (!view_.showsScreen() && view_.terminal() >= 0) writeAll(view_.terminal(), bytes, count);
    enterEchoed(bytes, count);
}

void TextScreen::clear() {
    cleared_ = true;
    teletype_.clear();
    view_.clear();
    memcpy(written_, cells_, screenBytes);
}

void TextScreen::beforeKeyWait() {
    follow();
    view_.snapshot(cells_);
}

void TextScreen::follow() {
    if (view_.showsScreen()) {
        view_.update(cells_, teletype_.row(), teletype_.column());
    } else if (memcmp(cells_, written_, screenBytes) != 0) {
        // The program wrote the screen memory itself.
        view_.show(cells_, teletype_.row(), teletype_.column());
    }
}

void TextScreen::redraw() {
    if (view_.showsScreen() || cleared_) view_.show(cells_, teletype_.row(), teletype_.column());
}

namespace {

// The controlling terminal, whatever the standard streams were redirected
// to; without one, a standard stream that is a terminal.
int viewTerminal() {
    static int fd = -2;
    if (fd == -2) {
        fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) fd = ::isatty(STDOUT_FILENO) ? STDOUT_FILENO : ::isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
        if (fd >= 0) terminal::watchJobControl();
    }
    return fd;
}

// A program that ends right after writing the screen memory leaves it shown.
void followAtExit() {
    if (lastMade != nullptr) lastMade->follow();
}

}

TextScreen* TextScreen::forMachine(AddressSpace& memory, const Settings& settings) {
    static bool registered = false;
    if (!registered) {
        registered = true;
        atexit(followAtExit);
    }
    uint8_t* cells = memory.lowMemory(AddressSpace::textScreenStart, screenBytes);
    lastMade = new TextScreen(cells, viewTerminal(), settings.screen);
    return lastMade;
}

void showTextScreenIfResumed() {
    // Both are taken: one drawing serves a stop and a change of size.
    bool resumed = terminal::takeResumed();
    bool resized = terminal::takeResized();
    if (resumed || resized) Machine::instance().textScreen().redraw();
}

void writeConsoleText(int fd, const char* bytes, size_t count) {
    if (!::isatty(fd)) {
        // Redirected: the screen is not touched, as on DOS.
        writeAll(fd, bytes, count);
        return;
    }
    showTextScreenIfResumed();
    Machine::instance().textScreen().write(fd, bytes, count);
}

void enterEchoedInput(const char* bytes, size_t count) {
    showTextScreenIfResumed();
    Machine::instance().textScreen().enterEchoed(bytes, count);
}

void echoTypedAhead(const char* bytes, size_t count) {
    showTextScreenIfResumed();
    Machine::instance().textScreen().echo(bytes, count);
}

void clearTextScreen() {
    showTextScreenIfResumed();
    Machine::instance().textScreen().clear();
}

void showTextScreenBeforeKeyWait() {
    showTextScreenIfResumed();
    Machine::instance().textScreen().beforeKeyWait();
}

}
