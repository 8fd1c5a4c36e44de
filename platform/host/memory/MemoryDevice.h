#ifndef XMSKIT_HOST_MEMORYDEVICE_H
#define XMSKIT_HOST_MEMORYDEVICE_H

#include "Device.h"
#include "faults/XmsControlChain.h"
#include "memory/AddressSpace.h"
#include "memory/EmulatedXmsDriver.h"

namespace host {

// The memory with the A20 gate and the XMS driver that manages what lies
// above it; the driver answers on the multiplex interrupt, its control
// function through the chain of the tests' counts, refusals and faults. Made first: the
// other devices may use the memory.
class MemoryDevice : public Device {
public:
    static const DeviceKind kind;

    // Ends the process for settings that the host cannot give the driver.
    explicit MemoryDevice(const Settings& settings);

    bool interrupt(uint8_t vector, Registers& regs) override;
    void programEnds() override;

    AddressSpace memory;
    XmsDriver xms;
    XmsControlChain xmsControl;
};

}

#endif
