#include "Machine.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "SettingFiles.h"
#include "faults/XmsControlChain.h"
#include "keyboard/Keyboard.h"
#include "keyboard/Terminal.h"
#include "memory/AddressSpace.h"
#include "memory/EmulatedXmsDriver.h"
#include "memory/FlatSegment.h"
#include "printer/PrinterService.h"
#include "printer/PrinterStream.h"
#include "screen/TextScreen.h"
#include "screen/TextScreenView.h"

namespace host {

namespace {

// Tests compare the printer service's calls with what the DOS machines
// record: XMSKIT_PRINTER_LOG names the file that gets them.
std::string printerLogPath() {
    const char* path = getenv("XMSKIT_PRINTER_LOG");
    return path != nullptr ? path : "";
}

// Tests compare what a program left at the XMS driver with what it found, as
// the DOS harness records it: XMSKIT_XMS_LOG names the file that gets the
// lines "before STATE" (when the machine is made) and "after STATE" (when
// the program ends).
const char* xmsLogPath() { return getenv("XMSKIT_XMS_LOG"); }

Registers xmsAnswer(XmsControlChain& xms, uint8_t function, uint16_t dx = 0) {
    Registers regs;
    regs.setAh(function);
    regs.dx = dx;
    xms.callUncounted(regs);
    return regs;
}

// "free LARGEST TOTAL hma free|held a20 on|off" in KB, or "no driver".
std::string xmsState(XmsControlChain& xms) {
    if (!xms.driver().installed()) return "no driver";
    Registers free = xmsAnswer(xms, xmsFunction::queryAnyFree);
    bool hmaFree = xmsAnswer(xms, xmsFunction::requestHma, 0xFFFF).ax == 1;
    if (hmaFree) xmsAnswer(xms, xmsFunction::releaseHma);
    bool a20 = xmsAnswer(xms, xmsFunction::queryA20).ax == 1;
    return "free " + std::to_string(free.eax()) + " " + std::to_string(free.edx()) +
           (hmaFree ? " hma free" : " hma held") + (a20 ? " a20 on" : " a20 off");
}

// For the same tests, XMSKIT_XMS_HOLE=KB leaves a free hole of KB at the
// bottom of extended memory below a block of 1 KB that another program
// holds, as the DOS harness's hole line does.
void makeXmsHole(XmsControlChain& xms) {
    const char* kb = getenv("XMSKIT_XMS_HOLE");
    if (kb == nullptr || !xms.driver().installed()) return;
    Registers below = xmsAnswer(xms, xmsFunction::allocate, static_cast<uint16_t>(atoi(kb)));
    xmsAnswer(xms, xmsFunction::allocate, 1);
    if (below.ax == 1) xmsAnswer(xms, xmsFunction::release, below.dx);
}

void logXmsState(XmsControlChain& xms, const char* when, const char* mode) {
    const char* path = xmsLogPath();
    if (path == nullptr) return;
    FILE* log = fopen(path, mode);
    if (log == nullptr) return;
    fprintf(log, "%s %s\n", when, xmsState(xms).c_str());
    fclose(log);
}

// Typed text goes onto the machine's screen, after a redraw that a stop or a
// change of size made due.
Keyboard::Echo screenEcho(Machine& machine) {
    Keyboard::Echo echo;
    echo.interrupted = [&machine] { machine.showScreenIfResumed(); };
    echo.echoed = [&machine](const char* bytes, size_t count) {
        machine.showScreenIfResumed();
        machine.textScreen().enterEchoed(bytes, count);
    };
    echo.typedAhead = [&machine](const char* bytes, size_t count) {
        machine.showScreenIfResumed();
        machine.textScreen().echo(bytes, count);
    };
    return echo;
}

}

struct Machine::Parts {
    Parts(Machine& machine, const Settings& s)
        : settings(s), xms(settings, memory), xmsControl(settings.faults, xms), flat(settings.v86, memory, xms),
          keyboard(terminal, screenEcho(machine)), printerService(settings.lpt[0], settings.lpt[1], printerLogPath()), printerStream(settings.prn) {}

    ~Parts() {
        screen.reset();
        if (screenTerminalOpened) close(screenTerminal);
    }

    Settings settings;
    AddressSpace memory;
    XmsDriver xms;
    XmsControlChain xmsControl;
    FlatSegment flat;
    Terminal terminal;
    Keyboard keyboard;
    PrinterService printerService;
    PrinterStream printerStream;
    Interposers interposers;
    // Made on first use, with the terminal it draws on.
    std::unique_ptr<TextScreen> screen;
    int screenTerminal = -1;
    bool screenTerminalOpened = false;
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
    if (!good) Machine::refuseSettings(error);
    return settings;
}

}

void Machine::refuseSettings(const std::string& message) {
    fprintf(stderr, "%s\n", message.c_str());
    fflush(stderr);
    _Exit(badSettingStatus);
}

Machine::Machine(const Settings& settings) : parts_(new Parts(*this, settings)) {
    if (!parts_->xms.settingError().empty()) refuseSettings(parts_->xms.settingError());
    makeXmsHole(parts_->xmsControl);
    logXmsState(parts_->xmsControl, "before", "w");
}

Machine::~Machine() { delete parts_; }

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

const Settings& Machine::settings() const { return parts_->settings; }
AddressSpace& Machine::memory() { return parts_->memory; }
XmsDriver& Machine::xms() { return parts_->xms; }
XmsControlChain& Machine::xmsControl() { return parts_->xmsControl; }
FlatSegment& Machine::flatSegment() { return parts_->flat; }
Interposers& Machine::interposers() { return parts_->interposers; }
PrinterService& Machine::printerService() { return parts_->printerService; }
PrinterStream& Machine::printerStream() { return parts_->printerStream; }

Terminal& Machine::terminal() { return parts_->terminal; }
Keyboard& Machine::keyboard() { return parts_->keyboard; }

TextScreen& Machine::textScreen() {
    Parts& p = *parts_;
    if (!p.screen) {
        // The screen is drawn on the controlling terminal whatever the
        // standard streams were redirected to.
        p.screenTerminal = openViewTerminal(p.screenTerminalOpened);
        if (p.screenTerminal >= 0) p.terminal.watchJobControl();
        uint8_t* cells = p.memory.lowMemory(AddressSpace::textScreenStart, AddressSpace::textScreenBytes);
        p.screen.reset(new TextScreen(cells, p.screenTerminal, p.settings.screen));
    }
    return *p.screen;
}

void Machine::showScreenIfResumed() {
    // Both are taken: one drawing serves a stop and a change of size.
    bool resumed = parts_->terminal.takeResumed();
    bool resized = parts_->terminal.takeResized();
    if (resumed || resized) textScreen().redraw();
}

void Machine::programEnds() {
    logXmsState(parts_->xmsControl, "after", "a");
    parts_->keyboard.dropUntakenKey();
    // A program that ends right after writing the screen memory leaves it
    // shown.
    if (parts_->screen) parts_->screen->follow();
}

}
