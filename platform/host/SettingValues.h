#ifndef XMSKIT_HOST_SETTINGVALUES_H
#define XMSKIT_HOST_SETTINGVALUES_H

#include <stdint.h>

#include <string>

namespace host {

// A decimal number without sign, at most max, read by its value: leading
// zeros, however many, change nothing. False for anything else.
bool readNumber(const std::string& text, uint32_t max, uint32_t& value);

}

#endif
