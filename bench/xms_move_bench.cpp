// 64 KB moves through the emulated driver against the machine's best memcpy
// of as many bytes (BestCopy.h). The driver resolves each end once and copies
// the span in one go, so the goal is at least 0.8 times memcpy's speed. Then
// what a slow placement of source and destination costs the driver's copies.
#include <stdio.h>
#include <string.h>

#include <chrono>

#include "BestCopy.h"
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

double megabytesPerSecond(int rounds, size_t bytes, double seconds) { return rounds * (bytes / 1e6) / seconds; }

// Driver moves of 65,520 bytes, the most that fits a far address at a 16-byte
// offset, with the destination at the same place in its page as the source
// and 16 bytes past it.
void placements(uint16_t a, uint16_t b, uint8_t* page, int rounds) {
    const uint32_t length = 65520;
    struct Case {
        const char* name;
        MoveRecord record;
    } cases[] = {
        {"block to block, same offset in the page", {length, a, 0, b, 0}},
        {"block to block, destination 16 bytes further", {length, a, 0, b, 16}},
        {"block to program data, same offset in the page",
         {length, a, 0, 0, platform::farPointerTo(page, length).packed()}},
        {"block to program data, destination 16 bytes further",
         {length, a, 0, 0, platform::farPointerTo(page + 16, length).packed()}},
    };
    printf("\nPlacement of the driver's own copies (%u bytes, %d moves, fastest of 5 runs):\n", length, rounds);
    for (const Case& c : cases) {
        if (!move(c.record)) {
            printf("%s: the driver refused the move\n", c.name);
            continue;
        }
        double driver = bench::fastestRun([&] {
            for (int i = 0; i < rounds; ++i) move(c.record);
        });
        printf("%-52s driver %7.1f MB/s\n", c.name, megabytesPerSecond(rounds, length, driver));
    }
}

}

int main() {
    host::Settings settings;
    settings.xmsKB = 1024;
    host::resetMachine(settings);
    uint16_t a = call(0x09, 64).dx;
    uint16_t b = call(0x09, 64).dx;
    // Page-aligned, as the blocks are: the driver's copies meet no slow
    // placement here (see placements()).
    alignas(4096) static uint8_t program[65536];
    uint32_t programAt = platform::farPointerTo(program, 65534).packed();
    const uint32_t lowAt = FarPointer(0xA000, 0x0000).packed();

    const int rounds = 4000;
    struct Case {
        const char* name;
        MoveRecord record;
    } cases[] = {
        {"block to block, 65536 bytes", {65536, a, 0, b, 0}},
        {"block to conventional memory, 65536 bytes", {65536, a, 0, 0, lowAt}},
        {"program data to block, 65534 bytes", {65534, 0, programAt, b, 0}},
        {"block to program data, 65534 bytes", {65534, a, 0, 0, programAt}},
    };
    bench::CopyBaseline baseline = bench::bestCopy(65536, rounds);
    printf("memcpy of 65536 bytes, best of %zu placements: %.1f MB/s (source at +%zu, destination at +%zu in "
           "their pages); destination 16 bytes past the source: %.1f MB/s\n\n",
           bench::placementCount, megabytesPerSecond(rounds, 65536, baseline.seconds), baseline.best.sourceOffset,
           baseline.best.destOffset, megabytesPerSecond(rounds, 65536, baseline.slowSeconds));
    bool allMet = true;
    for (const Case& c : cases) {
        if (!move(c.record)) {
            printf("%s: the driver refused the move\n", c.name);
            return 1;
        }
        size_t length = c.record.length;
        // The baseline's time scaled to this length: 65,534 bytes take no
        // measurably different time from 65,536.
        double plain = baseline.seconds * length / 65536;
        double driver = bench::fastestRun([&] {
            for (int i = 0; i < rounds; ++i) move(c.record);
        });
        double ratio = plain / driver;
        bool met = ratio >= 0.8;
        allMet = allMet && met;
        printf("%-44s driver %7.1f MB/s, %.2fx the best memcpy (goal 0.80x) %s\n", c.name,
               megabytesPerSecond(rounds, length, driver), ratio, met ? "met" : "MISSED");
    }
    printf("%s\n", allMet ? "all goals met" : "some goals missed");
    placements(a, b, program, rounds);
    return 0;
}
