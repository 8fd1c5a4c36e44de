#include "Files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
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

namespace {

// The real path of an existing file or folder, or "" when there is none.
std::string realPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return "";
    std::string result = real;
    free(real);
    return result;
}

// The file that an open with O_CREAT of path would reach: every component
// resolved (".", "..", repeated slashes, symbolic links, a dangling link at
// the end followed to its target). "" when it cannot be told, as when a
// folder on the way is missing or the links go round.
std::string reachedFile(std::string path) {
    for (int links = 0; links < 40; ++links) {
        std::string real = realPath(path);
        if (!real.empty()) return real;
        size_t slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        std::string realFolder = realPath(folder);
        if (realFolder.empty() || name.empty() || name == "." || name == "..") return "";
        if (realFolder != "/") realFolder += '/';
        char target[PATH_MAX];
        ssize_t length = readlink((realFolder + name).c_str(), target, sizeof target - 1);
        if (length < 0) return realFolder + name;
        target[length] = '\0';
        path = target[0] == '/' ? std::string(target) : realFolder + target;
    }
    return "";
}

}  // namespace

bool settingMayCreate(const std::string& path) {
    // Judged by the file reached, not by the text: "//dev/x", "/tmp/../dev/x"
    // and a link to /dev all name a file in /dev.
    std::string reached = reachedFile(path);
    return !reached.empty() && reached != "/dev" && reached.compare(0, 5, "/dev/") != 0;
}

}
