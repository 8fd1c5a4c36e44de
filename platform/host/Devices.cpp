#include "Device.h"
#include "faults/FaultSetting.h"
#include "keyboard/KeyboardDevice.h"
#include "memory/FlatSegmentDevice.h"
#include "memory/MemoryDevice.h"
#include "printer/PrinterDevice.h"
#include "screen/ScreenDevice.h"

namespace host {

// A device is made after those it uses (the screen after the memory and the
// keyboard's terminal, the flat segment after the memory) and destroyed
// before them; its keys come in this order in the settings' messages.
const DeviceKind* const machineDevices[] = {
    &MemoryDevice::kind,
    &KeyboardDevice::kind,
    &PrinterDevice::kind,
    &ScreenDevice::kind,
    &FlatSegmentDevice::kind,
    &faultSetting,
};
const size_t machineDeviceCount = sizeof machineDevices / sizeof machineDevices[0];

const SettingKey* findSettingKey(const std::string& key) {
    for (size_t d = 0; d < machineDeviceCount; ++d) {
        for (const SettingKey& k : machineDevices[d]->keys()) {
            if (k.key == key) return &k;
        }
    }
    return nullptr;
}

}
