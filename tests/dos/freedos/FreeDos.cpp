#include "FreeDos.h"

#include <stdio.h>
#include <sys/wait.h>

namespace freedos {

bool isMachine(const std::string& machine) { return machine == "freedos-himemx" || machine == "freedos-jemmex"; }

std::string unavailable(const std::string& root) {
    // The redirection matters because popen reads standard output only; without it, a reason
    // printed to standard error would not reach text.
    std::string command = "'" + root + "/tests/dos/freedos/run.sh' check 2>&1";
    FILE* check = popen(command.c_str(), "r");
    if (check == nullptr) return "freedos-himemx, freedos-jemmex: skipped: tests/dos/freedos/run.sh cannot be run";
    std::string text;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, check) != nullptr) text += buffer;
    int status = pclose(check);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Success is judged by the exit status alone, so output from a passing check is dropped. A
    // check ended by a signal counts as unavailable.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    return text.empty() ? "freedos-himemx, freedos-jemmex: skipped: tests/dos/freedos/run.sh check failed" : text;
}

bool setup(const cases::Case& c, const std::string& command, Setup& out, std::string& error) {
    bool driver = true, high = false, breakOn = false;
    out = Setup();
    for (const auto& s : c.settings) {
        const std::string& key = s.first;
        const std::string& value = s.second;
        if (key == "memory" && !value.empty() && value.find_first_not_of("0123456789") == std::string::npos) {
            out.megabytes = value;
        } else if (key == "driver" && (value == "on" || value == "off")) {
            driver = value == "on";
        } else if (key == "hma" && (value == "free" || value == "taken")) {
            // DOS=HIGH puts the kernel into the HMA.
            high = value == "taken";
        } else if (key == "cpu" && value == "386") {
        } else if (key == "break" && (value == "on" || value == "off")) {
            breakOn = value == "on";
        } else if (key == "emulator" && (value == "qemu" || value == "bochs")) {
            out.bochs = value == "bochs";
        } else if (key == "printer" && (value == "port" || value == "harness")) {
            out.port = value == "port";
        } else if (key == "keybuffer") {
            // The harness's (script line "buffer").
        } else if (key == "xms-hole" && !value.empty() && value.find_first_not_of("0123456789") == std::string::npos) {
            // The harness makes it (the script's hole line).
        } else {
            error = "no " + c.machine + " setting for " + key + "=" + value;
            return false;
        }
    }
    if (out.port && !c.statuses.empty()) {
        error = "with printer=port the machine's port answers: the case gives no status";
        return false;
    }
    // /N: no boot menu keys; /F: no pause before CONFIG.SYS runs.
    out.config = "SWITCHES=/N /F\r\n";
    if (driver) {
        // Without a method both drivers take the A20 line, which the BIOS
        // leaves on, for always on and never switch it; port 92h works on
        // QEMU's PC.
        out.config += c.machine == "freedos-himemx" ? "DEVICE=A:\\HIMEMX.EXE /METHOD:FAST\r\n"
                                                    : "DEVICE=A:\\JEMMEX.EXE NOEMS X=TEST A20METHOD:FAST\r\n";
    }
    out.config += std::string("BREAK=") + (breakOn ? "ON" : "OFF") + "\r\n";
    out.config += std::string("DOS=") + (high ? "HIGH" : "LOW") + "\r\n";
    out.config += "FILES=20\r\nBUFFERS=10\r\nSHELL=A:\\COMMAND.COM /E:512 /P\r\n";
    // The screen starts blank, as the host's does: how many rows the boot
    // messages fill depends on the drivers.
    out.autoexec = "@ECHO OFF\r\nCLS\r\n" + command + "\r\nA:\\POWEROFF.COM\r\n";
    return true;
}

std::vector<std::string> runner(const std::string& root, const std::string& drive, const Setup& s,
                                const std::string& portFile, int timeoutSeconds) {
    std::string script = s.bochs ? "/tests/dos/freedos/run-bochs.sh" : "/tests/dos/freedos/run.sh";
    std::vector<std::string> argv = {root + script, drive, s.megabytes, std::to_string(timeoutSeconds)};
    if (s.port) argv.push_back(portFile);
    return argv;
}

std::string failure(int status, int timeoutSeconds, const std::string& log) {
    switch (status) {
    case 0: return "";
    case 4: return "FreeDOS did not power off within " + std::to_string(timeoutSeconds) + " s";
    default: return "the FreeDOS runner failed with status " + std::to_string(status) + ": " + log.substr(0, 200);
    }
}

}
