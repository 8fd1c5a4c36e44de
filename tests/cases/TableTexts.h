#ifndef XMSKIT_TESTS_TABLETEXTS_H
#define XMSKIT_TESTS_TABLETEXTS_H

#include <map>
#include <string>

#include "CaseTable.h"

// The table of program cases (tests/cases/programs.cases), read once for all
// program tests. When it cannot be read, its path says "error: " and why.
const cases::Table& caseTable();

// The negative controls (tests/cases/controls.cases), read once in the same way.
const cases::Table& controlTable();

// A text of the table as the host machine (host-tty or host-pipe) sees it,
// e.g. tableText("host-pipe", "{portscan-usage}"); lets give names of the
// test's own, as a case's lets do. A text that cannot be expanded fails the
// test and gives "".
std::string tableText(const std::string& machine, const std::string& text,
                      const std::map<std::string, std::string>& lets = {});

#endif
