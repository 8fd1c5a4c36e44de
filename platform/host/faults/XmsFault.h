#ifndef XMSKIT_HOST_XMSFAULT_H
#define XMSKIT_HOST_XMSFAULT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "Registers.h"

// Named faults of the emulated XMS driver, chosen with fault=NAME[/NAME...].
//
// They exist for the tests of programs that check a driver (xmscheck): such a
// program is only seen to work when it is seen to catch a driver that is
// wrong, and each fault is one way of being wrong. The driver itself
// (memory/EmulatedXmsDriver.h) only conforms; a fault wraps its control
// function from outside, as a resident program hooked in front of it would,
// changing registers on the way in and out and calling the driver as often
// as it needs. Never for a program's own use.
namespace host {

class XmsControlChain;
class XmsDriver;

// What one fault remembers between calls; each chosen fault has its own.
struct FaultState {
    bool on = false;
    unsigned count = 0;
};

// The rest of the chain below a fault: the faults after it, then the driver.
class DriverCall {
public:
    DriverCall(XmsControlChain& chain, size_t next) : chain_(chain), next_(next) {}

    void operator()(Registers& regs) const;
    // A call of the fault's own, on registers of its own: AH the function,
    // EDX and EBX loaded, every other register 0.
    Registers call(uint8_t function, uint32_t edx = 0, uint32_t ebx = 0) const;
    // The same straight to the driver, past the faults below: for what a
    // fault needs to know (a block's size, its locks), not for what it does.
    Registers ask(uint8_t function, uint32_t edx = 0, uint32_t ebx = 0) const;
    // For the read-only test accessors (the A20 counts, a block's bytes).
    XmsDriver& driver() const;

private:
    XmsControlChain& chain_;
    size_t next_;
};

struct XmsFault {
    const char* name;
    const char* doc;  // one line: what the driver then does wrong
    void (*wrap)(Registers& regs, const DriverCall& next, FaultState& state);
};

// Every fault, in the order that they wrap the driver (the first outermost).
const std::vector<XmsFault>& xmsFaults();
// The fault of that name, or null.
const XmsFault* xmsFaultNamed(const std::string& name);

// Reads a value of fault=: NAME[/NAME...], each a fault's name. The names
// come out once each, in the table's order. False, with `expected` the
// words of what the setting takes (the names listed), for anything else.
bool parseXmsFaultNames(const std::string& value, std::vector<std::string>& out, std::string& expected);

}

#endif
