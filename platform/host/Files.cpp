#include "Files.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace host {

bool writeAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = 0;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

int openForAppending(const std::string& path, bool create) {
    int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (create) flags |= O_CREAT;
    int fd = open(path.c_str(), flags, 0666);
    // Only the open must not wait. A write that did not wait either would
    // lose bytes whenever a FIFO's reader or a printer is slow to take them.
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool settingMayCreate(const std::string& path) { return path.compare(0, 5, "/dev/") != 0; }

}
