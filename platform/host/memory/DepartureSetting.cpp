/*
 * Declares `depart` as a setting kind made of a key table alone, its other fields null or zero.
 * Parsing goes to readDepartures, which fills the departures in Settings.
 */
#include "memory/DepartureSetting.h"

#include "Settings.h"

namespace host {

namespace {

std::string departValues() {
    std::string names;
    // The position picks the separator, so three names a, b and c come out as `a`, `b` and `c`.
    for (unsigned i = 0; i < Settings::departureCount; ++i) {
        const char* between = i == 0 ? "" : i + 1 == Settings::departureCount ? " and " : ", ";
        names += between + std::string("`") + Settings::departureNames[i] + "`";
    }
    return "for tests only: `NAME[/NAME...]` makes the driver depart from XMS 3.0 in these ways (" + names +
           "; each is described in `platform/host/Settings.h`), so that a driver checker can be seen to catch each";
}

bool readDepart(const std::string& value, Settings& s, std::string& expected) {
    return readDepartures(value, s.departures, expected);
}

const std::vector<SettingKey>& keys() {
    static const std::vector<SettingKey> declared = {
        {"depart", readDepart, departValues(), "none"},
    };
    return declared;
}

}

const DeviceKind departureSetting = {"departures", keys, nullptr, 0, nullptr, nullptr};

}
