#include "HostMachine.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Device.h"
#include "ProgramRun.h"
#include "TestFiles.h"

namespace {

using testfiles::lines;
using testfiles::readFile;
using testfiles::TempDir;

// The terminal sequences of the extended keys that the cases use, by scan code.
std::string terminalSequence(int scanCode) {
    switch (scanCode) {
    case 0x3B: return "\x1bOP";
    case 0x3C: return "\x1bOQ";
    case 0x3D: return "\x1bOR";
    case 0x3E: return "\x1bOS";
    case 0x48: return "\x1b[A";
    case 0x50: return "\x1b[B";
    case 0x4B: return "\x1b[D";
    case 0x4D: return "\x1b[C";
    default: return "";
    }
}

// What the host's terminal sends for the key; "" for none. The terminal's
// Backspace key sends its erase character.
std::string terminalBytes(const cases::Key& key) {
    if (key.extended) return terminalSequence(key.code);
    if (key.code == '\b') return "\x7f";
    return std::string(1, static_cast<char>(key.code));
}

// The machine settings as XMSKIT_PC text; false when the host cannot make one.
bool hostSettings(const cases::Case& c, std::string& pc, std::string& error) {
    std::vector<std::string> parts;
    std::string xms;
    int memory = 16;
    for (const auto& s : c.settings) {
        const std::string& key = s.first;
        const std::string& value = s.second;
        if (key == "memory") {
            memory = atoi(value.c_str());
        } else if (key == "xms") {
            xms = value;
        } else if (key == "driver") {
            if (value == "off") xms = "none";
        } else if (host::findSettingKey(key) != nullptr) {
            // A key of the emulated PC's own.
            parts.push_back(key + "=" + value);
        } else if (key == "xms-hole") {
            // The emulated PC makes it (XMSKIT_XMS_HOLE), not a setting.
        } else if (key == "cpu") {
            if (value != "386") {
                error = "the host's processor is no " + value;
                return false;
            }
        } else {
            error = "no host setting for " + key;
            return false;
        }
    }
    // The driver manages the memory above the first megabyte but the HMA,
    // as a DOS machine's driver does.
    if (xms.empty()) xms = std::to_string(memory * 1024 - 1088 > 0 ? memory * 1024 - 1088 : 0);
    if (xms != "default") parts.insert(parts.begin(), "xms=" + xms);
    std::string statuses;
    for (const std::string& s : c.statuses) statuses += (statuses.empty() ? "" : "/") + s;
    if (statuses.empty()) statuses = "90";
    parts.push_back("lpt1=status:" + statuses);
    parts.push_back("lpt2=status:" + statuses);
    if (!c.pc.empty()) parts.push_back(c.pc);
    pc.clear();
    for (const std::string& p : parts) pc += (pc.empty() ? "" : ",") + p;
    return true;
}

// The host's snapshots (screen=): a "key wait N" line, 25 rows of
// characters, 25 of attributes in hexadecimal, for each key wait.
std::vector<cases::Snapshot> snapshots(const std::string& path) {
    std::vector<std::string> all = lines(readFile(path));
    std::vector<cases::Snapshot> out;
    const std::string header = "key wait ";
    for (size_t i = 0; i + 51 <= all.size(); i += 51) {
        cases::Snapshot s;
        s.read = all[i].compare(0, header.size(), header) == 0 ? all[i].substr(header.size()) : all[i];
        s.printableOnly = true;
        s.cells.assign(4000, '\0');
        for (size_t row = 0; row < 25; ++row) {
            const std::string& characters = all[i + 1 + row];
            const std::string& attributes = all[i + 26 + row];
            for (size_t col = 0; col < 80; ++col) {
                size_t cell = (row * 80 + col) * 2;
                if (col < characters.size()) s.cells[cell] = characters[col];
                if (2 * col + 2 <= attributes.size()) {
                    s.cells[cell + 1] = static_cast<char>(strtol(attributes.substr(2 * col, 2).c_str(), nullptr, 16));
                }
            }
        }
        out.push_back(s);
    }
    return out;
}

}  // namespace

bool keysFromAFile(const std::vector<cases::Key>& keys) {
    for (const cases::Key& k : keys) {
        if (k.extended || k.code == '\b' || k.typedAhead) return false;
    }
    return true;
}

cases::Seen runOnHost(const cases::Case& c, std::vector<std::string>& trouble) {
    cases::Seen seen;
    TempDir dir("xmskit-case");
    if (dir.path.empty()) {
        trouble.push_back("no temporary folder");
        return seen;
    }
    ProgramRun run;
    run.program = c.program;
    run.args = cases::splitArguments(c.args);
    std::string error;
    if (!hostSettings(c, run.pc, error)) {
        trouble.push_back(error);
        return seen;
    }
    run.pc += ",prn=" + dir.path + "/prn,screen=" + dir.path + "/screen";
    run.env.push_back("XMSKIT_PRINTER_LOG=" + dir.path + "/calls");
    if (c.xmsSame) run.env.push_back("XMSKIT_XMS_LOG=" + dir.path + "/xms");
    auto hole = c.settings.find("xms-hole");
    if (hole != c.settings.end()) run.env.push_back("XMSKIT_XMS_HOLE=" + hole->second);
    run.timeoutSeconds = c.timeoutSeconds;
    for (const cases::Key& k : c.keys) {
        if (terminalBytes(k).empty()) {
            char code[8];
            snprintf(code, sizeof code, "%02X", k.code);
            trouble.push_back(std::string("no terminal key for scan code ") + code);
            return seen;
        }
    }
    if (c.machine == "host-pipe") {
        // From a file a Return key is the end of a line.
        for (const cases::Key& k : c.keys) run.input += k.code == '\r' && !k.extended ? "\n" : terminalBytes(k);
    } else {
        run.terminal = true;
        run.redirectOutput = !c.consoleOutput;
        for (const cases::Key& k : c.keys) {
            if (!k.typedAhead) run.typed.push_back(terminalBytes(k));
            else if (run.typed.empty()) run.typedFirst += terminalBytes(k);
            else run.typed.back() += terminalBytes(k);
        }
    }
    ProgramResult result = runProgram(run);

    seen.out = result.out;
    seen.err = result.err;
    seen.exits.push_back(std::to_string(result.status));
    seen.printed = readFile(dir.path + "/prn");
    seen.calls = lines(readFile(dir.path + "/calls"));
    seen.xms = lines(readFile(dir.path + "/xms"));
    seen.screens = snapshots(dir.path + "/screen");
    return seen;
}
