/*
 * Repeats write on the unwritten remainder until none is left.
 */
#include "WriteAll.h"

#include <errno.h>
#include <unistd.h>

namespace host {

bool writeAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        // A zero return leaves errno stale, so it is cleared.
        if (n == 0) errno = 0;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

}
