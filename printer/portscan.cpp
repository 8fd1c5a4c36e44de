#include <stdint.h>

#include "BiosPrinter.h"
#include "Console.h"
#include "ConsoleStream.h"
#include "Program.h"

// Guides the user through five printer conditions and reports the raw status
// bytes of one parallel port under each. The guidance goes to standard error
// and the results to standard output, so that the results alone can be sent
// to a file.
namespace {

const char portNames[2][5] = {"LPT1", "LPT2"};

struct Condition {
    const char* prompt;
    const char* phrase;
};

const Condition conditions[5] = {
    {"\n1. Turn your printer on, make sure it has paper and is on-line.\n   Press the Return key when ready...",
     "printer is ready and has paper:\n"},
    {"\n\n2. Make your printer go off-line (press the ON-LINE button once).\n   Press the Return key when ready...",
     "printer is off-line:\n"},
    {"\n\n3. Place your printer on-line, then remove the paper from the printer.\n   Press the Return key when ready...",
     "printer is out of paper:\n"},
    {"\n\n4. Turn the printer's power switch off.\n   Press the Return key when ready...",
     "printer is powered off:    \n"},
    {"\n\n5. Disconnect the data cable going to the printer.\n   Press the Return key when ready...",
     "no printer is attached:\n"},
};

const char usage[] = "\nInvalid printer port.  Usage:  PORTSCAN [1|2]\n";

const char introduction[] =
    "\n\n   This program displays the status of the printer port under various error\r\n"
    "   conditions.  If you would like the results stored in a disk file, use DOS\n"
    "   redirection when calling this program.\n\n"
    "     For example:  PORTSCAN >output.fil\n\n";

const char hint[] = "   To test LPT2, use:   PORTSCAN 2\n\n";

void reportCondition(int16_t portIndex, int conditionIndex) {
    consoleOut << "\n\n   Status of " << portNames[portIndex] << " port when " << conditions[conditionIndex].phrase;
    consoleOut << "      Initial status : " << hexByte(biosPrinter::call(biosPrinter::readStatus, 0, portIndex)) << "\n";
    consoleOut << "      Printing NULL  : " << hexByte(biosPrinter::call(biosPrinter::printCharacter, 0, portIndex)) << "\n";
    consoleOut << "      Trailing status: " << hexByte(biosPrinter::call(biosPrinter::readStatus, 0, portIndex)) << "\n";
}

// The value of the leading decimal digits; anything past 2 is as good as any
// other refused value, so it stops growing there.
int16_t leadingNumber(const char* text) {
    int16_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = static_cast<int16_t>(value * 10 + (*text - '0'));
        if (value > 2) return 3;
    }
    return value;
}

}  // namespace

int programMain(int argc, char** argv) {
    int16_t portNumber = 1;
    if (argc > 1) {
        const char* port = argv[1];
        // The name table has only two entries: a port such as 12 that passes
        // the first-character test is refused as well.
        if (port[0] == '1' || port[0] == '2') portNumber = leadingNumber(port);
        if ((port[0] != '1' && port[0] != '2') || (portNumber != 1 && portNumber != 2)) {
            consoleErr << usage;
            return 1;
        }
    }

    platform::clearScreen();
    consoleErr << introduction << hint;
    for (int condition = 0; condition < 5; ++condition) {
        consoleErr << conditions[condition].prompt;
        platform::flushAndReadEchoed();
        reportCondition(static_cast<int16_t>(portNumber - 1), condition);
    }
    return 0;
}
