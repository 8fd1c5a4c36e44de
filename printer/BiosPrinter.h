#ifndef XMSKIT_PRINTER_BIOSPRINTER_H
#define XMSKIT_PRINTER_BIOSPRINTER_H

#include <stdint.h>

#include "Interrupts.h"
#include "Registers.h"

// The BIOS printer service (interrupt 17h) as the printer programs call it.
namespace biosPrinter {

constexpr uint8_t printCharacter = 0x00;
constexpr uint8_t readStatus = 0x02;

// A command for a port (0 is LPT1); the answer is the status byte in AH.
inline unsigned call(uint8_t command, uint8_t character, int16_t port) {
    Registers regs;
    regs.setAh(command);
    regs.setAl(character);
    regs.dx = static_cast<uint16_t>(port);
    platform::printerInterrupt(regs);
    return regs.ah();
}

}

#endif
