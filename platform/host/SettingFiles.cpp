#include "SettingFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Device.h"

namespace host {

namespace {

bool isFifo(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the program will be able to append to path, as openForAppending
// would; opens nothing for reading or writing that the program would not.
bool appendable(const std::string& path, bool create, std::string& reason) {
    int fd = openForAppending(path, false);
    if (fd >= 0) {
        // Closing a FIFO would end its reader's input before the program has
        // written anything: this one is kept open until the program ends.
        if (!isFifo(fd)) close(fd);
        return true;
    }
    int error = errno;
    if (error == ENXIO) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
            reason = "a FIFO without a reader";
            return false;
        }
    }
    if (error == ENOENT && create) {
        if (access(folderOf(path).c_str(), W_OK | X_OK) == 0) return true;
        error = errno;
    }
    reason = strerror(error);
    return false;
}

}  // namespace

std::string settingFileRefusal(const char* key, const std::string& path, const std::string& what,
                               const std::string& reason) {
    return std::string("XMSKIT_PC: ") + key + ": " + quotedForMessage(path) + " " + what + " (" + reason + ")";
}

bool checkAppendable(const char* key, const std::string& path, std::string& error) {
    std::string reason;
    if (appendable(path, settingMayCreate(path), reason)) return true;
    error = settingFileRefusal(key, path, "cannot be opened for appending", reason);
    return false;
}

bool checkSettingFiles(const Settings& settings, std::string& error) {
    for (size_t d = 0; d < machineDeviceCount; ++d) {
        const DeviceKind& kind = *machineDevices[d];
        if (kind.checkFiles != nullptr && !kind.checkFiles(settings, error)) return false;
    }
    return true;
}

}
