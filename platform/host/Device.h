#ifndef XMSKIT_HOST_DEVICE_H
#define XMSKIT_HOST_DEVICE_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "Registers.h"

namespace host {

class Machine;
struct Settings;

// The vectors of the interrupts that a device of the emulated PC can serve.
namespace interruptVector {
constexpr uint8_t printer = 0x17;    // BIOS printer service
constexpr uint8_t multiplex = 0x2F;  // DOS multiplex
}

// One key of XMSKIT_PC, as the device that reads it declares it.
struct SettingKey {
    std::string key;
    // Reads the value into its field of the settings. False for a value it
    // does not take, with expected set to the values it takes, in words for
    // the message that names the setting.
    bool (*read)(const std::string& value, Settings& settings, std::string& expected);
    // The key's row of the README's table of settings: its values, its default.
    std::string values;
    std::string byDefault;
};

// One device that the machine owns, made from the settings. The machine
// hands it only the interrupts that its kind declares.
class Device {
public:
    virtual ~Device() = default;
    // False when this device leaves the call to the next one that serves the
    // vector (a multiplex handler that the call is not for).
    virtual bool interrupt(uint8_t vector, Registers& regs);
    // At the program's end, in the order of the machine's devices.
    virtual void programEnds() {}
};

// What a device is: the settings it reads and the interrupts it serves, and
// how to make one. Constant data, so that the machine can be made from it
// before any global constructor has run.
struct DeviceKind {
    const char* name;
    // Built on first use: global constructors of a program may already read
    // the settings.
    const std::vector<SettingKey>& (*keys)();
    const uint8_t* vectors;
    size_t vectorCount;
    // The files and devices that its settings name, checked before the
    // program starts (SettingFiles.h): false with error one line naming the
    // setting and the reason. Null when its settings name none.
    bool (*checkFiles)(const Settings& settings, std::string& error);
    // The machine is handed over for the devices made before this one, which
    // it may use; null for a kind that only reads settings that another
    // device applies.
    std::unique_ptr<Device> (*make)(Machine& machine, const Settings& settings);
};

// The devices of the emulated PC, in the order in which the machine makes
// them and the settings list their keys (Devices.cpp). A new device is a
// folder of its own, whose FOLDERDevice.cpp defines its kind, and a row
// here; the rows of its keys go into the README's table of settings, which
// a test holds to the declarations.
extern const DeviceKind* const machineDevices[];
extern const size_t machineDeviceCount;

// The declaration of a key of XMSKIT_PC; null when no device reads it.
const SettingKey* findSettingKey(const std::string& key);

}

#endif
