// xmstour: walks through the XMS driver's services in a fixed order and
// reports every result on standard output.
#include "ConsoleStream.h"
#include "FarMemory.h"
#include "Program.h"
#include "XMSManager.h"

namespace {

size_t textLength(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

void printDashes(size_t count) {
    for (size_t i = 0; i < count; ++i) consoleOut << '-';
}

void printHeading(const char* title) {
    size_t width = textLength(title);
    consoleOut << "\n";
    printDashes(width);
    consoleOut << "\n" << title << "\n";
    printDashes(width);
    consoleOut << "\n";
}

// N is deduced from the array type and counts the terminator, so embText gives a length of 22. A
// plain char pointer does not compile here, which keeps a wrong length from being passed on.
template <size_t N>
FarPointer farAddressOf(char (&text)[N]) {
    return platform::farPointerTo(text, static_cast<uint16_t>(N));
}

void blockWalkThrough(XMSManager& xms, int32_t largestKB, char (&embText)[22], char (&readBack)[22]) {
    uint16_t handles[4];

    printHeading("Extended Memory Block Functions");
    // Four blocks of a fifth each leave at least a fifth unasked for: 1000 KB gives four blocks of
    // 200 KB, 800 KB in all.
    uint16_t blockKB = static_cast<uint16_t>(largestKB / 5);
    for (int i = 0; i < 4; ++i) handles[i] = xms.allocEMB(blockKB);
    for (unsigned i = 0; i < 4; ++i) {
        consoleOut << "EMBHandle #" << i << " = " << handles[i] << "\n";
    }
    // Only handles[0] lives on. Its neighbours go first so that their memory is free when the
    // block is asked to grow.
    xms.freeEMB(handles[1]);
    xms.freeEMB(handles[2]);
    xms.freeEMB(handles[3]);

    // With 1000 KB this asks for 264 KB. With the minimum of 64 KB it asks for 12 + 64 = 76 KB,
    // more than queryFree reported, so the refusal branch is an ordinary outcome.
    int32_t newKB = largestKB / 5 + 64;
    if (xms.reallocEMB(handles[0], static_cast<uint16_t>(newKB)) != 0) {
        consoleOut << "Reallocated to " << newKB << "k bytes...\n";
    } else {
        consoleOut << "Cannot reallocate...\n";
    }

    // The terminator travels with the text: 21 characters + 1 = 22 bytes, which fills readBack
    // exactly and leaves it terminated.
    int32_t length = static_cast<int32_t>(textLength(embText) + 1);
    consoleOut << "Writing " << embText << " to extended memory...\n";
    xms.copyToEMB(handles[0], 24, farAddressOf(embText), length);
    // The handle, the offset 24 and the length must match the write above for the same text to
    // come back.
    xms.copyFromEMB(farAddressOf(readBack), handles[0], 24, length);
    consoleOut << "Read in from EMB...-> " << readBack << "\n";

    consoleOut << "Freeing block...\n";
    // On DOS a block outlives the program, so the last one still held is given back here.
    xms.freeEMB(handles[0]);
}

}

int programMain(int, char**) {
    XMSManager xms;
    char hmaText[10] = "Excellent";
    char embText[22] = "Hi From Extended Mem!";
    // Empty until a read fills it, so that failed reads echo nothing.
    char readBack[22] = "";
    int32_t largestKB;

    // The driver test comes first, so queryFree is not called when no driver is present.
    if (XMSManager::present == 0 || xms.queryFree() < 64) {
        consoleOut << "Can't continue the XMS demo.\n";
        consoleOut << "No extended memory manager installed, or\n";
        consoleOut << "not enough extended memory available (needs 64k).\n";
        consoleOut << "Add HIMEM.SYS to your config.sys file.\n";
        return 1;
    }

    printHeading("Status Info");
    // This figure is also what blockWalkThrough divides into its blocks.
    largestKB = xms.queryFree();
    consoleOut << "Available Extended Memory = " << largestKB << "\n";
    consoleOut << "Total Available = " << XMSManager::totalFreeKB << "\n";

    printHeading("High Memory Area Functions");
    consoleOut << "Requesting HMA...\n";
    consoleOut << (xms.requestHMA() != 0 ? "HMA gotten!\n" : "HMA gotten - NOT!\n");
    consoleOut << "Enabling A20 line...\n";
    consoleOut << (xms.globalEnableA20() != 0 ? "A20 Enabled\n" : "Error enabling A20\n");
    consoleOut << "Checking current A20 state...\n";
    if (xms.queryA20() != 0) {
        consoleOut << "A20 Enabled (disabling now).\n";
        xms.globalDisableA20();
    } else {
        consoleOut << "A20 Disabled.\n";
    }
    // Without the HMA the whole exchange is skipped, release included, and the tour goes on to the
    // blocks.
    if (xms.hmaOwned != 0) {
        // With the line off the HMA addresses wrap onto the interrupt
        // vectors at the bottom of memory: copy only while it is on.
        int lineOn = xms.globalEnableA20();
        consoleOut << "Writing " << hmaText << " to HMA...\n";
        if (lineOn != 0) xms.writeHMA(1, 5, 10, farAddressOf(hmaText));
        consoleOut << "Attempting to read in...\n";
        if (lineOn != 0) xms.readHMA(1, 5, 10, farAddressOf(readBack));
        // If the line could not be enabled, both copies were skipped and readBack is still empty,
        // so this prints just the two quotes.
        consoleOut << "'" << readBack << "' was read in from HMA.\n";
        xms.globalDisableA20();
        consoleOut << "Freeing HMA...\n";
        xms.releaseHMA();
    }

    blockWalkThrough(xms, largestKB, embText, readBack);
    return 0;
}
