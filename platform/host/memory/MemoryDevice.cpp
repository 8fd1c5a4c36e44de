#include "memory/MemoryDevice.h"

#include <stdio.h>
#include <stdlib.h>

#include "Machine.h"
#include "SettingValues.h"

namespace host {

namespace {

// Tests compare what a program left at the XMS driver with what it found, as
// the DOS harness records it: XMSKIT_XMS_LOG names the file that gets the
// lines "before STATE" (when the machine is made) and "after STATE" (when
// the program ends).
const char* xmsLogPath() { return getenv("XMSKIT_XMS_LOG"); }

// "free LARGEST TOTAL hma free|held a20 on|off" in KB, or "no driver".
std::string xmsState(XmsControlChain& xms) {
    if (!xms.driver().installed()) return "no driver";
    Registers free = xms.callUncounted(xmsFunction::queryAnyFree);
    bool hmaFree = xms.callUncounted(xmsFunction::requestHma, 0xFFFF).ax == 1;
    if (hmaFree) xms.callUncounted(xmsFunction::releaseHma);
    bool a20 = xms.callUncounted(xmsFunction::queryA20).ax == 1;
    return "free " + std::to_string(free.eax()) + " " + std::to_string(free.edx()) +
           (hmaFree ? " hma free" : " hma held") + (a20 ? " a20 on" : " a20 off");
}

// For the same tests, XMSKIT_XMS_HOLE=KB leaves a free hole of KB at the
// bottom of extended memory below a block of 1 KB that another program
// holds, as the DOS harness's hole line does.
void makeXmsHole(XmsControlChain& xms) {
    const char* kb = getenv("XMSKIT_XMS_HOLE");
    if (kb == nullptr || !xms.driver().installed()) return;
    Registers below = xms.callUncounted(xmsFunction::allocate, static_cast<uint16_t>(atoi(kb)));
    xms.callUncounted(xmsFunction::allocate, 1);
    if (below.ax == 1) xms.callUncounted(xmsFunction::release, below.dx);
}

void logXmsState(XmsControlChain& xms, const char* when, const char* mode) {
    const char* path = xmsLogPath();
    if (path == nullptr) return;
    FILE* log = fopen(path, mode);
    if (log == nullptr) return;
    fprintf(log, "%s %s\n", when, xmsState(xms).c_str());
    fclose(log);
}

bool readXms(const std::string& value, Settings& s, std::string& expected) {
    if (value == "none") {
        s.xmsInstalled = false;
        return true;
    }
    uint32_t kb;
    if (!readNumber(value, Settings::largestXmsKB, kb)) {
        expected = "a size in KB from 0 to 4194303, or none";
        return false;
    }
    s.xmsInstalled = true;
    s.xmsKB = kb;
    return true;
}

bool readMemory(const std::string& value, Settings& s, std::string& expected) {
    uint32_t megabytes;
    if (!readNumber(value, Settings::largestMemoryMB, megabytes) || megabytes < Settings::smallestMemoryMB) {
        expected = "a size in MB from 2 to 4096";
        return false;
    }
    s.xmsInstalled = true;
    s.xmsKB = Settings::xmsKBOfMemory(megabytes);
    return true;
}

bool readVersion(const std::string& value, Settings& s, std::string& expected) {
    static const SettingWord<uint16_t> words[] = {{"2.0", xmsVersion::v2}, {"3.0", xmsVersion::v3}};
    expected = "2.0 or 3.0";
    return readWord(value, words, s.xmsVersion);
}

bool readHma(const std::string& value, Settings& s, std::string& expected) {
    static const SettingWord<HmaSetting> words[] = {
        {"free", HmaSetting::Free}, {"taken", HmaSetting::Taken}, {"none", HmaSetting::None}};
    expected = "free, taken or none";
    return readWord(value, words, s.hma);
}

bool readHandles(const std::string& value, Settings& s, std::string& expected) {
    // 0 is a driver whose handles are all held by other programs: every
    // allocation is refused, which is worth being able to see.
    uint32_t n;
    if (!readNumber(value, 255, n)) {
        expected = "a number from 0 to 255";
        return false;
    }
    s.handles = n;
    return true;
}

const std::vector<SettingKey>& keys() {
    static const std::vector<SettingKey> declared = {
        {"xms", readXms,
         "KB of extended memory the driver manages (0 to 4194303, 4 GB less 1 KB), or `none` for no driver",
         "15360"},
        {"memory", readMemory,
         "instead of `xms`: a machine of MB megabytes (2 to 4096) with the free memory of DOSBox and DOSBox-X "
         "with EMS off, MB × 1024 − 1088 KB (all but the first MB and the HMA's 64 KB: 15,296 KB at 16 MB, "
         "129,984 KB at 128 MB). FreeDOS's drivers keep more (HimemX 15,066 KB, JemmEx 14,810 KB of 16 MB under "
         "QEMU): give those as `xms=`",
         ""},
        {"version", readVersion,
         "the driver's XMS version: `3.0`, or `2.0`, a driver without the 32-bit functions 88h to 8Fh (it refuses "
         "them with 80h, as an unknown function, and answers 00h with 0200h), on which a program's fallback to "
         "the 16-bit functions can be tried",
         "`3.0`"},
        {"hma", readHma, "`free`; `taken` (another program holds it); `none` (no HMA)", "`free`"},
        {"handles", readHandles, "handles of the driver (0 to 255)", "32"},
    };
    return declared;
}

const uint8_t vectors[] = {interruptVector::multiplex};

std::unique_ptr<Device> make(Machine&, const Settings& settings) { return std::make_unique<MemoryDevice>(settings); }

}

const DeviceKind MemoryDevice::kind = {"memory", keys, vectors, sizeof vectors, nullptr, make};

MemoryDevice::MemoryDevice(const Settings& settings) : xms(settings, memory), xmsControl(settings.faults, xms) {
    if (!xms.settingError().empty()) Machine::exitForBadSettings(xms.settingError());
    makeXmsHole(xmsControl);
    logXmsState(xmsControl, "before", "w");
}

bool MemoryDevice::interrupt(uint8_t, Registers& regs) { return xms.multiplex(regs); }

void MemoryDevice::programEnds() { logXmsState(xmsControl, "after", "a"); }

}
