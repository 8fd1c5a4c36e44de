/*
 * Supplies the default interrupt answer, false, which passes the call on.
 */
#include "Device.h"

namespace host {

bool Device::interrupt(uint8_t, Registers&) { return false; }

}
