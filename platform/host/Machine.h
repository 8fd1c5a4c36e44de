#ifndef XMSKIT_HOST_MACHINE_H
#define XMSKIT_HOST_MACHINE_H

#include <stddef.h>

#include <functional>
#include <string>

#include "Device.h"
#include "FarPointer.h"
#include "Registers.h"
#include "Settings.h"

namespace host {

class AddressSpace;
class FlatSegment;
class Keyboard;
class PrinterService;
class PrinterStream;
class Terminal;
class TextScreen;
class XmsControlChain;
class XmsDriver;

// What tests put between a program and the machine (see TestHooks.h). A new
// machine starts with none.
struct Interposers {
    std::function<void(Registers&)> multiplex;  // empty: the machine answers
    std::function<void(Registers&)> farCall;    // empty: the machine answers
    FarPointer lastFarCallEntry;
    unsigned failNextAllocations = 0;
    size_t failAllocationsFrom = 0;             // 0: no size fails
};

// The emulated PC. It is made on first use (global constructors of a program
// may already reach it) from the XMSKIT_PC environment variable; a bad setting,
// or a file or device named by one that cannot serve (see SettingFiles.h),
// ends the process with a one-line message on standard error and status 125.
//
// It owns every device it has (machineDevices, Device.h), each made from the
// settings it needs: the memory with the A20 gate and the XMS driver, and the
// processor's flat segment (memory/), the keyboard over standard input's
// terminal (keyboard/), the text screen with its teletype and terminal view
// (screen/), the printer service with its two ports and the printer stream
// (printer/). The classes of a device's folder know nothing of the machine.
// A reset makes all of them anew. The platform interface (Console.h,
// Interrupts.h, FarMemory.h, FlatMemory.h, Heap.h) reaches them through the
// machine.
class Machine {
public:
    static constexpr int badSettingStatus = 125;

    // Ends the process for a setting that cannot serve: message, one line
    // without its line feed, on standard error and status 125. Only before
    // the program has done anything: nothing is cleaned up.
    [[noreturn]] static void exitForBadSettings(const std::string& message);

    static Machine& instance();

    // Tests: replace the machine with a new one made from these settings.
    static Machine& reset(const Settings& settings);

    const Settings& settings() const;
    AddressSpace& memory();
    XmsDriver& xms();
    // What a far call of the driver's control function goes through: the
    // tests' counts, refusals and faults (faults/XmsControlChain.h).
    XmsControlChain& xmsControl();
    FlatSegment& flatSegment();
    Terminal& terminal();
    Keyboard& keyboard();
    // Made on first use: it opens the terminal.
    TextScreen& textScreen();
    PrinterService& printerService();
    PrinterStream& printerStream();
    Interposers& interposers();

    // Interrupt vector: the devices that declare it, in their order, until
    // one has answered; false when none has (regs are then as they were).
    bool interrupt(uint8_t vector, Registers& regs);
    // The device of this kind (a class with a static kind).
    template <class D>
    D& device() {
        static const size_t index = indexOf(D::kind);
        return static_cast<D&>(*deviceAt(index));
    }

    // Draws the screen again when the process was stopped and has gone on,
    // or the terminal's size changed, since this was last asked.
    void showScreenIfResumed();
    // At the program's end: a key's second code that no read took is
    // dropped, and the terminal shows what the program last wrote.
    void programEnds();

    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    ~Machine();

private:
    explicit Machine(const Settings& settings);
    static size_t indexOf(const DeviceKind& kind);
    Device* deviceAt(size_t index);
    struct Parts;
    Parts* parts_;
};

}

#endif
