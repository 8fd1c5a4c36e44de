#include "Machine.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "SettingFiles.h"
#include "keyboard/KeyboardDevice.h"
#include "memory/FlatSegmentDevice.h"
#include "memory/MemoryDevice.h"
#include "printer/PrinterDevice.h"
#include "screen/ScreenDevice.h"

namespace host {

struct Machine::Parts {
    explicit Parts(const Settings& s) : settings(s) {}

    ~Parts() {
        // Each before those it uses.
        while (!devices.empty()) devices.pop_back();
    }

    Settings settings;
    // One for each of machineDevices, null where a kind makes none.
    std::vector<std::unique_ptr<Device>> devices;
    Interposers interposers;
};

namespace {

// Never destroyed: the exit code's global destructors may still reach it.
Machine* current = nullptr;

void atProgramEnd() {
    if (current != nullptr) current->programEnds();
}

void endWithTheProgram() {
    static bool registered = false;
    if (!registered) {
        registered = true;
        atexit(atProgramEnd);
    }
}

Settings settingsFromEnvironment() {
    const char* text = getenv("XMSKIT_PC");
    Settings settings;
    std::string error;
    bool good = text == nullptr || Settings::parse(text, settings, error);
    // What the settings name is checked before the program has done anything.
    if (good) good = checkSettingFiles(settings, error);
    if (!good) Machine::exitForBadSettings(error);
    return settings;
}

}

void Machine::exitForBadSettings(const std::string& message) {
    fprintf(stderr, "%s\n", message.c_str());
    fflush(stderr);
    _Exit(badSettingStatus);
}

Machine::Machine(const Settings& settings) : parts_(new Parts(settings)) {
    // Made one by one: a device may use those made before it.
    for (size_t i = 0; i < machineDeviceCount; ++i) {
        const DeviceKind& kind = *machineDevices[i];
        parts_->devices.push_back(kind.make != nullptr ? kind.make(*this, parts_->settings) : nullptr);
    }
}

Machine::~Machine() { delete parts_; }

size_t Machine::indexOf(const DeviceKind& kind) {
    for (size_t i = 0; i < machineDeviceCount; ++i) {
        if (machineDevices[i] == &kind) return i;
    }
    // A device class whose kind is not a row of machineDevices: a fault of
    // this code, found by the first test that reaches it.
    fprintf(stderr, "emulated PC: no device %s in the machine\n", kind.name);
    fflush(stderr);
    abort();
}

Device* Machine::deviceAt(size_t index) { return parts_->devices[index].get(); }

Machine& Machine::instance() {
    if (current == nullptr) {
        current = new Machine(settingsFromEnvironment());
        endWithTheProgram();
    }
    return *current;
}

Machine& Machine::reset(const Settings& settings) {
    delete current;
    current = nullptr;
    current = new Machine(settings);
    endWithTheProgram();
    return *current;
}

bool Machine::interrupt(uint8_t vector, Registers& regs) {
    for (size_t i = 0; i < machineDeviceCount; ++i) {
        const DeviceKind& kind = *machineDevices[i];
        const uint8_t* end = kind.vectors + kind.vectorCount;
        bool declared = std::find(kind.vectors, end, vector) != end;
        if (declared && parts_->devices[i] && parts_->devices[i]->interrupt(vector, regs)) return true;
    }
    return false;
}

const Settings& Machine::settings() const { return parts_->settings; }
AddressSpace& Machine::memory() { return device<MemoryDevice>().memory; }
XmsDriver& Machine::xms() { return device<MemoryDevice>().xms; }
XmsControlChain& Machine::xmsControl() { return device<MemoryDevice>().xmsControl; }
FlatSegment& Machine::flatSegment() { return device<FlatSegmentDevice>().flat; }
Interposers& Machine::interposers() { return parts_->interposers; }
PrinterService& Machine::printerService() { return device<PrinterDevice>().service; }
PrinterStream& Machine::printerStream() { return device<PrinterDevice>().stream; }
Terminal& Machine::terminal() { return device<KeyboardDevice>().terminal; }
Keyboard& Machine::keyboard() { return device<KeyboardDevice>().keyboard; }
TextScreen& Machine::textScreen() { return device<ScreenDevice>().textScreen(); }

void Machine::showScreenIfResumed() {
    // Both are taken: one drawing serves a stop and a change of size.
    bool resumed = terminal().takeResumed();
    bool resized = terminal().takeResized();
    if (resumed || resized) textScreen().redraw();
}

void Machine::programEnds() {
    for (std::unique_ptr<Device>& device : parts_->devices) {
        if (device) device->programEnds();
    }
}

}
