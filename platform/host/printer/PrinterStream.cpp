#include "PrinterStream.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "Settings.h"
#include "Files.h"

namespace host {

PrinterStream::PrinterStream(std::string path) : path_(path.empty() ? "/dev/lp0" : std::move(path)) {}

PrinterStream::~PrinterStream() {
    if (fd_ >= 0) close(fd_);
}

// The path comes from the settings: its control bytes must not reach the
// terminal, nor break the fault's one line. A FIFO that passed the check
// at the start has lost its reader when it cannot be opened now (ENXIO) or
// written (EPIPE): the system's own words for that name no device.
void PrinterStream::failed(int error) {
    struct stat st;
    bool fifo = stat(path_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    std::string reason = fifo && (error == ENXIO || error == EPIPE) ? "the FIFO's reader went away" : strerror(error);
    fault_ = escapedForMessage(path_) + ": " + reason;
}

long PrinterStream::write(const char* bytes, size_t count) {
    if (!opened_) {
        opened_ = true;
        fd_ = openForAppending(path_, settingMayCreate(path_));
        if (fd_ < 0) failed(errno);
    }
    if (fd_ < 0) return -1;
    if (!writeAll(fd_, bytes, count)) {
        if (errno != 0) {
            failed(errno);
        } else {
            fault_ = escapedForMessage(path_) + ": nothing was written";
        }
        return -1;
    }
    return static_cast<long>(count);
}

}
