#include <stdint.h>

#include "BiosPrinter.h"
#include "Console.h"
#include "ConsoleStream.h"
#include "Program.h"

// Makes sure the printer is ready before anything is printed: while it is
// not, tells the user what is wrong and waits for a key; once it is, prints
// one test line on the standard printer stream.
namespace {

enum class PrinterCondition { Ready, OffLine, OutOfPaper, PoweredOff, NotAttached, InvalidPort, OtherProblem };

int16_t portIndex = 0;
char debugSwitch = '\0';
PrinterCondition condition = PrinterCondition::Ready;
uint16_t ptrstat = 0;

struct StatusMeaning {
    uint8_t status;
    PrinterCondition condition;
};

const StatusMeaning meanings[] = {
    {0x90, PrinterCondition::Ready},
    {0x08, PrinterCondition::OffLine},     {0x18, PrinterCondition::OffLine},
    {0x28, PrinterCondition::OutOfPaper},  {0x38, PrinterCondition::OutOfPaper},
    {0x48, PrinterCondition::PoweredOff},  {0xC8, PrinterCondition::PoweredOff},
    {0x30, PrinterCondition::NotAttached}, {0xB0, PrinterCondition::NotAttached},
    {0xB8, PrinterCondition::NotAttached},
    {0x02, PrinterCondition::InvalidPort}, {0x10, PrinterCondition::InvalidPort},
    {0x4A, PrinterCondition::InvalidPort},
};

// Indexed by PrinterCondition; Ready has no message.
const char* const messages[] = {
    "",
    "          Printer is off line!  ",
    "          Printer is out of paper!  ",
    "          Printer is powered off!  ",
    "          Printer is not attached!  ",
    "    Printer port is invalid!  ",
    "          Unknown printer problem!  ",
};

const char testLine[] = "This is a test message.\r\n";
constexpr size_t testLineLength = sizeof testLine - 1;

bool debugMode() { return debugSwitch == 'D' || debugSwitch == 'd'; }

PrinterCondition classifyPrinter(int16_t port) {
    unsigned status = biosPrinter::call(biosPrinter::readStatus, 0x00, port);
    if (debugMode()) ptrstat = static_cast<uint16_t>(status);
    for (const StatusMeaning& meaning : meanings) {
        if (meaning.status == status) return meaning.condition;
    }
    return PrinterCondition::OtherProblem;
}

// The leading decimal digits' value; it stops growing well past any port.
int32_t leadingNumber(const char* text) {
    int32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > 32768) return 32768;
    }
    return value;
}

// Empties the keyboard, then waits for a new key. False when no key can come
// any more.
bool waitForNewKey() {
    while (platform::keyWaiting()) {
        if (platform::readKey() < 0) return false;
    }
    return platform::readKey() >= 0;
}

}  // namespace

int programMain(int argc, char** argv) {
    if (argc > 1) {
        const char* port = argv[1];
        if (port[0] != '1' && port[0] != '2') {
            consoleOut << "\n\nImproper LPT port designation!\n\n";
            consoleOut << "Invocation:  " << argv[0] << " [1|2 d] \n";
            consoleOut << "    where 1=LPT1, 2=LPT2\n";
            consoleOut << "          d - enables debug mode\n";
            return 2;
        }
        portIndex = static_cast<int16_t>(leadingNumber(port) - 1);
        if (argc == 3) debugSwitch = argv[2][0];
    }

    for (;;) {
        condition = classifyPrinter(portIndex);
        if (condition == PrinterCondition::Ready) {
            // A test line that did not reach the printer must not pass for
            // a printed one.
            if (platform::writePrinter(testLine, testLineLength) != static_cast<long>(testLineLength)) {
                consoleErr << "The test line could not be written to the printer.";
                const char* fault = platform::printerFault();
                if (fault[0] != '\0') consoleErr << " " << fault;
                consoleErr << "\n";
                return 1;
            }
            return 0;
        }
        platform::clearScreen();
        consoleOut << "\n\n\n\n\n\n\n\n\n\n";
        consoleOut << messages[static_cast<int>(condition)];
        if (condition == PrinterCondition::InvalidPort) {
            consoleOut << "Try again with a valid port specification.\n";
            if (debugMode()) consoleOut << "    (ptrstat = " << hexByte(ptrstat) << ")\n";
            return 2;
        }
        consoleOut << "Correct and press a key...";
        if (debugMode()) consoleOut << " (ptrstat = " << hexByte(ptrstat) << ")";
        if (!waitForNewKey()) {
            // Without keys the loop would test and redraw for ever.
            consoleErr << "\nNo more keys: the printer is still not ready.\n";
            return 1;
        }
    }
}
