/*
 * Lets tests steer and inspect the emulated PC. Apart from resetMachine, which replaces the
 * machine, the functions look it up through Machine::instance() at each call and act on its XMS
 * control chain, interposers, memory or terminal, so they keep no reference that a reset could
 * leave behind. setStandardInput also changes the process itself, by replacing descriptor 0.
 */
#include "TestHooks.h"

#include <stdio.h>
#include <unistd.h>

#include <utility>

#include "memory/AddressSpace.h"
#include "Machine.h"
#include "keyboard/Terminal.h"
#include "faults/XmsControlChain.h"

namespace host {

void resetMachine(const Settings& settings) { Machine::reset(settings); }

void refuseXmsFunction(uint8_t function, uint8_t error, unsigned times) {
    Machine::instance().xmsControl().refuse(function, error, times);
}

void clearXmsRefusals() { Machine::instance().xmsControl().clearRefusals(); }

unsigned long xmsCalls(uint8_t function) { return Machine::instance().xmsControl().calls(function); }

unsigned long xmsCallsTotal() { return Machine::instance().xmsControl().totalCalls(); }

void resetXmsCallCounts() { Machine::instance().xmsControl().resetCallCounts(); }

void setMultiplexHandler(std::function<void(Registers&)> handler) {
    Machine::instance().interposers().multiplex = std::move(handler);
}

void setFarCallHandler(std::function<void(Registers&)> handler) {
    Machine::instance().interposers().farCall = std::move(handler);
}

// Enters the control chain directly, not through the farCall handler, so such a handler can use it
// without calling itself.
void callXmsDriver(Registers& regs) { Machine::instance().xmsControl().call(regs); }

FarPointer lastFarCallEntry() { return Machine::instance().interposers().lastFarCallEntry; }

void failNextHeapAllocations(unsigned n) { Machine::instance().interposers().failNextAllocations = n; }

void failHeapAllocationsOfAtLeast(size_t bytes) { Machine::instance().interposers().failAllocationsFrom = bytes; }

bool setStandardInput(const std::string& bytes) {
    FILE* file = tmpfile();
    if (file == nullptr) return false;
    // The flush must precede the seek, and the offset must return to 0, because descriptor 0 will
    // share it and would otherwise start reading at the end.
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && fflush(file) == 0 &&
                   lseek(fileno(file), 0, SEEK_SET) == 0;
    // A terminal given up keeps its own mode.
    if (written) Machine::instance().terminal().useLineMode();
    if (written) written = dup2(fileno(file), 0) == 0;
    // Closes the stream's own descriptor; the duplicate at 0 keeps the file open.
    fclose(file);
    if (written) Machine::instance().terminal().forgetStandardInput();
    return written;
}

bool readLinear(uint32_t linear, void* out, uint32_t count) {
    return Machine::instance().memory().copyOut(linear, out, count);
}

bool writeLinear(uint32_t linear, const void* in, uint32_t count) {
    return Machine::instance().memory().copyIn(linear, in, count);
}

}
