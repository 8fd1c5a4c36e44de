/*
 * Checks what the machine's devices declare: their setting keys against the README table and the
 * texts of refused settings, and their interrupts against what the machine answers. The
 * declarations are gathered in machineDevices order, folded into table rows, and compared by
 * position with the rows cut out of README.md. Moving a key or a device can therefore fail the
 * README test even when no text has changed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Device.h"
#include "Machine.h"
#include "Settings.h"
#include "TestFiles.h"
#include "TestHooks.h"

namespace {

using host::DeviceKind;
using host::machineDeviceCount;
using host::machineDevices;
using host::SettingKey;
using host::Settings;

// The pointers are used after this loop has ended, so keys() must hand out objects that outlive
// it, not a temporary.
std::vector<const SettingKey*> declaredKeys() {
    std::vector<const SettingKey*> keys;
    for (size_t d = 0; d < machineDeviceCount; ++d) {
        for (const SettingKey& k : machineDevices[d]->keys()) keys.push_back(&k);
    }
    return keys;
}

// The rows of a table of settings as the declarations give them: keys whose
// lines are the same, one after the other, share a row.
std::vector<std::string> declaredRows() {
    std::vector<std::string> rows;
    const SettingKey* previous = nullptr;
    std::string names;
    // Writes out the row gathered so far. The first key arrives with nothing gathered, so a null
    // previous adds no row.
    auto flush = [&] {
        if (previous == nullptr) return;
        const std::string& byDefault = previous->byDefault;
        // The space belongs to the cell: a default of 32 ends the row in "| 32 |", an empty one in
        // "| |".
        std::string defaultCell = byDefault.empty() ? "" : byDefault + " ";
        rows.push_back("| " + names + " | " + previous->values + " | " + defaultCell + "|");
    };
    for (const SettingKey* k : declaredKeys()) {
        // Only neighbours are merged: keys with equal lines but a different one between them get
        // two rows.
        if (previous != nullptr && k->values == previous->values && k->byDefault == previous->byDefault) {
            names += ", `" + k->key + "`";
            continue;
        }
        flush();
        previous = k;
        names = "`" + k->key + "`";
    }
    // The loop writes a row only when the next one starts, so the last is still pending here.
    flush();
    return rows;
}

std::string repositoryFile(const char* name) {
    // Drops the last three parts of the path: /r/a/b/c gives /r.
    std::filesystem::path root = std::filesystem::path(XMSKIT_READER_FIXTURE).parent_path().parent_path().parent_path();
    return (root / name).string();
}

// The README's table of the emulated PC's settings is the devices'
// declarations, row for row, in their order.
TEST(DeviceDeclarations, TheReadmeTableOfSettingsIsTheDevicesKeys) {
    bool exists = false;
    std::string text = testfiles::readFile(repositoryFile("README.md"), &exists);
    ASSERT_TRUE(exists);
    size_t section = text.find("## The emulated PC");
    ASSERT_NE(section, std::string::npos);
    std::vector<std::string> rows;
    bool inTable = false;
    for (const std::string& line : testfiles::lines(text.substr(section))) {
        // Rows count only after the header. The |--- line is passed over, and the first other line
        // ends the table, so later tables are not read.
        if (line.compare(0, 7, "| key |") == 0) inTable = true;
        else if (inTable && line.compare(0, 3, "| `") == 0) rows.push_back(line);
        else if (inTable && line.compare(0, 4, "|---") != 0) break;
    }
    std::vector<std::string> declared = declaredRows();
    EXPECT_EQ(rows.size(), declared.size());
    // Bounded by the shorter list, so a differing count still shows which rows differ.
    for (size_t i = 0; i < rows.size() && i < declared.size(); ++i) EXPECT_EQ(rows[i], declared[i]);
}

TEST(DeviceDeclarations, EachKeyIsDeclaredOnceWithItsLine) {
    std::set<std::string> seen;
    for (const SettingKey* k : declaredKeys()) {
        EXPECT_TRUE(seen.insert(k->key).second) << "twice: " << k->key;
        EXPECT_NE(k->read, nullptr) << k->key;
        EXPECT_FALSE(k->values.empty()) << k->key;
    }
}

// Each key refuses a bad value in its own words; a key that no device
// declares is refused with the list of those that are.
TEST(DeviceDeclarations, EachKeyRefusesABadValueInItsOwnWords) {
    // Whole messages are compared, so a new device key also changes the list in the last case.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"xms=lots", "XMSKIT_PC: bad value \"lots\" for xms (a size in KB from 0 to 4194303, or none)"},
        {"memory=1", "XMSKIT_PC: bad value \"1\" for memory (a size in MB from 2 to 4096)"},
        {"version=3", "XMSKIT_PC: bad value \"3\" for version (2.0 or 3.0)"},
        {"hma=maybe", "XMSKIT_PC: bad value \"maybe\" for hma (free, taken or none)"},
        {"handles=256", "XMSKIT_PC: bad value \"256\" for handles (a number from 0 to 255)"},
        {"lpt1=lp0", "XMSKIT_PC: bad value \"lp0\" for lpt1 (none, status:HH[/HH...] or a path beginning with /)"},
        {"lpt2=status:",
         "XMSKIT_PC: bad value \"status:\" for lpt2 (none, status:HH[/HH...] or a path beginning with /)"},
        {"prn=", "XMSKIT_PC: bad value \"\" for prn (a file name)"},
        {"screen=", "XMSKIT_PC: bad value \"\" for screen (a file name)"},
        {"v86=yes", "XMSKIT_PC: bad value \"yes\" for v86 (on or off)"},
        {"colour=red",
         "XMSKIT_PC: unknown setting \"colour\" (known: xms, memory, version, hma, handles, lpt1, lpt2, prn, screen, "
         "v86, fault)"},
    };
    for (const auto& c : cases) {
        Settings s;
        std::string error;
        EXPECT_FALSE(Settings::parse(c.text, s, error)) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
    }
}

// The machine hands an interrupt only to the devices that declare it: one
// that none declares comes back as it went.
TEST(MachineDevices, AnInterruptNoDeviceDeclaresIsLeftAlone) {
    host::resetMachine();
    Registers regs;
    regs.ax = 0x4300;
    EXPECT_FALSE(host::Machine::instance().interrupt(0x21, regs));
    EXPECT_EQ(regs.ax, 0x4300);
    // The same regs go on into this call, which relies on AX still holding 4300h, the XMS
    // installation check; AL 80h answers that a driver is present.
    EXPECT_TRUE(host::Machine::instance().interrupt(host::interruptVector::multiplex, regs));
    EXPECT_EQ(regs.al(), 0x80);
}

}
