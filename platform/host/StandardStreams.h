#ifndef XMSKIT_HOST_STANDARDSTREAMS_H
#define XMSKIT_HOST_STANDARDSTREAMS_H

namespace host {

// Gives each of standard input, output and error that the process was started
// without (descriptor 0, 1 or 2 closed) /dev/null in its place. Until then the
// next file opened would get that descriptor, and the program's reports would
// go into it; so this comes before anything else opens a file.
void openMissingStandardStreams();

}

#endif
