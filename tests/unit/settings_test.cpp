/*
 * Tests how the text of XMSKIT_PC becomes a Settings object, what a refused text leaves behind,
 * and two effects on the whole process: the exit on a bad setting and the filling of closed
 * standard streams. The parser tables use a fresh Settings for each case, so no case sees the
 * result of another. The process tests work in death-test children, because an exit or a closed
 * stream would otherwise hit the test program itself.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Machine.h"
#include "Settings.h"
#include "StandardStreams.h"

namespace {

using host::HmaSetting;
using host::PrinterSetting;
using host::Settings;

TEST(SettingsParse, EmptyTextGivesTheDefaults) {
    Settings s;
    s.xmsKB = 1;  // must be overwritten
    std::string error;
    ASSERT_TRUE(Settings::parse("", s, error));
    EXPECT_TRUE(s.xmsInstalled);
    EXPECT_EQ(s.xmsKB, 15360u);
    EXPECT_EQ(s.hma, HmaSetting::Free);
    EXPECT_EQ(s.handles, 32u);
    EXPECT_EQ(s.xmsVersion, xmsVersion::v3);
    // A port nobody set has the kind Default, which is not None: lpt1=none has to be written out.
    EXPECT_EQ(s.lpt[0].kind, PrinterSetting::Kind::Default);
    EXPECT_EQ(s.lpt[1].kind, PrinterSetting::Kind::Default);
    EXPECT_EQ(s.prn, "");
    EXPECT_EQ(s.screen, "");
}

// holds is a plain function pointer, so the lambdas in the table can capture nothing and judge by
// the Settings passed in alone.
struct Good {
    const char* text;
    bool (*holds)(const Settings&);
};

TEST(SettingsParse, GoodTexts) {
    // memory= counts in MB and leaves xmsKB 1088 KB below the total: 16 gives 16384 - 1088 =
    // 15296, and 2 gives 2048 - 1088 = 960. A value starts after the first '=', so screen keeps
    // "/tmp/s=1" whole. A status is one or two hex digits in either case, so 9/a8/0/FF is read as
    // 09, A8, 00, FF.
    const Good cases[] = {
        {"xms=0", [](const Settings& s) { return s.xmsInstalled && s.xmsKB == 0; }},
        {"xms=65535", [](const Settings& s) { return s.xmsKB == 65535; }},
        {"xms=65536", [](const Settings& s) { return s.xmsKB == 65536; }},
        {"xms=4194303", [](const Settings& s) { return s.xmsKB == 4194303; }},
        {"xms=03072", [](const Settings& s) { return s.xmsKB == 3072; }},
        // Leading zeros read by value, however many.
        {"xms=0000000001", [](const Settings& s) { return s.xmsKB == 1; }},
        {"xms=00000000001", [](const Settings& s) { return s.xmsKB == 1; }},
        {"xms=000000000000000000004194303", [](const Settings& s) { return s.xmsKB == 4194303; }},
        {"handles=00000000000000000255", [](const Settings& s) { return s.handles == 255; }},
        {"xms=none", [](const Settings& s) { return !s.xmsInstalled; }},
        {"memory=16", [](const Settings& s) { return s.xmsInstalled && s.xmsKB == 15296; }},
        {"memory=2", [](const Settings& s) { return s.xmsKB == 960; }},
        {"memory=128", [](const Settings& s) { return s.xmsKB == 129984; }},
        {"memory=4096", [](const Settings& s) { return s.xmsKB == 4193216; }},
        {"version=2.0", [](const Settings& s) { return s.xmsVersion == xmsVersion::v2; }},
        {"version=3.0", [](const Settings& s) { return s.xmsVersion == xmsVersion::v3; }},
        {"hma=taken", [](const Settings& s) { return s.hma == HmaSetting::Taken; }},
        {"hma=none", [](const Settings& s) { return s.hma == HmaSetting::None; }},
        {"hma=free", [](const Settings& s) { return s.hma == HmaSetting::Free; }},
        {"handles=0", [](const Settings& s) { return s.handles == 0; }},
        {"handles=255", [](const Settings& s) { return s.handles == 255; }},
        {"lpt1=none", [](const Settings& s) { return s.lpt[0] == PrinterSetting::none() && s.lpt[1] == PrinterSetting(); }},
        {"lpt2=status:90", [](const Settings& s) { return s.lpt[1] == PrinterSetting::simulated({0x90}); }},
        {"lpt1=status:9/a8/0/FF", [](const Settings& s) { return s.lpt[0] == PrinterSetting::simulated({0x09, 0xA8, 0x00, 0xFF}); }},
        {"lpt1=/dev/lp0", [](const Settings& s) { return s.lpt[0] == PrinterSetting::device("/dev/lp0"); }},
        {"prn=out.txt", [](const Settings& s) { return s.prn == "out.txt"; }},
        {"screen=/tmp/s=1", [](const Settings& s) { return s.screen == "/tmp/s=1"; }},
        {"v86=on", [](const Settings& s) { return s.v86; }},
        {"v86=off", [](const Settings& s) { return !s.v86; }},
        {"xms=3072,hma=taken,handles=2,lpt2=none",
         [](const Settings& s) {
             return s.xmsKB == 3072 && s.hma == HmaSetting::Taken && s.handles == 2 && s.lpt[1] == PrinterSetting::none();
         }},
    };
    for (const Good& c : cases) {
        Settings s;
        std::string error;
        EXPECT_TRUE(Settings::parse(c.text, s, error)) << c.text << ": " << error;
        EXPECT_TRUE(c.holds(s)) << c.text;
    }
}

// Control bytes of a refused text, DEL among them, show as \xHH: they must
// not reach the terminal.
TEST(SettingsParse, ControlBytesOfARefusedTextAreShownEscaped) {
    Settings s;
    std::string error;
    // The ~ is 7Eh, the last printable character before DEL, and is shown as it stands. It is also
    // no hex digit, so it ends the \x01 escape in the literal.
    EXPECT_FALSE(Settings::parse(std::string("hma=a\x7f\x1b\x01~"), s, error));
    EXPECT_NE(error.find("\"a\\x7F\\x1B\\x01~\""), std::string::npos) << error;
}

TEST(SettingsParse, BadTextsNameTheSettingOnOneLine) {
    // The large numbers test a limit or a wrap: 4194304 is one past the maximum, and 4294967296, 2
    // to the 32nd, would be 0 in 32 bits. Keys are case-sensitive, may appear once, and xms and
    // memory exclude each other in either order. An empty piece beside a comma has no key to name,
    // so its message speaks of a setting.
    const struct {
        const char* text;
        const char* named;
    } cases[] = {
        {"xms=lots", "xms"},
        {"xms=4194304", "xms"},
        {"xms=000000000000000000004194304", "xms"},
        {"xms=4294967296", "xms"},
        {"xms=-1", "xms"},
        {"xms=", "xms"},
        {"xms=99999999999999999999", "xms"},
        {"xms=18446744073709551616", "xms"},  // 2 to the 64th: 0 in 64 bits
        {"hma=maybe", "hma"},
        {"handles=", "handles"},
        {"handles=256", "handles"},
        {"handles=+3", "handles"},
        {"lpt1=status:", "lpt1"},
        {"lpt1=status:123", "lpt1"},
        {"lpt2=status:90/", "lpt2"},
        {"lpt2=status:9g", "lpt2"},
        {"lpt1=dev/lp0", "lpt1"},
        {"lpt1=", "lpt1"},
        {"prn=", "prn"},
        {"screen=", "screen"},
        {"v86=yes", "v86"},
        {"colour=red", "colour"},
        {"XMS=64", "XMS"},
        {"xms", "xms"},
        {"xms=64,xms=128", "xms"},
        {"xms=64,", "setting"},
        {",xms=64", "setting"},
        {"xms=64,,hma=free", "setting"},
        {"xms=64\n", "xms"},
        {"memory=1", "memory"},
        {"memory=4097", "memory"},
        {"memory=16MB", "memory"},
        {"memory=", "memory"},
        {"memory=16,xms=1024", "xms and memory"},
        {"xms=none,memory=16", "xms and memory"},
        {"version=2", "version"},
        {"version=3.5", "version"},
    };
    for (const auto& c : cases) {
        Settings s;
        // 7 is neither the default nor a value in the table, so a parser that stored the first
        // half of "xms=64,xms=128" before refusing would show.
        s.xmsKB = 7;
        std::string error;
        EXPECT_FALSE(Settings::parse(c.text, s, error)) << c.text;
        EXPECT_NE(error.find(c.named), std::string::npos) << c.text << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.text << ": " << error;
        EXPECT_EQ(s.xmsKB, 7u) << c.text << ": a refused text changes nothing";
    }
}

// The machine is made from XMSKIT_PC on first use; a bad text ends the
// process there. Each case runs in a fresh process, where no machine exists.
TEST(SettingsFromTheEnvironment, ABadSettingEndsTheProcessWith125) {
    // The threadsafe style starts the test program anew for each child, where a plain fork would
    // carry over a machine made by an earlier test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The anchors make the message the whole of stderr: one line, with nothing before or after it.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"xms=lots", "^XMSKIT_PC: bad value \"lots\" for xms [^\n]*\n$"},
        {"colour=red", "^XMSKIT_PC: unknown setting \"colour\"[^\n]*\n$"},
        // Well formed, but naming no parallel port.
        {"lpt1=/dev/null", "^XMSKIT_PC: lpt1: \"/dev/null\" is not a parallel port [(][^\n]*[)]\n$"},
    };
    for (const auto& c : cases) {
        setenv("XMSKIT_PC", c.text, 1);
        EXPECT_EXIT(host::Machine::instance(), ::testing::ExitedWithCode(host::Machine::badSettingStatus), c.message)
            << c.text;
    }
    // Otherwise a later test in this process that makes the first machine would read the last bad
    // text and exit.
    unsetenv("XMSKIT_PC");
}

// In a child that was started with some standard streams closed: each of
// them becomes /dev/null, for reading or writing as its stream is, and the
// others stay as they were.
TEST(StandardStreams, ClosedOnesBecomeDevNull) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // {0, 2} leaves an open stream between two closed ones. A new descriptor takes the lowest free
    // number, so which gap is filled first decides which mode it needs.
    const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {0, 2}, {0, 1, 2}};
    for (const std::vector<int>& closed : cases) {
        // Results leave by exit status, as stderr itself may be closed. The tens tell the step and
        // the units the stream: 41 means that stdout points to the wrong file.
        auto child = [&closed] {
            char before[3][256] = {};
            for (int fd = 0; fd < 3; ++fd) {
                std::string link = "/proc/self/fd/" + std::to_string(fd);
                // readlink adds no terminating zero; the zeroed buffer and the byte held back
                // supply it.
                if (readlink(link.c_str(), before[fd], sizeof before[fd] - 1) < 0) _exit(20 + fd);
            }
            for (int fd : closed) close(fd);
            host::openMissingStandardStreams();
            for (int fd = 0; fd < 3; ++fd) {
                bool wasClosed = false;
                for (int c : closed) wasClosed = wasClosed || c == fd;
                char now[256] = {};
                std::string link = "/proc/self/fd/" + std::to_string(fd);
                // Fails when the descriptor is still closed, as its link is then gone from /proc.
                if (readlink(link.c_str(), now, sizeof now - 1) < 0) _exit(30 + fd);
                if (std::string(now) != (wasClosed ? "/dev/null" : before[fd])) _exit(40 + fd);
                int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
                if (wasClosed && mode != (fd == 0 ? O_RDONLY : O_WRONLY)) _exit(50 + fd);
            }
            _exit(0);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "") << closed.size() << " closed, first " << closed[0];
    }
}

}
