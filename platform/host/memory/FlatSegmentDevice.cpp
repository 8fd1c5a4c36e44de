/*
 * Declares the v86= setting and builds a device that holds one flat segment over the machine's
 * memory and XMS driver.
 */
#include "memory/FlatSegmentDevice.h"

#include "Machine.h"
#include "SettingValues.h"
#include "Settings.h"

namespace host {

namespace {

bool readV86(const std::string& value, Settings& s, std::string& expected) {
    static const SettingWord<bool> words[] = {{"on", true}, {"off", false}};
    // Set before the lookup, so a value that matches neither word comes back as false with its
    // text ready.
    expected = "on or off";
    return readWord(value, words, s.v86);
}

const std::vector<SettingKey>& keys() {
    static const std::vector<SettingKey> declared = {
        {"v86", readV86,
         "`on`: DOS runs in V86 mode under a memory manager, so a program cannot raise the segment limits (direct "
         "mode of `XMSHandle` keeps to the moves); `off`",
         "`off`"},
    };
    return declared;
}

// The segment keeps references to both, so the memory and the driver must exist before this device
// and outlive it.
std::unique_ptr<Device> make(Machine& machine, const Settings& settings) {
    return std::make_unique<FlatSegmentDevice>(settings, machine.memory(), machine.xms());
}

}

const DeviceKind FlatSegmentDevice::kind = {"flat segment", keys, nullptr, 0, nullptr, make};

FlatSegmentDevice::FlatSegmentDevice(const Settings& settings, AddressSpace& memory, XmsDriver& xms)
    : flat(settings.v86, memory, xms) {}

}
