#ifndef XMSKIT_HOST_FLATSEGMENTDEVICE_H
#define XMSKIT_HOST_FLATSEGMENTDEVICE_H

#include "Device.h"
#include "memory/FlatSegment.h"

namespace host {

// The processor's flat segment over the memory device's memory and driver.
class FlatSegmentDevice : public Device {
public:
    static const DeviceKind kind;

    FlatSegmentDevice(const Settings& settings, AddressSpace& memory, XmsDriver& xms);

    FlatSegment flat;
};

}

#endif
