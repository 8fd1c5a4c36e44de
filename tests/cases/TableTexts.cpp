/*
 * Loads the case table into one shared static on first use and expands texts against it, reporting
 * failures through gtest.
 */
#include "TableTexts.h"

#include <gtest/gtest.h>

const cases::Table& caseTable() {
    static cases::Table loaded;
    static bool done = false;
    if (!done) {
        // Set before the load, so a failed one is not tried again.
        done = true;
        std::string error;
        if (!cases::load(XMSKIT_CASE_TABLE, loaded, error)) loaded.path = "error: " + error;
    }
    return loaded;
}

std::string tableText(const std::string& machine, const std::string& text,
                      const std::map<std::string, std::string>& lets) {
    const cases::Table& table = caseTable();
    // A failed load thus fails every test that asks for a text.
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
