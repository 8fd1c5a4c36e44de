// XMSKEEP.COM (xmskeep on the host): a program that ends holding something
// at the XMS driver, for the negative controls of the record that the DOS
// harness and the emulated PC keep of the driver before and after a program.
//
//   XMSKEEP blocks   keeps three 4 KB blocks
//   XMSKEEP a20      keeps a local enable of the A20 line
//   XMSKEEP hma      keeps the HMA
//
// The first letter decides; anything else, or no argument, keeps nothing.
// First it writes the free memory it found, "free LARGEST TOTAL" in KB. The
// exit status is 0 when the driver granted what was asked, else 1.
#include "ConsoleStream.h"
#include "Program.h"
#include "XMSManager.h"

int programMain(int argc, char** argv) {
    XMSManager xms;
    if (XMSManager::present == 0) return 1;
    if (xms.has32BitFunctions() != 0) xms.queryAnyFree();
    consoleOut << "free " << XMSManager::largestFreeKB << " " << XMSManager::totalFreeKB << "\n";
    char what = argc > 1 ? argv[1][0] : '\0';
    // The manager gives nothing back when it is destroyed.
    if (what == 'b') {
        for (int i = 0; i < 3; ++i) {
            if (xms.allocEMB(4) == 0) return 1;
        }
    } else if (what == 'a') {
        if (xms.localEnableA20() == 0) return 1;
    } else if (what == 'h') {
        if (xms.requestHMA() == 0) return 1;
    }
    return 0;
}
