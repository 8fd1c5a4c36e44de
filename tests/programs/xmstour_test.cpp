/*
 * Runs the xmstour program with PC settings it must refuse, and expects exit status 125, no output
 * and one line of error text.
 */
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"

// The tour itself is in the table of cases (tests/cases/programs.cases).

namespace {

TEST(XmstourSettings, BadSettingStopsBeforeTheProgramStarts) {
    for (const char* pc : {"xms=lots", "colour=red", "handles=", "hma=maybe"}) {
        ProgramRun run;
        run.program = "xmstour";
        run.pc = pc;
        ProgramResult result = runProgram(run);
        EXPECT_EQ(result.status, 125) << pc;
        EXPECT_EQ(result.out, "") << pc;
        EXPECT_NE(result.err, "") << pc;
        // An empty text would pass here, as npos equals 0 - 1, so the check above matters.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << pc << ": one line";
    }
}

}
