// 64 KB moves through the emulated driver against plain memcpy of as many
// bytes. The driver resolves each end once and copies the span in one go, so
// the goal is at least 0.8 times memcpy's speed.
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "FarMemory.h"
#include "Interrupts.h"
#include "Machine.h"
#include "TestHooks.h"
#include "XmsDriver.h"

namespace {

struct __attribute__((packed)) MoveRecord {
    uint32_t length;
    uint16_t sourceHandle;
    uint32_t sourceOffset;
    uint16_t destHandle;
    uint32_t destOffset;
};

Registers call(uint8_t function, uint16_t dx = 0, uint16_t bx = 0) {
    Registers regs;
    regs.setAh(function);
    regs.dx = dx;
    regs.bx = bx;
    platform::callFar(host::XmsDriver::entryPoint, regs);
    return regs;
}

bool move(const MoveRecord& record) {
    // As the library does it: the record's far address is asked for each time.
    FarPointer at = platform::farPointerTo(&record, sizeof record);
    Registers regs;
    regs.setAh(0x0B);
    regs.ds = at.segment();
    regs.si = at.offset();
    platform::callFar(host::XmsDriver::entryPoint, regs);
    return regs.ax == 1;
}

template <typename Body>
double secondsFor(int rounds, Body body) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) body(i);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

volatile uint8_t sink;

}

int main() {
    host::Settings settings;
    settings.xmsKB = 1024;
    host::resetMachine(settings);
    uint16_t a = call(0x09, 64).dx;
    uint16_t b = call(0x09, 64).dx;
    static uint8_t program[65534];
    std::vector<uint8_t> from(65536, 1), to(65536, 2);
    uint32_t programAt = platform::farPointerTo(program, sizeof program).packed();
    const uint32_t lowAt = FarPointer(0xA000, 0x0000).packed();

    const int rounds = 20000;
    struct Case {
        const char* name;
        MoveRecord record;
    } cases[] = {
        {"block to block, 65536 bytes", {65536, a, 0, b, 0}},
        {"block to conventional memory, 65536 bytes", {65536, a, 0, 0, lowAt}},
        {"program data to block, 65534 bytes", {65534, 0, programAt, b, 0}},
        {"block to program data, 65534 bytes", {65534, a, 0, 0, programAt}},
    };
    bool allMet = true;
    for (const Case& c : cases) {
        if (!move(c.record)) {
            printf("%s: the driver refused the move\n", c.name);
            return 1;
        }
        size_t length = c.record.length;
        double plain = secondsFor(rounds, [&](int i) {
            from[i & 0xFF] = static_cast<uint8_t>(i);
            memcpy(to.data(), from.data(), length);
            sink = to[i & 0xFF];
        });
        double driver = secondsFor(rounds, [&](int) { move(c.record); });
        double ratio = plain / driver;
        bool met = ratio >= 0.8;
        allMet = allMet && met;
        printf("%-44s memcpy %7.1f MB/s, driver %7.1f MB/s, %.2fx (goal 0.80x) %s\n", c.name,
               rounds * (length / 1e6) / plain, rounds * (length / 1e6) / driver, ratio, met ? "met" : "MISSED");
    }
    printf("%s\n", allMet ? "all goals met" : "some goals missed");
    return 0;
}
