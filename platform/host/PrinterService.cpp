#include "Interrupts.h"
#include "PrinterPort.h"

namespace platform {

// Interrupt 17h. A port the machine does not have, or a command the service
// does not know, leaves every register as it was, as the PC BIOS does.
void printerInterrupt(Registers& regs) {
    host::PrinterPort* port = host::printerPort(regs.dx);
    if (port == nullptr) return;
    uint8_t status = 0;
    if (port->call(regs.ah(), regs.al(), status)) regs.setAh(status);
}

}
