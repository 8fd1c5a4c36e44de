#ifndef XMSKIT_HOST_PRINTERSERVICE_H
#define XMSKIT_HOST_PRINTERSERVICE_H

#include <string>

#include "PrinterPort.h"
#include "Registers.h"
#include "Settings.h"

namespace host {

// The BIOS printer service (interrupt 17h) of the emulated PC over its two
// ports, LPT1 and LPT2. The ports are made at the service's first use, so a
// program that never prints opens no printer device.
class PrinterService {
public:
    // lpt1, lpt2: the ports as the settings give them. logPath: a file that
    // gets one line "AH AL DX answer" in hexadecimal for each call, the
    // answer being AH on return (tests compare it with what the DOS machines
    // record); "" for no log.
    PrinterService(const PrinterSetting& lpt1, const PrinterSetting& lpt2, std::string logPath);
    ~PrinterService();

    PrinterService(const PrinterService&) = delete;
    PrinterService& operator=(const PrinterService&) = delete;

    // AH command, AL character, DX port. A port the machine does not have,
    // or a command the service does not know, leaves every register as it
    // was, as the PC BIOS does; else AH is the status.
    void call(Registers& regs);

    // LPT1 is index 0; beyond LPT2 there is no port (null).
    PrinterPort* port(unsigned index);

private:
    void log(uint8_t ah, uint8_t al, uint16_t dx, uint8_t answer);

    PrinterSetting settings_[2];
    bool made_ = false;
    PrinterPort ports_[2];
    std::string logPath_;
    int logFd_ = -2;  // -2: not opened yet
};

}

#endif
