/*
 * Loads each table on first use and expands single texts for the tests. A failed load is kept in
 * the table's path, and tableText turns it into a test failure.
 */
#include "TableTexts.h"

#include <gtest/gtest.h>

namespace {

// When the table cannot be read, its path says "error: " and why.
cases::Table readTable(const char* path) {
    cases::Table table;
    std::string error;
    if (!cases::load(path, table, error)) table.path = "error: " + error;
    return table;
}

}  // namespace

const cases::Table& caseTable() {
    // A function-local static is initialised once, so later calls return the same table, even
    // after a failed load.
    static const cases::Table loaded = readTable(XMSKIT_CASE_TABLE);
    return loaded;
}

const cases::Table& controlTable() {
    static const cases::Table loaded = readTable(XMSKIT_CONTROL_TABLE);
    return loaded;
}

std::string tableText(const std::string& machine, const std::string& text,
                      const std::map<std::string, std::string>& lets) {
    const cases::Table& table = caseTable();
    if (table.path.compare(0, 6, "error:") == 0) {
        ADD_FAILURE() << table.path;
        return "";
    }
    std::string out, error;
    if (!cases::expandText(table, machine, text, out, error, lets)) {
        ADD_FAILURE() << text << ": " << error;
        return "";
    }
    return out;
}
