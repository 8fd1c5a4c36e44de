#include "StandardStreams.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "Files.h"

namespace host {

void openMissingStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one: those below it are open.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

namespace {

// The error of the first failed write of standard output and of standard
// error; 0 while none failed, -1 for a write that took nothing.
int failed[3] = {0, 0, 0};

}

void noteFailedWrite(int fd, int error) {
    if (fd < 1 || fd > 2 || failed[fd] != 0) return;
    failed[fd] = error != 0 ? error : -1;
}

int statusAtEnd(int status) {
    static const char* const names[3] = {"", "Standard output", "Standard error"};
    bool lost = false;
    for (int fd = 1; fd <= 2; ++fd) {
        if (failed[fd] == 0) continue;
        lost = true;
        std::string line = std::string(names[fd]) + " could not be written: " +
                           (failed[fd] > 0 ? strerror(failed[fd]) : "nothing was taken") + "\n";
        writeAll(2, line.data(), line.size());
    }
    return lost && status == 0 ? 1 : status;
}

}
