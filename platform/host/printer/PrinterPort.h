#ifndef XMSKIT_HOST_PRINTERPORT_H
#define XMSKIT_HOST_PRINTERPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "Settings.h"

namespace host {

// The BIOS status byte for a parallel port's status register: ERROR and ACK
// are active low in the register and the BIOS turns them round.
uint8_t biosStatusFromRegister(int statusRegister);

// The status register of an open Linux parallel port device (the lp driver's
// status ioctl), or -1 when it cannot be read.
int lpStatusRegister(int fd);

// One printer port of the emulated PC, as a lpt1=/lpt2= setting names it:
//   none               the machine has no such port: the service leaves AH
//                      as it was;
//   simulated          a printer that answers its status bytes in turn, one
//                      per service call, the last repeating; what it is
//                      asked to print is kept in printed();
//   device             a real parallel port through the Linux lp driver.
class PrinterPort {
public:
    enum class Kind { None, Simulated, Device };
    using RegisterReader = int (*)(int fd);

    PrinterPort() = default;
    ~PrinterPort();
    PrinterPort(PrinterPort&& other) noexcept;
    PrinterPort& operator=(PrinterPort&& other) noexcept;
    PrinterPort(const PrinterPort&) = delete;
    PrinterPort& operator=(const PrinterPort&) = delete;

    // Whether a path names a parallel port: a character device whose lp
    // status can be read. Anything else (a file, a directory, a FIFO, a block
    // device, /dev/null) is refused before it is opened at all, and nothing
    // is ever opened for writing here; error then says what it is.
    static bool checkDevice(const std::string& path, std::string& error);

    // The port a setting names. A path that checkDevice refuses, or a device
    // that cannot be opened, is a port the machine does not have; so is the
    // default, which the machine turns into defaultSetting first.
    static PrinterPort fromSetting(const PrinterSetting& setting);

    // What LPTn (index 0 or 1) is when the settings do not say:
    // /dev/lp<index> where it exists, else none.
    static PrinterSetting defaultSetting(unsigned index);

    static PrinterPort simulated(const std::vector<uint8_t>& statuses);

    // A device port over an open file descriptor, which the port then owns;
    // the reader gives its status register (tests pass a fake one).
    static PrinterPort device(int fd, RegisterReader reader = lpStatusRegister);

    Kind kind() const { return kind_; }

    // The BIOS printer service on this port: AH = 00h print AL, 01h
    // initialise, 02h read status. Returns false when the port does not
    // answer (no port, or a command the service does not know), AH then
    // staying as it was; else true with the status byte.
    bool call(uint8_t command, uint8_t character, uint8_t& status);

    // A simulated printer's bytes, in the order it was asked to print them.
    const std::string& printed() const { return printed_; }

private:
    uint8_t nextSimulatedStatus();
    uint8_t deviceStatus();

    Kind kind_ = Kind::None;
    std::vector<uint8_t> statuses_;
    size_t nextStatus_ = 0;
    std::string printed_;
    int fd_ = -1;
    RegisterReader reader_ = nullptr;
};

}

#endif
