#ifndef XMSKIT_HOST_XMSCONTROLCHAIN_H
#define XMSKIT_HOST_XMSCONTROLCHAIN_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "Registers.h"
#include "XmsFault.h"

namespace host {

class XmsDriver;

// What stands between a far call of the XMS control function and the
// emulated driver, for tests: the call is counted, then refused when a test
// asked for that, else passed through the chosen faults (XmsFault.h) to the
// driver. The driver is left to conform; the levers of TestHooks.h act here.
class XmsControlChain {
public:
    // faultNames: names of xmsFaults(); one that is not ends the process
    // (Settings::parse lets none through).
    XmsControlChain(const std::vector<std::string>& faultNames, XmsDriver& driver);
    XmsControlChain(const XmsControlChain&) = delete;
    XmsControlChain& operator=(const XmsControlChain&) = delete;

    XmsDriver& driver() { return driver_; }

    // A program's call, as its far call reaches the driver.
    void call(Registers& regs);
    // The machine's own calls (the state it logs, the hole it leaves): the
    // driver as programs find it, faults and all, but neither counted nor
    // refused, since no program made them. Registers as DriverCall::call
    // loads them.
    Registers callUncounted(uint8_t function, uint32_t edx = 0) { return DriverCall(*this, 0).call(function, edx); }

    // The function is refused with the error code (AX = 0, BL the code, the
    // other registers as loaded): on every call (times 0) or the next `times`.
    void refuse(uint8_t function, uint8_t error, unsigned times = 0);
    void clearRefusals() { refusals_.clear(); }
    // Calls made by programs, by function, refused ones included; a fault's
    // own calls of the driver are not among them.
    unsigned long calls(uint8_t function) const { return calls_[function]; }
    unsigned long totalCalls() const;
    void resetCallCounts();

private:
    friend class DriverCall;
    // From the fault at `index` down; past the last fault, the driver.
    void callFrom(size_t index, Registers& regs);

    struct Refusal {
        uint8_t error;
        unsigned remaining;  // 0: every call
    };
    struct Chosen {
        const XmsFault* fault;
        FaultState state;
    };

    XmsDriver& driver_;
    std::vector<Chosen> faults_;
    std::map<uint8_t, Refusal> refusals_;
    unsigned long calls_[256] = {};
};

}

#endif
