#ifndef XMSKIT_HOST_PRINTERDEVICE_H
#define XMSKIT_HOST_PRINTERDEVICE_H

#include "Device.h"
#include "printer/PrinterService.h"
#include "printer/PrinterStream.h"

namespace host {

// The BIOS printer service with its two ports, and the standard printer
// stream.
class PrinterDevice : public Device {
public:
    static const DeviceKind kind;

    explicit PrinterDevice(const Settings& settings);

    bool interrupt(uint8_t vector, Registers& regs) override;

    PrinterService service;
    PrinterStream stream;
};

}

#endif
