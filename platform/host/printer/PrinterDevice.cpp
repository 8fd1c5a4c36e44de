/*
 * Turns the lpt1=, lpt2= and prn= settings into a printer service with two ports and a separate
 * output stream. Values are first parsed into Settings; checkFiles then looks at the paths they
 * name, and make builds the device from the same Settings. From there printer interrupts go to the
 * service, while the stream is independent of the ports and shares no state with them.
 */
#include "printer/PrinterDevice.h"

#include <stdlib.h>

#include "SettingFiles.h"
#include "SettingValues.h"
#include "Settings.h"
#include "printer/PrinterPort.h"

namespace host {

namespace {

// Tests compare the printer service's calls with what the DOS machines
// record: XMSKIT_PRINTER_LOG names the file that gets them.
std::string printerLogPath() {
    const char* path = getenv("XMSKIT_PRINTER_LOG");
    // An unset variable becomes the empty path, which the service takes as no log.
    return path != nullptr ? path : "";
}

// The index is a template argument because the table's readers take no port number: readPort<0>
// fills lpt[0] for lpt1, readPort<1> fills lpt[1] for lpt2.
template <unsigned port>
bool readPort(const std::string& value, Settings& s, std::string& expected) {
    if (PrinterSetting::parse(value, s.lpt[port])) return true;
    expected = "none, status:HH[/HH...] or a path beginning with /";
    return false;
}

bool readPrn(const std::string& value, Settings& s, std::string& expected) {
    return readFileName(value, s.prn, expected);
}

// Both ports are one row of the README's table: their lines are the same.
const char portValues[] =
    "`/dev/lpN` a real Linux parallel port; `status:HH[/HH...]` a simulated printer that answers these status "
    "bytes in turn, one per service call, the last repeating; `none` no port";
const char portDefault[] = "`/dev/lp0` and `/dev/lp1` where they exist, else `none`";

const std::vector<SettingKey>& keys() {
    static const std::vector<SettingKey> declared = {
        {"lpt1", readPort<0>, portValues, portDefault},
        {"lpt2", readPort<1>, portValues, portDefault},
        {"prn", readPrn,
         "the file or device that the standard printer stream writes to (bytes untranslated, appended)",
         "`/dev/lp0`"},
    };
    return declared;
}

bool checkFiles(const Settings& settings, std::string& error) {
    static const char* const portKeys[] = {"lpt1", "lpt2"};
    std::string reason;
    for (unsigned i = 0; i < 2; ++i) {
        const PrinterSetting& port = settings.lpt[i];
        // Only real devices have a path to check; a simulated printer or an absent port passes.
        if (port.kind != PrinterSetting::Kind::Device) continue;
        if (!PrinterPort::checkDevice(port.path, reason)) {
            error = settingFileRefusal(portKeys[i], port.path, "is not a parallel port", reason);
            return false;
        }
    }
    // An empty prn passes unchecked here; the stream puts /dev/lp0 in its place and meets a
    // failure only at its first write.
    return settings.prn.empty() || checkAppendable("prn", settings.prn, error);
}

const uint8_t vectors[] = {interruptVector::printer};

std::unique_ptr<Device> make(Machine&, const Settings& settings) { return std::make_unique<PrinterDevice>(settings); }

}

const DeviceKind PrinterDevice::kind = {"printer", keys, vectors, sizeof vectors, checkFiles, make};

PrinterDevice::PrinterDevice(const Settings& settings)
    : service(settings.lpt[0], settings.lpt[1], printerLogPath()), stream(settings.prn) {}

bool PrinterDevice::interrupt(uint8_t, Registers& regs) {
    service.call(regs);
    // True even when the service left the registers alone, as it does for a port the machine does
    // not have.
    return true;
}

}
