// The DOS suite: runs the table of program cases on DOSBox 0.74, DOSBox-X and
// the FreeDOS machines under QEMU, each case in a fresh emulator under
// HARNESS.COM, and compares what the table says with what the harness
// recorded, through the comparator and the rule that the host's runner uses
// too (tests/cases/Comparison.h).
//
//   dos_suite [-v] [-m MACHINE[,MACHINE]] [-j JOBS] [-q JOBS] [-c CYCLES] [-r RUNS]
//             TABLE BUILD-DIR [PATTERN]
//
// -v lists every case and shows where outputs differ; -m picks machines
// (dosbox, dosbox-x, freedos-himemx, freedos-jemmex; all by default); -j
// runs that many DOSBox emulators at once (default 2), -q that many QEMUs
// besides (default 2); -c runs every DOSBox case at that fixed speed
// (instructions per emulated millisecond), as the setting cycles=N of a case
// does; -r runs each case that many times (each run counts); PATTERN, a shell
// pattern, picks cases by name. XMSKIT_DOS_KEEP=1 keeps the case folders.
// The FreeDOS machines need XMSKIT_FREEDOS (tests/dos/freedos/run.sh);
// without it they are skipped, with one line that says so, unless -m names
// them: then their cases fail.
//
// A DOSBox-X run that dies of the emulator's own fault is counted and named,
// and run again in a fresh process, twice at most; at a fixed speed, where
// the crash at a program's end used to be most frequent and where cases show
// it gone, a crash fails the run at once. The last line reads "N passed,
// N failed, N crashed and run again" and the status is nonzero on any
// failure. The goal is no crash at all.
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CaseTable.h"
#include "ChildProcess.h"
#include "Comparison.h"
#include "FreeDos.h"
#include "TestFiles.h"

