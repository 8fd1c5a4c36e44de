#include "Machine.h"

#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "memory/AddressSpace.h"
#include "SettingFiles.h"
#include "screen/TextScreen.h"
#include "memory/EmulatedXmsDriver.h"
#include "printer/PrinterService.h"
#include "printer/PrinterStream.h"

namespace host {

namespace {

// Tests compare the printer service's calls with what the DOS machines
// record: XMSKIT_PRINTER_LOG names the file that gets them.
std::string printerLogPath() {
    const char* path = getenv("XMSKIT_PRINTER_LOG");
    return path != nullptr ? path : "";
}

}

struct Machine::Parts {
    explicit Parts(const Settings& s)
        : settings(s), xms(settings, memory), printerService(settings.lpt[0], settings.lpt[1], printerLogPath()),
          printerStream(settings.prn) {}

    Settings settings;
    AddressSpace memory;
    XmsDriver xms;
    PrinterService printerService;
    PrinterStream printerStream;
    Interposers interposers;
    std::unique_ptr<TextScreen> screen;
};

namespace {

// Never destroyed: the exit code's global destructors may still reach it.
Machine* current = nullptr;

Settings settingsFromEnvironment() {
    const char* text = getenv("XMSKIT_PC");
    Settings settings;
    std::string error;
    bool good = text == nullptr || Settings::parse(text, settings, error);
    // What the settings name is checked before the program has done anything.
    if (good) good = checkSettingFiles(settings, error);
    if (!good) Machine::refuseSettings(error);
    return settings;
}

}

void Machine::refuseSettings(const std::string& message) {
    fprintf(stderr, "%s\n", message.c_str());
    fflush(stderr);
    _Exit(badSettingStatus);
}

Machine::Machine(const Settings& settings) : parts_(new Parts(settings)) {
    if (!parts_->xms.fault().empty()) refuseSettings(parts_->xms.fault());
}

Machine::~Machine() { delete parts_; }

Machine& Machine::instance() {
    if (current == nullptr) current = new Machine(settingsFromEnvironment());
    return *current;
}

Machine& Machine::reset(const Settings& settings) {
    delete current;
    current = nullptr;
    current = new Machine(settings);
    return *current;
}

const Settings& Machine::settings() const { return parts_->settings; }
AddressSpace& Machine::memory() { return parts_->memory; }
XmsDriver& Machine::xms() { return parts_->xms; }
Interposers& Machine::interposers() { return parts_->interposers; }
PrinterService& Machine::printerService() { return parts_->printerService; }
PrinterStream& Machine::printerStream() { return parts_->printerStream; }

TextScreen& Machine::textScreen() {
    if (!parts_->screen) parts_->screen.reset(TextScreen::forMachine(parts_->memory, parts_->settings));
    return *parts_->screen;
}

}
