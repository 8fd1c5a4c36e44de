/*
 * Connects the text screen to the machine: the cells lie in the emulated low memory, so what a
 * program stores there is what the screen compares and draws. The TextScreen is made only when
 * textScreen() is first called, and until then no terminal is opened. Key waits and console text
 * work through that one object, and the program's end brings it up to date a last time.
 */
#include "screen/ScreenDevice.h"

#include <unistd.h>

#include "Machine.h"
#include "SettingFiles.h"
#include "SettingValues.h"
#include "keyboard/Terminal.h"
#include "memory/AddressSpace.h"

namespace host {

namespace {

bool readScreen(const std::string& value, Settings& s, std::string& expected) {
    return readFileName(value, s.screen, expected);
}

const std::vector<SettingKey>& keys() {
    static const std::vector<SettingKey> declared = {
        {"screen", readScreen, "a file that gets a snapshot of the text screen at every key wait", "none"},
    };
    return declared;
}

bool checkFiles(const Settings& settings, std::string& error) {
    return settings.screen.empty() || checkAppendable("screen", settings.screen, error);
}

std::unique_ptr<Device> make(Machine& machine, const Settings& settings) {
    uint8_t* cells = machine.memory().lowMemory(AddressSpace::textScreenStart, AddressSpace::textScreenBytes);
    return std::make_unique<ScreenDevice>(cells, machine.terminal(), settings.screen);
}

}

const DeviceKind ScreenDevice::kind = {"screen", keys, nullptr, 0, checkFiles, make};

ScreenDevice::ScreenDevice(uint8_t* cells, Terminal& terminal, std::string snapshotPath)
    : cells_(cells), terminal_(terminal), snapshotPath_(std::move(snapshotPath)) {}

ScreenDevice::~ScreenDevice() {
    // The screen goes first because its view still holds the descriptor closed below, and that is
    // closed only if it was opened here.
    screen_.reset();
    if (viewTerminalOpened_) close(viewTerminal_);
}

TextScreen& ScreenDevice::textScreen() {
    if (!screen_) {
        // The screen is drawn on the controlling terminal whatever the
        // standard streams were redirected to.
        viewTerminal_ = openViewTerminal(viewTerminalOpened_);
        // Without a terminal to draw on there is no view to restore, so job control is left
        // unwatched.
        if (viewTerminal_ >= 0) terminal_.watchJobControl();
        screen_.reset(new TextScreen(cells_, viewTerminal_, snapshotPath_));
    }
    return *screen_;
}

void ScreenDevice::programEnds() {
    // A program that never used the screen gets none made at its end.
    if (screen_) screen_->follow();
}

}
