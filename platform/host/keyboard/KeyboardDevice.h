/*
 * Joins a terminal and the keyboard reading from it into one device, which drops a half-read key
 * when the program ends.
 */
#ifndef XMSKIT_HOST_KEYBOARDDEVICE_H
#define XMSKIT_HOST_KEYBOARDDEVICE_H

#include "Device.h"
#include "keyboard/Keyboard.h"
#include "keyboard/Terminal.h"

namespace host {

// The keyboard over standard input's terminal.
class KeyboardDevice : public Device {
public:
    static const DeviceKind kind;

    explicit KeyboardDevice(Keyboard::Echo echo);

    void programEnds() override;

    // Declared before keyboard, which keeps a reference to it, so that it is destroyed after it.
    Terminal terminal;
    Keyboard keyboard;
};

}

#endif
