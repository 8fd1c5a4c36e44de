#ifndef XMSKIT_HOST_SCREENDEVICE_H
#define XMSKIT_HOST_SCREENDEVICE_H

#include <stdint.h>

#include <memory>
#include <string>

#include "Device.h"
#include "screen/TextScreen.h"

namespace host {

class Terminal;

// The colour text screen in the memory's cells, with its teletype and its
// view on the controlling terminal.
class ScreenDevice : public Device {
public:
    static const DeviceKind kind;

    // terminal: standard input's, whose job control the view follows.
    ScreenDevice(uint8_t* cells, Terminal& terminal, std::string snapshotPath);
    ~ScreenDevice() override;

    // Made on first use: it opens the terminal.
    TextScreen& textScreen();
    // A program that ends right after writing the screen memory leaves it
    // shown.
    void programEnds() override;

private:
    uint8_t* cells_;
    Terminal& terminal_;
    std::string snapshotPath_;
    std::unique_ptr<TextScreen> screen_;
    int viewTerminal_ = -1;
    bool viewTerminalOpened_ = false;
};

}

#endif
