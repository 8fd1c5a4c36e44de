// 64 KB moves through the emulated driver against the machine's best memcpy
// of as many bytes (BestCopy.h). The driver resolves each end once and copies
// the span in one go, so the goal is at least 0.8 times memcpy's speed. Then
// the same goal at every placement of source and destination in their pages,
// where memcpy itself is slow at some.
#include <stdio.h>
#include <string.h>

#include <chrono>

#include "BestCopy.h"
#include "FarMemory.h"
#include "Interrupts.h"
#include "Machine.h"
#include "TestHooks.h"
#include "XMSMove.h"
#include "memory/EmulatedXmsDriver.h"

namespace {

Registers call(uint8_t function, uint16_t dx = 0, uint16_t bx = 0) {
    Registers regs;
    regs.setAh(function);
    regs.dx = dx;
    regs.bx = bx;
    platform::callFar(host::XmsDriver::entryPoint, regs);
    return regs;
}

bool move(const XMSMove& record) {
    // As the library does it: the record's far address is asked for each time.
    FarPointer at = platform::farPointerTo(&record, sizeof record);
    Registers regs;
    regs.setAh(xmsFunction::move);
    regs.ds = at.segment();
    regs.si = at.offset();
    platform::callFar(host::XmsDriver::entryPoint, regs);
    return regs.ax == 1;
}

double megabytesPerSecond(int rounds, size_t bytes, double seconds) { return rounds * (bytes / 1e6) / seconds; }

// The placement table: moves of 65,520 bytes (the most that fits a far
// address at any offset below 16 in its paragraph) from a source at a given
// offset in its page to a destination a given distance past it modulo 4 KB,
// block to block and block to program data, against memcpy of the same
// bytes at the same placement. Each driver move must reach 0.8 times the best
// memcpy (the baseline), whatever memcpy itself makes of the placement.
bool placementTable(uint16_t a, uint16_t b, uint8_t* program, const bench::CopyBaseline& baseline, int rounds,
                    int runs) {
    const uint32_t length = 65520;
    const size_t sourceOffsets[] = {0, 16, 2048};
    const size_t distances[] = {0, 16, 32, 48, 64, 128, 256, 1024, 2048, 3072, 4032, 4048, 4064, 4080};
    host::XmsDriver& driver = host::Machine::instance().xms();
    const uint8_t* sourceBlock = driver.blockBytes(a);
    const uint8_t* destBlock = driver.blockBytes(b);
    double best = megabytesPerSecond(rounds, 65536, baseline.seconds * rounds / baseline.rounds);
    printf("\nPlacements (%u bytes, %d moves, fastest of %d runs; MB/s; ratio: the slower driver move against the "
           "best memcpy, %.1f MB/s):\n", length, rounds, runs, best);
    printf("%-8s %-11s %9s %9s %9s %7s\n", "source", "dest. past", "memcpy", "block to", "block to", "ratio");
    printf("%-8s %-11s %9s %9s %9s\n", "in page", "the source", "", "block", "program");
    double worst = 1e9;
    for (size_t sourceOffset : sourceOffsets) {
        for (size_t distance : distances) {
            size_t destOffset = (sourceOffset + distance) % 4096;
            uint8_t* programDest = program + destOffset;
            XMSMove toBlock = {length, a, static_cast<uint32_t>(sourceOffset), b, static_cast<uint32_t>(destOffset)};
            XMSMove toProgram = {length, a, static_cast<uint32_t>(sourceOffset), 0,
                                    platform::farPointerTo(programDest, length).packed()};
            // Where the bytes really lie, as the driver's copy sees them.
            size_t realSource = reinterpret_cast<uintptr_t>(sourceBlock + sourceOffset) % 4096;
            if (realSource != sourceOffset || reinterpret_cast<uintptr_t>(destBlock + destOffset) % 4096 != destOffset ||
                reinterpret_cast<uintptr_t>(programDest) % 4096 != destOffset) {
                printf("the blocks or the program data are not where the table needs them\n");
                return false;
            }
            if (!move(toBlock) || !move(toProgram)) {
                printf("the driver refused a move\n");
                return false;
            }
            bench::CopyBuffers buffers(65536);
            bench::Placement at = {sourceOffset, destOffset};
            uint8_t* from = buffers.source(at);
            uint8_t* to = buffers.dest(at);
            double plain = bench::fastestRun([&] {
                for (int r = 0; r < rounds; ++r) {
                    from[r & 0xFF] = static_cast<uint8_t>(r);
                    memcpy(to, from, length);
                    bench::copySink = to[r & 0xFF];
                }
            }, runs);
            double blockToBlock = bench::fastestRun([&] {
                for (int i = 0; i < rounds; ++i) move(toBlock);
            }, runs);
            double blockToProgram = bench::fastestRun([&] {
                for (int i = 0; i < rounds; ++i) move(toProgram);
            }, runs);
            double slower = megabytesPerSecond(rounds, length, blockToBlock > blockToProgram ? blockToBlock : blockToProgram);
            double ratio = slower / best;
            if (ratio < worst) worst = ratio;
            printf("%8zu %11zu %9.0f %9.0f %9.0f %6.2fx %s\n", sourceOffset, distance,
                   megabytesPerSecond(rounds, length, plain), megabytesPerSecond(rounds, length, blockToBlock),
                   megabytesPerSecond(rounds, length, blockToProgram), ratio, ratio >= 0.8 ? "met" : "MISSED");
        }
    }
    printf("every placement at least 0.80x the best memcpy: %s (the slowest %.2fx)\n", worst >= 0.8 ? "met" : "MISSED",
           worst);
    return worst >= 0.8;
}

}

int main() {
    host::Settings settings;
    settings.xmsKB = 1024;
    host::resetMachine(settings);
    // Whole pages, so that both blocks start on a page: the placement table
    // puts each end at an offset within its page.
    uint16_t a = call(xmsFunction::allocate, 72).dx;
    uint16_t b = call(xmsFunction::allocate, 72).dx;
    // Page-aligned, as the blocks are, with a page to spare for the
    // placement table's offsets.
    alignas(4096) static uint8_t program[65536 + 4096];
    uint32_t programAt = platform::farPointerTo(program, 65534).packed();
    const uint32_t lowAt = FarPointer(0xA000, 0x0000).packed();

    const int rounds = 4000;
    struct Case {
        const char* name;
        XMSMove record;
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
        size_t length = c.record.Length;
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
    placementTable(a, b, program, baseline, 1000, 9);
    return 0;
}