namespace {

using testfiles::readFile;

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
    return static_cast<bool>(file);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string trimmed(const std::string& text) {
    size_t end = text.find_last_not_of("\r\n ");
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

struct Options {
    bool verbose = false;
    bool keep = false;
    int jobs = 2;
    int qemuJobs = 2;
    int runs = 1;
    std::string cycles;  // a fixed speed for every case, or the cases' own
    std::vector<std::string> machines = {"dosbox", "dosbox-x", "freedos-himemx", "freedos-jemmex"};
    bool machinesNamed = false;
    std::string table, build, pattern = "*", root, work;
};

// One case on one machine.
struct Job {
    cases::Case c;
    std::string dir;      // the case's folder: the config and the run's log
    std::string drive;    // what the emulator sees as C: (A: on FreeDOS)
    std::string label;    // the case, the machine and the run, for messages
    freedos::Setup freedos;
    std::vector<std::string> problems;    // what went wrong before anything could be compared
    std::vector<cases::Difference> differences;
    int crashes = 0;
    bool fixedSpeed = false;
    pid_t pid = -1;
    int log = -1;  // the run's emulator.log, held open here (see start)
};

bool positiveNumber(const std::string& text) {
    if (text.empty() || text.size() > 7 || text[0] == '0') return false;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
    }
    return true;
}

// The case's settings as the machine's configuration has them; the
// configuration itself is written by cmake/xmskit-dosbox-conf.cmake, as
// every DOSBox configuration of the kit is. cycles: "max" (as fast as the
// host allows, pausing about every 16 ms of real time), or a fixed speed,
// at which the emulator pauses every emulated millisecond. command is the
// autoexec's line that runs the case.
bool dosSettings(const cases::Case& c, const std::string& forcedCycles, const std::string& command, std::string& conf,
                 std::string& error) {
    std::string memsize, xms, dosPlace, cputype, cycles;
    for (const auto& s : c.settings) {
        const std::string& key = s.first;
        const std::string& value = s.second;
        if (key == "memory") {
            memsize = value;
        } else if (key == "driver") {
            xms = value == "off" ? "false" : "true";
        } else if (key == "hma" && (value == "free" || value == "taken")) {
            // DOSBox 0.74's driver refuses the HMA whatever is asked.
            if (c.machine == "dosbox-x") dosPlace = value == "free" ? "low,noumb" : "high";
        } else if (key == "cpu" && value == "386") {
        } else if (key == "cpu" && c.machine == "dosbox-x" && (value == "8086" || value == "286")) {
            cputype = value;
        } else if (key == "cycles" && positiveNumber(value)) {
            cycles = "fixed " + value;
        } else if (key == "keybuffer") {
            // The harness's (script line "buffer").
        } else if (key == "xms-hole" && positiveNumber(value)) {
            // The harness's (the script's hole line).
        } else {
            error = "no " + c.machine + " setting for " + key + "=" + value;
            return false;
        }
    }
    if (!forcedCycles.empty()) cycles = "fixed " + forcedCycles;
    // The HMA is free unless a case says otherwise: DOS stays out of it.
    if (c.machine == "dosbox-x" && dosPlace.empty()) dosPlace = "low,noumb";
    child::Setup writer;
    writer.argv = {XMSKIT_CMAKE, "-DMACHINE=" + c.machine, "-DCOMMAND=" + command, "-DMEMORY=" + memsize,
                   "-DXMS=" + xms, "-DCYCLES=" + cycles, "-DCPUTYPE=" + cputype, "-DDOS=" + dosPlace};
    // DOSBox mounts the case's folder by its path, which prepare puts in
    // place of DRIVE.
    if (c.machine == "dosbox") writer.argv.insert(writer.argv.end(), {"-DSDL_OUTPUT=surface", "-DFOLDER=DRIVE"});
    writer.argv.insert(writer.argv.end(), {"-DOUT=/dev/stdout", "-P", XMSKIT_DOSBOX_CONF});
    child::Result written = child::run(writer, "", 60);
    if (written.ended.status() != 0 || written.out.empty()) {
        error = "no " + c.machine + " configuration (status " + std::to_string(written.ended.status()) + "): " + trimmed(written.err);
        return false;
    }
    conf = written.out;
    return true;
}

bool copyFile(const std::string& from, const std::string& to) {
    bool there = false;
    std::string bytes = readFile(from, &there);
    return there && writeFile(to, bytes);
}

// Makes the case's folder afresh; false with a problem when it cannot.
bool prepare(Job& job, const Options& options) {
    const cases::Case& c = job.c;
    testfiles::removeTree(job.dir);
    mkdir(job.dir.c_str(), 0777);
    mkdir(job.drive.c_str(), 0777);
    if (c.dosFile.empty()) {
        job.problems.push_back("the table names no DOS file for " + c.program);
        return false;
    }
    const bool onFreeDos = freedos::isMachine(c.machine);
    std::vector<std::string> files = {c.harness ? "HARNESS.COM" : "ERRFILE.COM", c.dosFile};
    if (!c.thenDosFile.empty() && c.thenDosFile != c.dosFile) files.push_back(c.thenDosFile);
    if (onFreeDos) files.push_back("POWEROFF.COM");
    for (const std::string& file : files) {
        if (!copyFile(options.build + "/" + file, job.drive + "/" + file)) {
            job.problems.push_back(file + " was not built");
            return false;
        }
    }
    // Without the harness nothing records these; a case that expects them
    // is wrong for the machine.
    if (!c.harness && (c.hasCalls || c.keysRead >= 0 || c.screenCount >= 0 || !c.screens.empty())) {
        job.problems.push_back("without the harness there are no printer calls, keys or screens to compare");
        return false;
    }
    if (!c.harness && c.xmsSame) {
        job.problems.push_back("without the harness the XMS driver is not looked at");
        return false;
    }
    // FreeDOS boots from the floppy, A:, and its autoexec names the files
    // there; DOSBox's runs on C:, the current drive.
    const std::string driveLetter = onFreeDos ? "A:\\" : "C:\\";
    const std::string autoexecFolder = onFreeDos ? driveLetter : "";
    const std::string run = driveLetter + c.dosFile + (c.args.empty() ? "" : " " + c.args);
    std::string script = "run " + run + "\r\n";
    if (!c.keys.empty()) script += "keys " + cases::keyEscapes(c.keys) + "\r\n";
    if (!c.thenProgram.empty()) {
        if (!c.harness) {
            job.problems.push_back("only the harness runs a second program in the session");
            return false;
        }
        script += "run " + driveLetter + c.thenDosFile + (c.thenArgs.empty() ? "" : " " + c.thenArgs) + "\r\n";
        if (!c.thenKeys.empty()) script += "keys " + cases::keyEscapes(c.thenKeys) + "\r\n";
    }
    if (c.hasInput) writeFile(job.drive + "/IN.TXT", c.input);
    if (c.settings.count("keybuffer") != 0) script += "buffer " + c.settings.at("keybuffer") + "\r\n";
    auto hole = c.settings.find("xms-hole");
    if (hole != c.settings.end()) {
        if (!c.harness) {
            job.problems.push_back("without the harness there is no hole below a block");
            return false;
        }
        script += "hole " + hole->second + "\r\n";
    }
    if (!c.statuses.empty()) {
        script += "status";
        for (const std::string& s : c.statuses) script += " " + s;
        script += "\r\n";
    }
    // For a machine that HARNESS.COM cannot run on: ERRFILE.COM is 8086
    // code, and puts the program's standard error into ERR.TXT and its
    // status into EXIT.TXT.
    std::string command = autoexecFolder + (c.harness ? "HARNESS.COM SCRIPT.TXT" : "ERRFILE.COM " + run);
    if (c.hasInput) command += " < " + autoexecFolder + "IN.TXT";
    if (!c.consoleOutput) command += " > " + autoexecFolder + "OUT.TXT";
    std::string conf, error;
    if (onFreeDos) {
        if (!freedos::setup(c, command, job.freedos, error)) {
            job.problems.push_back(error);
            return false;
        }
        if (job.freedos.port) script += "printer bios\r\n";
        writeFile(job.drive + "/SCRIPT.TXT", script);
        writeFile(job.drive + "/FDCONFIG.SYS", job.freedos.config);
        writeFile(job.drive + "/AUTOEXEC.BAT", job.freedos.autoexec);
        return true;
    }
    if (!dosSettings(c, options.cycles, command, conf, error)) {
        job.problems.push_back(error);
        return false;
    }
    job.fixedSpeed = conf.find("cycles=fixed") != std::string::npos;
    size_t drive = conf.find("DRIVE");
    if (drive != std::string::npos) conf.replace(drive, 5, job.drive);
    writeFile(job.drive + "/SCRIPT.TXT", script);
    writeFile(job.dir + "/dosbox.conf", conf);
    return true;
}

// Starts the job's emulator with its output in the case folder's
// emulator.log, which this process opens and keeps open: what the runner
// wrote can be read back even when something outside the suite removed the
// folder meanwhile. -1 with a problem when it cannot start.
pid_t start(Job& job, const Options& options) {
    std::vector<std::string> argv;
    std::string seconds = std::to_string(job.c.timeoutSeconds);
    if (job.c.machine == "dosbox") {
        // DOSBox ignores SIGTERM at cycles=max.
        argv = {"timeout", "-s", "KILL", seconds, "dosbox", "-conf", job.dir + "/dosbox.conf", "-noconsole", "-exit"};
    } else if (freedos::isMachine(job.c.machine)) {
        argv = freedos::runner(options.root, job.drive, job.freedos, job.dir + "/PORT.BIN", job.c.timeoutSeconds);
    } else {
        argv = {"node", options.root + "/tests/dos/dosbox-x/run.js", job.dir + "/dosbox.conf", job.drive, seconds};
    }
    std::string log = job.dir + "/emulator.log";
    job.log = open(log.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (job.log < 0) {
        job.problems.push_back("cannot make " + log + ": " + strerror(errno));
        return -1;
    }
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    child::Setup setup;
    setup.argv = argv;
    setup.fds = {{0, null}, {1, job.log}, {2, job.log}};
    // HOME keeps DOSBox off the user's own configuration.
    setup.env = child::environment({"HOME", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"},
                                  {"HOME=" + job.dir, "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    pid_t pid = child::start(setup);
    if (null >= 0) close(null);
    if (pid < 0) {
        job.problems.push_back(std::string("cannot start the emulator: ") + strerror(errno));
        close(job.log);
        job.log = -1;
        return -1;
    }
    return pid;
}

// What the emulator and its runner wrote, read through the job's own handle;
// the handle is closed.
std::string takeLog(Job& job) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    for (off_t at = 0; job.log >= 0 && (got = pread(job.log, buffer, sizeof buffer, at)) > 0; at += got) text.append(buffer, got);
    if (job.log >= 0) close(job.log);
    job.log = -1;
    return text;
}

// The runner's first line and its last, which says how the run ended.
std::string runnerSaid(const std::string& log) {
    std::vector<std::string> all = testfiles::lines(trimmed(log));
    if (all.empty()) return "(nothing)";
    std::string text = all.front().substr(0, 300);
    if (all.size() > 1) text += " ... " + all.back().substr(0, 400);
    return text;
}

// The runner's line that names the emulator's fault (its crash and the
// error, or its stopping by itself), else the runner's first and last line.
std::string emulatorFault(const std::string& log) {
    size_t at = log.find("run.js: the emulator ");
    if (at == std::string::npos) return runnerSaid(log);
    size_t end = log.find('\n', at);
    return log.substr(at + 8, std::min(end == std::string::npos ? log.size() - at - 8 : end - at - 8, size_t(300)));
}

// What the harness recorded in the case's folder (HARNESS.COM's header
// says what each file holds), or, without the harness, ERRFILE.COM.
cases::Seen seenInCaseFolder(Job& job) {
    const cases::Case& c = job.c;
    cases::Seen seen;
    bool there = false;
    std::string out = readFile(job.drive + "/OUT.TXT", &there);
    if (there) seen.out = out;
    std::string err = readFile(job.drive + "/ERR.TXT", &there);
    if (there) seen.err = err;
    for (const std::string& line : testfiles::lines(readFile(job.drive + "/EXIT.TXT"), true)) {
        std::string exit = trimmed(line);
        if (exit == "keys ran out") exit = "keys-ran-out";
        else if (exit.compare(0, 5, "exit ") == 0) exit = exit.substr(5);
        seen.exits.push_back(exit);
    }
    for (const std::string& line : testfiles::lines(readFile(job.drive + "/KEYS.TXT"), true)) seen.keysRead.push_back(trimmed(line));
    for (const std::string& line : testfiles::lines(readFile(job.drive + "/LEFT.TXT"), true)) seen.left.push_back(trimmed(line));
    seen.calls = testfiles::lines(readFile(job.drive + "/PRNLOG.TXT"), true);
    // On a machine with a real port the bytes that reached it, which
    // QEMU's LPT1 writes to a file; else what the program wrote to PRN.
    seen.printed = readFile(job.freedos.port ? job.dir + "/PORT.BIN" : job.drive + "/PRINTED.BIN");
    seen.xms = testfiles::lines(readFile(job.drive + "/XMS.TXT"), true);
    // SCREENS.BIN: 4000 bytes for each key read, then the screen as the
    // program left it.
    std::string screens = readFile(job.drive + "/SCREENS.BIN");
    size_t slots = screens.size() / 4000;
    for (size_t slot = 0; slot < slots; ++slot) {
        seen.screens.push_back({slot + 1 == slots ? "final" : std::to_string(slot + 1), screens.substr(slot * 4000, 4000), false});
    }
    if (c.harness && slots == 0 && (c.screenCount >= 0 || !c.screens.empty())) job.problems.push_back("the harness left no screens");
    return seen;
}

void usage() {
    fprintf(stderr, "usage: dos_suite [-v] [-m MACHINE[,MACHINE]] [-j JOBS] [-q JOBS] [-c CYCLES] [-r RUNS] TABLE BUILD-DIR [PATTERN]\n");
    exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    int opt;
    while ((opt = getopt(argc, argv, "vm:j:q:c:r:")) != -1) {
        switch (opt) {
        case 'v': options.verbose = true; break;
        case 'm': {
            options.machines.clear();
            options.machinesNamed = true;
            std::string list = optarg;
            for (char& ch : list) {
                if (ch == ',') ch = ' ';
            }
            std::istringstream in(list);
            for (std::string m; in >> m;) {
                if (m != "dosbox" && m != "dosbox-x" && !freedos::isMachine(m)) usage();
                options.machines.push_back(m);
            }
            break;
        }
        case 'j': options.jobs = atoi(optarg) > 0 ? atoi(optarg) : 1; break;
        case 'q': options.qemuJobs = atoi(optarg) > 0 ? atoi(optarg) : 1; break;
        case 'c':
            if (!positiveNumber(optarg)) usage();
            options.cycles = optarg;
            break;
        case 'r': options.runs = atoi(optarg) > 0 ? atoi(optarg) : 1; break;
        default: usage();
        }
    }
    if (argc - optind < 2 || argc - optind > 3) usage();
    options.table = argv[optind];
    options.build = argv[optind + 1];
    if (argc - optind == 3) options.pattern = argv[optind + 2];
    options.keep = getenv("XMSKIT_DOS_KEEP") != nullptr && std::string(getenv("XMSKIT_DOS_KEEP")) == "1";
    // The repository: the table lies in tests/cases.
    options.root = options.table.substr(0, options.table.rfind('/')) + "/../..";

    cases::Table table;
    std::string error;
    if (!cases::load(options.table, table, error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    // The case folders go into the repository's build folder when there is
    // one: in the machine's shared temporary folder a clean-up of other runs'
    // kept folders by a pattern (xmskit-dos-*) takes running cases away.
    std::string workBase;
    if (char* build = realpath((options.root + "/build").c_str(), nullptr)) {
        workBase = build;
        free(build);
    }
    testfiles::TempDir work("xmskit-dos", workBase);
    if (work.path.empty()) {
        perror("dos_suite: no work folder");
        return 2;
    }
    work.keep = options.keep;
    options.work = work.path;
    if (options.keep) printf("case folders in %s\n", work.path.c_str());

    bool haveDosboxX = exists(options.root + "/tests/dos/dosbox-x/run.js");
    // The FreeDOS machines' files are not part of the kit: where they are
    // missing, the machines are skipped, and say so.
    std::string freedosMissing;
    for (const std::string& machine : options.machines) {
        if (freedos::isMachine(machine)) freedosMissing = freedos::unavailable(options.root);
    }
    int passed = 0, failed = 0, skipped = 0, crashes = 0, crashesRunAgain = 0, freedosSkipped = 0;
    std::deque<Job> pending;
    for (const cases::RawCase& raw : table.cases) {
        if (fnmatch(options.pattern.c_str(), raw.name.c_str(), 0) != 0) continue;
        for (const std::string& machine : options.machines) {
            if (!cases::runsOn(raw, machine)) continue;
            if (machine == "dosbox-x" && !haveDosboxX) {
                ++skipped;
                continue;
            }
            if (freedos::isMachine(machine) && !freedosMissing.empty()) {
                // Asked for by name, they fail; else they are left out.
                if (options.machinesNamed) ++failed;
                else ++freedosSkipped;
                continue;
            }
            Job job;
            if (!cases::resolve(table, raw, machine, job.c, error)) {
                printf("FAIL  %s on %s\n      %s\n", raw.name.c_str(), machine.c_str(), error.c_str());
                ++failed;
                continue;
            }
            for (int run = 1; run <= options.runs; ++run) {
                std::string suffix = options.runs == 1 ? "" : "#" + std::to_string(run);
                job.label = raw.name + " on " + machine + (options.runs == 1 ? "" : " (run " + std::to_string(run) + ")");
                job.dir = options.work + "/" + raw.name + "@" + machine + suffix;
                job.drive = job.dir + "/c";
                pending.push_back(job);
            }
        }
    }
    if (skipped > 0) {
        printf("dosbox-x: tests/dos/dosbox-x/run.js is not there, its %d cases are not run\n", skipped);
    }
    if (!freedosMissing.empty() && options.machinesNamed) printf("FAIL  %s\n", freedosMissing.c_str());

    std::map<pid_t, Job> running;
    auto finish = [&](Job& job) {
        std::vector<cases::Difference> found = job.differences;
        for (const std::string& p : job.problems) found.push_back({"", p});
        cases::Verdict verdict = cases::judge(job.c, found);
        if (verdict.asExpected) ++passed;
        else ++failed;
        if (verdict.asExpected && !options.verbose) return;
        std::string head = (verdict.asExpected ? "pass  " : "FAIL  ") + job.label;
        if (verdict.asExpected && !verdict.note.empty()) head += " (" + verdict.note + ")";
        printf("%s\n", head.c_str());
        if (!verdict.asExpected && !verdict.note.empty()) printf("      %s\n", verdict.note.c_str());
        for (const cases::Difference& d : found) {
            std::string line = (d.kind.empty() ? "" : d.kind + ": ") + d.text;
            printf("      %s\n", line.c_str());
        }
        fflush(stdout);
    };
    // DOSBox and DOSBox-X share -j slots; the QEMUs have their own.
    auto slotFree = [&](const Job& job) {
        bool qemu = freedos::isMachine(job.c.machine);
        int busy = 0;
        for (const auto& r : running) busy += freedos::isMachine(r.second.c.machine) == qemu ? 1 : 0;
        return busy < (qemu ? options.qemuJobs : options.jobs);
    };
    while (!pending.empty() || !running.empty()) {
        for (auto next = pending.begin(); next != pending.end();) {
            if (!slotFree(*next)) {
                ++next;
                continue;
            }
            Job job = *next;
            next = pending.erase(next);
            if (!prepare(job, options)) {
                finish(job);
                continue;
            }
            job.pid = start(job, options);
            if (job.pid < 0) {
                finish(job);
                continue;
            }
            running[job.pid] = job;
        }
        if (running.empty()) continue;
        int status = 0;
        pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno == EINTR) continue;
            break;
        }
        auto it = running.find(pid);
        if (it == running.end()) continue;
        Job job = it->second;
        running.erase(it);
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        const std::string log = takeLog(job);
        if (job.c.machine == "dosbox-x") {
            // The runner runs a session that the emulator's own fault ended
            // again itself (tests/dos/dosbox-x/crash-rule.js), keeps each
            // such run's log as crashN.log in the case folder, and says so
            // in one line each.
            for (const std::string& line : testfiles::lines(log)) {
                if (line.compare(0, 17, "run.js: DOSBox-X ") != 0 || line.find(", run again (") == std::string::npos) continue;
                ++crashes;
                ++crashesRunAgain;
                ++job.crashes;
                printf("crash %s: %s\n", job.label.c_str(), line.substr(8).c_str());
                fflush(stdout);
            }
        }
        if (!exists(job.drive)) {
            // Not this suite's doing: it removes a case folder only before
            // the case starts and when the suite ends.
            job.problems.push_back("the case folder was removed while the case ran (status " + std::to_string(code) +
                                   "); the runner said: " + runnerSaid(log));
        } else if (job.c.machine == "dosbox-x" && (code == 3 || code == 5)) {
            // The emulator died of its own fault (3: a crash, 5: it left its
            // main loop by itself) once more than the runner runs it again.
            ++crashes;
            job.problems.push_back(std::string(job.fixedSpeed ? "DOSBox-X crashed at a fixed speed"
                                                              : "DOSBox-X crashed three times") +
                                   ": " + emulatorFault(log));
        } else if (job.c.machine == "dosbox-x" && code == 4) {
            job.problems.push_back("DOSBox-X did not finish in " + std::to_string(job.c.timeoutSeconds) + " s");
        } else if (job.c.machine == "dosbox-x" && code != 0) {
            job.problems.push_back("the DOSBox-X runner failed with status " + std::to_string(code) + ": " + runnerSaid(log));
        } else if (freedos::isMachine(job.c.machine)) {
            std::string why = freedos::failure(code, job.c.timeoutSeconds, trimmed(log));
            if (!why.empty()) job.problems.push_back(why);
        } else if (code == 128 + SIGKILL || code == 137) {
            job.problems.push_back("DOSBox did not finish in " + std::to_string(job.c.timeoutSeconds) + " s");
        }
        if (job.problems.empty()) {
            cases::Seen seen = seenInCaseFolder(job);
            if (job.problems.empty()) job.differences = cases::compare(job.c, seen, options.verbose);
        }
        finish(job);
    }
    if (freedosSkipped > 0) printf("%s\n", freedosMissing.c_str());
    printf("%d passed, %d failed, %d crashed and run again", passed, failed, crashesRunAgain);
    if (crashes > crashesRunAgain) printf(", %d crashed and failed", crashes - crashesRunAgain);
    if (skipped + freedosSkipped > 0) printf(", %d not run", skipped + freedosSkipped);
    printf("\n");
    return failed == 0 ? 0 : 1;
}
