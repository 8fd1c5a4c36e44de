#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"

namespace {

const char gateText[] =
    "Can't continue the XMS demo.\n"
    "No extended memory manager installed, or\n"
    "not enough extended memory available (needs 64k).\n"
    "Add HIMEM.SYS to your config.sys file.\n";

std::string statusInfo(int largest, int total) {
    return "\n-----------\nStatus Info\n-----------\n"
           "Available Extended Memory = " + std::to_string(largest) + "\n"
           "Total Available = " + std::to_string(total) + "\n";
}

const char hmaHeading[] = "\n--------------------------\nHigh Memory Area Functions\n--------------------------\n";

const char hmaGranted[] =
    "Requesting HMA...\n"
    "HMA gotten!\n"
    "Enabling A20 line...\n"
    "A20 Enabled\n"
    "Checking current A20 state...\n"
    "A20 Enabled (disabling now).\n"
    "Writing Excellent to HMA...\n"
    "Attempting to read in...\n"
    "'Excellent' was read in from HMA.\n"
    "Freeing HMA...\n";

const char hmaRefused[] =
    "Requesting HMA...\n"
    "HMA gotten - NOT!\n"
    "Enabling A20 line...\n"
    "Error enabling A20\n"
    "Checking current A20 state...\n"
    "A20 Disabled.\n";

std::string blocks(const char* handles, const std::string& realloc) {
    return std::string("\n-------------------------------\nExtended Memory Block Functions\n"
                       "-------------------------------\n") +
           handles + realloc +
           "Writing Hi From Extended Mem! to extended memory...\n"
           "Read in from EMB...-> Hi From Extended Mem!\n"
           "Freeing block...\n";
}

const char fourHandles[] = "EMBHandle #0 = 1\nEMBHandle #1 = 2\nEMBHandle #2 = 3\nEMBHandle #3 = 4\n";

struct TourCase {
    const char* name;
    const char* pc;
    int status;
    std::string out;
};

class XmstourRun : public ::testing::TestWithParam<TourCase> {};

TEST_P(XmstourRun, PrintsTheTourByteForByte) {
    const TourCase& c = GetParam();
    ProgramRun run;
    run.program = "xmstour";
    run.pc = c.pc;
    ProgramResult result = runProgram(run);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, XmstourRun,
    ::testing::Values(
        TourCase{"Whole", "xms=3072", 0,
                 statusInfo(3072, 3072) + hmaHeading + hmaGranted +
                     blocks(fourHandles, "Reallocated to 678k bytes...\n")},
        TourCase{"NoDriver", "xms=none", 1, gateText},
        TourCase{"BelowGate", "xms=63", 1, gateText},
        TourCase{"AtGate", "xms=64", 0,
                 statusInfo(64, 64) + hmaHeading + hmaGranted + blocks(fourHandles, "Cannot reallocate...\n")},
        TourCase{"HmaTaken", "xms=3072,hma=taken", 0,
                 statusInfo(3072, 3072) + hmaHeading + hmaRefused +
                     blocks(fourHandles, "Reallocated to 678k bytes...\n")},
        TourCase{"NoHma", "xms=3072,hma=none", 0,
                 statusInfo(3072, 3072) + hmaHeading + hmaRefused +
                     blocks(fourHandles, "Reallocated to 678k bytes...\n")},
        TourCase{"TwoHandles", "xms=3072,handles=2", 0,
                 statusInfo(3072, 3072) + hmaHeading + hmaGranted +
                     blocks("EMBHandle #0 = 1\nEMBHandle #1 = 2\nEMBHandle #2 = 0\nEMBHandle #3 = 0\n",
                            "Reallocated to 678k bytes...\n")},
        TourCase{"DefaultMemory", "", 0,
                 statusInfo(15360, 15360) + hmaHeading + hmaGranted +
                     blocks(fourHandles, "Reallocated to 3136k bytes...\n")}),
    [](const ::testing::TestParamInfo<TourCase>& info) { return std::string(info.param.name); });

TEST(XmstourSettings, BadSettingStopsBeforeTheProgramStarts) {
    for (const char* pc : {"xms=lots", "colour=red", "handles=", "hma=maybe"}) {
        ProgramRun run;
        run.program = "xmstour";
        run.pc = pc;
        ProgramResult result = runProgram(run);
        EXPECT_EQ(result.status, 125) << pc;
        EXPECT_EQ(result.out, "") << pc;
        EXPECT_NE(result.err, "") << pc;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << pc << ": one line";
    }
}

TEST(XmstourOutput, RedirectedUnderATerminalTheFileGetsTheSameText) {
    ProgramRun run;
    run.program = "xmstour";
    run.pc = "xms=none";
    run.terminal = true;
    run.redirectOutput = true;
    ProgramResult result = runProgram(run);
    EXPECT_EQ(result.out, gateText);
    EXPECT_EQ(result.status, 1);
}

}
