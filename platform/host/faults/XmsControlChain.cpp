/*
 * Takes an XMS call through counting, refusal and the chosen faults to the driver. call does the
 * first two and starts callFrom at index 0; each fault gets a DriverCall for the next index and
 * decides whether and how often to go on. Calls made through DriverCall never return to call, so
 * they are neither counted nor refused.
 */
#include "XmsControlChain.h"

#include <stdio.h>
#include <stdlib.h>

#include "memory/EmulatedXmsDriver.h"

namespace host {

namespace {

Registers loaded(uint8_t function, uint32_t edx, uint32_t ebx) {
    Registers regs;
    regs.setAh(function);
    regs.setEdx(edx);
    regs.setEbx(ebx);
    return regs;
}

}

XmsControlChain::XmsControlChain(const std::vector<std::string>& faultNames, XmsDriver& driver) : driver_(driver) {
    for (const std::string& name : faultNames) {
        const XmsFault* fault = xmsFaultNamed(name);
        if (fault == nullptr) {
            fprintf(stderr, "emulated PC: no XMS driver fault is called \"%s\"\n", name.c_str());
            abort();
        }
        faults_.push_back(Chosen{fault, FaultState()});
    }
}

void XmsControlChain::call(Registers& regs) {
    uint8_t function = regs.ah();
    // The 8-bit function number cannot leave the 256 counters.
    ++calls_[function];
    auto refusal = refusals_.find(function);
    if (refusal != refusals_.end()) {
        regs.ax = 0x0000;
        regs.setBl(refusal->second.error);
        // A remaining of 0 means every call, so it is tested before the decrement, which would
        // wrap. With times 2 the first call leaves 1 and the second erases the entry; left at 0,
        // it would refuse forever.
        if (refusal->second.remaining != 0 && --refusal->second.remaining == 0) refusals_.erase(refusal);
        return;
    }
    callFrom(0, regs);
}

void XmsControlChain::callFrom(size_t index, Registers& regs) {
    if (index == faults_.size()) return driver_.control(regs);
    Chosen& chosen = faults_[index];
    chosen.fault->wrap(regs, DriverCall(*this, index + 1), chosen.state);
}

void XmsControlChain::refuse(uint8_t function, uint8_t error, unsigned times) {
    // A second request for the same function replaces the first, its remaining count included.
    refusals_[function] = Refusal{error, times};
}

unsigned long XmsControlChain::totalCalls() const {
    unsigned long total = 0;
    for (unsigned long count : calls_) total += count;
    return total;
}

void XmsControlChain::resetCallCounts() {
    for (unsigned long& count : calls_) count = 0;
}

void DriverCall::operator()(Registers& regs) const { chain_.callFrom(next_, regs); }

Registers DriverCall::call(uint8_t function, uint32_t edx, uint32_t ebx) const {
    Registers regs = loaded(function, edx, ebx);
    (*this)(regs);
    return regs;
}

Registers DriverCall::ask(uint8_t function, uint32_t edx, uint32_t ebx) const {
    Registers regs = loaded(function, edx, ebx);
    chain_.driver().control(regs);
    return regs;
}

XmsDriver& DriverCall::driver() const { return chain_.driver(); }

}
