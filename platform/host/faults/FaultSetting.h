#ifndef XMSKIT_HOST_FAULTSETTING_H
#define XMSKIT_HOST_FAULTSETTING_H

#include "Device.h"

namespace host {

// fault=: the ways in which the XMS driver is wrong on purpose, for tests of
// a driver checker. The machine's XMS control chain applies them
// (XmsControlChain.h); nothing is made.
extern const DeviceKind faultSetting;

}

#endif
