#include <stdio.h>
#include <stdlib.h>

#include "Interrupts.h"
#include "PrinterPort.h"
#include "SettingFiles.h"
#include "WriteAll.h"

namespace platform {

namespace {

// Tests compare the service's calls with what the DOS machines record: with
// XMSKIT_PRINTER_LOG naming a file, each call appends "AH AL DX answer" to
// it, in hexadecimal, the answer being AH on return.
void logCall(uint8_t ah, uint8_t al, uint16_t dx, uint8_t answer) {
    static int fd = -2;
    if (fd == -2) {
        const char* path = getenv("XMSKIT_PRINTER_LOG");
        fd = path != nullptr && *path != '\0' ? host::openForAppending(path, true) : -1;
    }
    if (fd < 0) return;
    char line[24];
    int n = snprintf(line, sizeof line, "%02X %02X %04X %02X\n", ah, al, dx, answer);
    host::writeAll(fd, line, static_cast<size_t>(n));
}

}  // namespace

// Interrupt 17h. A port the machine does not have, or a command the service
// does not know, leaves every register as it was, as the PC BIOS does.
void printerInterrupt(Registers& regs) {
    const uint8_t ah = regs.ah(), al = regs.al();
    const uint16_t dx = regs.dx;
    host::PrinterPort* port = host::printerPort(regs.dx);
    uint8_t status = 0;
    if (port != nullptr && port->call(regs.ah(), regs.al(), status)) regs.setAh(status);
    logCall(ah, al, dx, regs.ah());
}

}
