/*
 * Declares the fault= setting: its reader leaves the parsing to parseXmsFaultNames, which fills
 * Settings::faults, and its help text is built from the fault table, so a fault added there is
 * listed here too.
 */
#include "faults/FaultSetting.h"

#include "Settings.h"
#include "faults/XmsFault.h"

namespace host {

namespace {

std::string faultValues() {
    const std::vector<XmsFault>& faults = xmsFaults();
    std::string names;
    for (size_t i = 0; i < faults.size(); ++i) {
        // The first name is tested first, so a lone one gets no "and"; three give `A`, `B` and
        // `C`.
        const char* between = i == 0 ? "" : i + 1 == faults.size() ? " and " : ", ";
        names += between + std::string("`") + faults[i].name + "`";
    }
    return "for tests only: `NAME[/NAME...]` makes the driver wrong on purpose in these ways (" + names +
           "; what each does is listed in [docs/library.md](docs/library.md#levers)), so that a driver checker "
           "can be seen to catch each";
}

bool readFaults(const std::string& value, Settings& s, std::string& expected) {
    return parseXmsFaultNames(value, s.faults, expected);
}

const std::vector<SettingKey>& keys() {
    static const std::vector<SettingKey> declared = {
        {"fault", readFaults, faultValues(), "none"},
    };
    return declared;
}

}

const DeviceKind faultSetting = {"faults", keys, nullptr, 0, nullptr, nullptr};

}
