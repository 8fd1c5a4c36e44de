// tally: lines, bytes and a checksum of standard input.
//
//   tally < FILE
//
// Exit status 0, or 2 for any argument.
#include <xmskit/Console.h>
#include <xmskit/ConsoleStream.h>
#include <xmskit/Program.h>
#include <xmskit/Version.h>

#include "tallysum.h"

int programMain(int argc, char**) {
    if (argc > 1) {
        consoleErr << "usage: tally < FILE\n";
        return 2;
    }
    consoleOut << "tally, built with xmskit " << XMSKIT_VERSION << "\n";
    long lines = 0, bytes = 0;
    uint16_t sum = 0;
    for (int c = platform::readInput(); c >= 0; c = platform::readInput()) {
        // DOS text has CR LF; the count is of the text, the same on both.
        if (c == '\r') continue;
        ++bytes;
        if (c == '\n') ++lines;
        sum = tallySum(sum, static_cast<unsigned char>(c));
    }
    consoleOut << lines << " lines, " << bytes << " bytes, sum " << static_cast<unsigned long>(sum) << "\n";
    return 0;
}
