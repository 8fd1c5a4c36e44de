#ifndef XMSKIT_HOST_FILES_H
#define XMSKIT_HOST_FILES_H

#include <stddef.h>

#include <string>

// How the emulated PC writes the files and devices that it writes: the
// terminal, the screen= snapshots, the printer stream and its logs.
namespace host {

// Writes all count bytes to fd, going on after a write that a signal
// interrupted or that took only part of them. False when a write fails
// (errno says why) or takes nothing at all (errno 0).
bool writeAll(int fd, const char* bytes, size_t count);

// Opens path for appending; the open does not wait, the writes to the
// descriptor do. A missing file is made when create is true. The descriptor,
// or -1 with errno set.
int openForAppending(const std::string& path, bool create);

// Whether a setting's file (prn=, screen=) may be made when it is missing:
// never under /dev, where only devices belong, however the path spells it
// (the path is resolved first, symbolic links included), nor where the file
// it reaches cannot be told.
bool settingMayCreate(const std::string& path);

}

#endif
