#ifndef XMSKIT_HOST_WRITEALL_H
#define XMSKIT_HOST_WRITEALL_H

#include <stddef.h>

namespace host {

// Writes all count bytes to fd, going on after a write that a signal
// interrupted or that took only part of them. False when a write fails
// (errno says why) or takes nothing at all (errno 0).
bool writeAll(int fd, const char* bytes, size_t count);

}

#endif
