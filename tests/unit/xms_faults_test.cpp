#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "faults/XmsFault.h"

// The table of faults and the docs that list it. Each fault's own effect is
// seen by xmscheck (tests/programs/xmscheck_test.cpp), the order of counts,
// refusals and faults in tests/unit/xms_driver_test.cpp.

namespace {

std::string repositoryFile(const char* name) {
    std::filesystem::path root = std::filesystem::path(XMSKIT_READER_FIXTURE).parent_path().parent_path().parent_path();
    bool exists = false;
    std::string text = testfiles::readFile((root / name).string(), &exists);
    EXPECT_TRUE(exists) << name;
    return text;
}

// The names in backquotes after the first cell of a table's row.
std::vector<std::string> quotedNames(const std::string& row) {
    std::vector<std::string> names;
    size_t at = row.find('`', row.find(" | "));
    while (at != std::string::npos) {
        size_t end = row.find('`', at + 1);
        names.push_back(row.substr(at + 1, end - at - 1));
        at = row.find('`', end + 1);
    }
    return names;
}

std::vector<std::string> faultNames() {
    std::vector<std::string> names;
    for (const host::XmsFault& fault : host::xmsFaults()) names.push_back(fault.name);
    return names;
}

// The README's table of settings names every fault, in the table's order.
TEST(XmsFaultTable, TheReadmeNamesEveryFault) {
    std::vector<std::string> rows;
    for (const std::string& line : testfiles::lines(repositoryFile("README.md"))) {
        if (line.compare(0, 11, "| `fault` |") == 0) rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), 1u);
    std::vector<std::string> names = quotedNames(rows[0]);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "NAME[/NAME...]");
    names.erase(names.begin());
    EXPECT_EQ(names, faultNames()) << rows[0];
}

// The manual's list of faults gives each fault's own line, in the table's
// order, and nothing else.
TEST(XmsFaultTable, TheManualListsEachFaultWithItsLine) {
    std::string manual = repositoryFile("docs/library.md");
    size_t list = manual.find("The faults of `fault=`:\n\n");
    ASSERT_NE(list, std::string::npos);
    std::vector<std::string> items;
    for (const std::string& line : testfiles::lines(manual.substr(manual.find("\n\n", list) + 2))) {
        if (line.empty()) break;
        items.push_back(line);
    }
    std::vector<std::string> expected;
    for (const host::XmsFault& fault : host::xmsFaults()) {
        EXPECT_EQ(std::string(fault.doc).find('\n'), std::string::npos) << fault.name;
        expected.push_back(std::string("- `") + fault.name + "`: " + fault.doc);
    }
    EXPECT_EQ(items, expected);
}

}
