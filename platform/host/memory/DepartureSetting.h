#ifndef XMSKIT_HOST_DEPARTURESETTING_H
#define XMSKIT_HOST_DEPARTURESETTING_H

#include "Device.h"

namespace host {

// depart=: the ways in which the XMS driver departs from XMS 3.0, for tests
// of a driver checker. The driver itself applies them; nothing is made.
extern const DeviceKind departureSetting;

}

#endif
