#ifndef XMSKIT_HOST_SETTINGFILES_H
#define XMSKIT_HOST_SETTINGFILES_H

#include <string>

#include "Settings.h"

namespace host {

// The files and devices that settings name, checked before a program starts
// and opened so that no open ever waits: a FIFO without a reader, or a device
// that is not ready, is refused at once instead.

// Opens path for appending; the open does not wait, the writes to the
// descriptor do. A missing file is made when create is true. The descriptor,
// or -1 with errno set.
int openForAppending(const std::string& path, bool create);

// Whether a setting's file (prn=, screen=) may be made when it is missing:
// never under /dev, where only devices belong.
bool settingMayCreate(const std::string& path);

// Each of lpt1=, lpt2=, prn= and screen= that the settings give explicitly:
// a port path must be a parallel port, prn= and screen= must open for
// appending at once (a missing file counts when its folder can take it). On
// the first that fails, returns false with error one line naming the setting
// and the reason.
bool checkSettingFiles(const Settings& settings, std::string& error);

}

#endif
