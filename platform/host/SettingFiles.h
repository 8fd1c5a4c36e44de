#ifndef XMSKIT_HOST_SETTINGFILES_H
#define XMSKIT_HOST_SETTINGFILES_H

#include <string>

#include "Files.h"
#include "Settings.h"

namespace host {

// The files and devices that settings name, checked before a program starts
// and opened so that no open ever waits: a FIFO without a reader, or a device
// that is not ready, is refused at once instead.

// Each of lpt1=, lpt2=, prn= and screen= that the settings give explicitly,
// as each device checks its own (DeviceKind::checkFiles, in the order of the
// machine's devices): a port path must be a parallel port, prn= and screen=
// must open for appending at once (a missing file counts when its folder can
// take it). On the first that fails, returns false with error one line naming
// the setting and the reason.
bool checkSettingFiles(const Settings& settings, std::string& error);

// For a device's check: path, the value of key, opens for appending at once;
// false with error naming the setting and the reason.
bool checkAppendable(const char* key, const std::string& path, std::string& error);

// The message for a setting's path that cannot serve:
// XMSKIT_PC: KEY: "PATH" WHAT (REASON)
std::string settingFileRefusal(const char* key, const std::string& path, const std::string& what,
                               const std::string& reason);

}

#endif
