#include "keyboard/KeyboardDevice.h"

#include "Machine.h"
#include "screen/TextScreen.h"

namespace host {

namespace {

// Typed text goes onto the machine's screen, after a redraw that a stop or a
// change of size made due.
Keyboard::Echo screenEcho(Machine& machine) {
    Keyboard::Echo echo;
    echo.interrupted = [&machine] { machine.showScreenIfResumed(); };
    echo.echoed = [&machine](const char* bytes, size_t count) {
        machine.showScreenIfResumed();
        machine.textScreen().enterEchoed(bytes, count);
    };
    echo.typedAhead = [&machine](const char* bytes, size_t count) {
        machine.showScreenIfResumed();
        machine.textScreen().echo(bytes, count);
    };
    return echo;
}

const std::vector<SettingKey>& keys() {
    static const std::vector<SettingKey> none;
    return none;
}

std::unique_ptr<Device> make(Machine& machine, const Settings&) {
    return std::make_unique<KeyboardDevice>(screenEcho(machine));
}

}

const DeviceKind KeyboardDevice::kind = {"keyboard", keys, nullptr, 0, nullptr, make};

KeyboardDevice::KeyboardDevice(Keyboard::Echo echo) : keyboard(terminal, std::move(echo)) {}

// A key's second code that no read took is dropped.
void KeyboardDevice::programEnds() { keyboard.dropUntakenKey(); }

}
