#ifndef XMSKIT_HOST_STANDARDSTREAMS_H
#define XMSKIT_HOST_STANDARDSTREAMS_H

namespace host {

// Gives each of standard input, output and error that the process was started
// without (descriptor 0, 1 or 2 closed) /dev/null in its place. Until then the
// next file opened would get that descriptor, and the program's reports would
// go into it; so this comes before anything else opens a file.
void openMissingStandardStreams();

// A write to standard output (fd 1) or standard error (fd 2) failed with
// error (a full disk, a pipe whose reader has gone while SIGPIPE is ignored):
// the program goes on, but its text is lost. The first failure of each
// stream is kept.
void noteFailedWrite(int fd, int error);

// The exit status of a program that returned status: a run whose standard
// output or error lost text did not complete, so a status of 0 becomes 1,
// after one line on standard error for each stream that failed (which a
// failing standard error cannot show).
int statusAtEnd(int status);

}

#endif
