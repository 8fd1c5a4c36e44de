#ifndef XMSKIT_TESTS_HOSTMACHINE_H
#define XMSKIT_TESTS_HOSTMACHINE_H

#include <vector>

#include "CaseTable.h"
#include "Seen.h"

// The host machines of the table of cases: the host programs over the
// emulated PC under a pseudo-terminal with standard output in a file
// (host-tty), or with piped streams (host-pipe).

// Whether a file can give the keys: no extended key, no Backspace, none
// typed ahead. host-pipe runs only such cases.
bool keysFromAFile(const std::vector<cases::Key>& keys);

// Runs the case on its host machine; what went wrong before anything could
// be compared is in trouble.
cases::Seen runOnHost(const cases::Case& c, std::vector<std::string>& trouble);

#endif
