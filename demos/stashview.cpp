// stashview: stashes three full text-screen images in extended memory blocks,
// shows them one after the other straight from the blocks, then stores three
// typed values in a block and reads them back.
#include <stdint.h>

#include "Console.h"
#include "ConsoleStream.h"
#include "Program.h"
#include "XMSHandle.h"
#include "XMSManager.h"

// Global so that the driver is found before the entry function runs.
XMSManager globalManager;

namespace {

const FarPointer screen = platform::textScreen;

constexpr uint16_t imageBytes = platform::textScreenBytes;
constexpr char plainAttribute = 7;

void stuffScreen(char letter, XMSHandle* block, uint16_t length) {
    const char attribute = plainAttribute;
    block->seek(0);
    for (uint16_t k = 0; k < length; k += 2) {
        block->put(letter);
        block->put(attribute);
    }
}

void waitForKey() { platform::readKey(); }

}

int programMain(int, char**) {
    XMSHandle* blocks[3];
    // A read that fails leaves the value as it was, so each starts at 0.
    char charValue = 0;
    int16_t intValue = 0;
    int32_t longValue = 0;

    XMSHandle::manager = &globalManager;

    if (XMSManager::present == 0 || globalManager.queryFree() < 12) {
        consoleOut << "Cannot run the demo...\n";
        consoleOut << "Either HIMEM.SYS has not been properly installed,\n";
        consoleOut << "or there is not enough extended memory (12k).\n";
        return 1;
    }

    for (int i = 0; i < 3; ++i) {
        uint16_t handle = globalManager.allocEMB(4);
        if (handle == 0) {
            consoleOut << "An error has occurred allocating an EMB.\n";
            consoleOut << "You may not have enough extended memory.\n";
            // Extended memory outlives the program: blocks left allocated
            // would stay lost until the machine is restarted.
            for (int j = 0; j < i; ++j) globalManager.discardEMB(blocks[j]->handle);
            return 1;
        }
        blocks[i] = globalManager.getEMB(handle);
        blocks[i]->setBufferSize(256);
        consoleOut << "Please wait...Stuffing screen " << i << "...\n";
        stuffScreen(static_cast<char>('a' + i), blocks[i], imageBytes);
    }

    consoleOut << "Presenting the...(strike practically any key)\n";
    waitForKey();
    for (int i = 0; i < 3; ++i) {
        uint16_t count = imageBytes;
        blocks[i]->read(screen, &count, 0);
        waitForKey();
    }

    consoleOut << "\n        abc's of the XMSHandle class!          \n";

    globalManager.discardEMB(blocks[1]->handle);
    globalManager.discardEMB(blocks[2]->handle);

    consoleOut << "Enter a character -> ";
    consoleIn >> charValue;
    consoleOut << "Enter an integer -> ";
    consoleIn >> intValue;
    consoleOut << "Enter a long -> ";
    consoleIn >> longValue;

    blocks[0]->seek(12);
    blocks[0]->put(charValue);
    blocks[0]->put(intValue);
    blocks[0]->put(longValue);

    longValue = 0;
    intValue = 0;
    charValue = 0;

    consoleOut << "A character, and integer, and a long...\n";

    blocks[0]->seek(12);
    blocks[0]->get(charValue);
    blocks[0]->get(intValue);
    blocks[0]->get(longValue);

    consoleOut << charValue << ", " << intValue << ", and " << longValue;

    globalManager.discardEMB(blocks[0]->handle);
    return 0;
}
