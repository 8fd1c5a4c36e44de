// What the window buys: driver calls for stashview's workload with the window
// and without it, the time of a typed value served from the window against a
// plain byte store, and the library's 64 KB moves against memcpy.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "BestCopy.h"
#include "Console.h"
#include "FarMemory.h"
#include "Machine.h"
#include "TestHooks.h"
#include "XMSHandle.h"
#include "XMSManager.h"

namespace {

struct Function {
    uint8_t number;
    const char* name;
};

const Function functions[] = {
    {xmsFunction::queryFree, "query free"},  {xmsFunction::allocate, "allocate"},
    {xmsFunction::release, "free"},          {xmsFunction::move, "move"},
    {xmsFunction::reallocate, "reallocate"},
};

struct Calls {
    unsigned long byFunction[sizeof functions / sizeof functions[0]];
    unsigned long total;
};

Calls countCalls() {
    Calls c = {};
    for (size_t i = 0; i < sizeof functions / sizeof functions[0]; ++i) {
        c.byFunction[i] = host::xmsCalls(functions[i].number);
    }
    c.total = host::xmsCallsTotal();
    return c;
}

void freshMachine(uint32_t kb) {
    host::Settings settings;
    settings.xmsKB = kb;
    host::resetMachine(settings);
}

// stashview's use of its blocks: three 4 KB blocks with 256-byte windows,
// 4000 bytes put one character at a time into each, then one 4000-byte read
// of each to the colour text screen, then the frees.
Calls stashviewWorkload(bool buffered) {
    freshMachine(1024);
    XMSManager xms;
    XMSHandle::manager = &xms;
    host::resetXmsCallCounts();
    XMSHandle* blocks[3];
    for (int i = 0; i < 3; ++i) {
        uint16_t handle = xms.allocEMB(4);
        blocks[i] = xms.getEMB(handle);
        blocks[i]->setBufferSize(256);
        if (!buffered) blocks[i]->setBuffering(0);
        blocks[i]->seek(0);
        const char letter = static_cast<char>('a' + i);
        const char attribute = 7;
        for (unsigned k = 0; k < platform::textScreenBytes; k += 2) {
            blocks[i]->put(letter);
            blocks[i]->put(attribute);
        }
    }
    for (XMSHandle* block : blocks) {
        uint16_t count = platform::textScreenBytes;
        block->read(platform::textScreen, &count, 0);
    }
    for (XMSHandle* block : blocks) xms.discardEMB(block->handle);
    XMSHandle::manager = nullptr;
    return countCalls();
}

volatile uint8_t sink;

void economy(FILE* out) {
    Calls buffered = stashviewWorkload(true);
    Calls direct = stashviewWorkload(false);
    fprintf(out, "Driver calls for stashview's workload (3 blocks of 4 KB, 256-byte windows,\n");
    fprintf(out, "4000 single-character puts and one 4000-byte read per block, then the frees):\n\n");
    fprintf(out, "| function | window in use | buffering off |\n|---|---:|---:|\n");
    for (size_t i = 0; i < sizeof functions / sizeof functions[0]; ++i) {
        fprintf(out, "| %02Xh %s | %lu | %lu |\n", functions[i].number, functions[i].name, buffered.byFunction[i],
                direct.byFunction[i]);
    }
    fprintf(out, "| all | %lu | %lu |\n", buffered.total, direct.total);
    fprintf(out, "| per block | %lu | %lu |\n\n", buffered.total / 3, direct.total / 3);
    fprintf(out, "Goal: at most 40 calls per block with the window: %s.\n\n", buffered.total <= 120 ? "met" : "MISSED");
}

// Typed values that the window serves against a plain loop that stores (or
// loads) one byte per step into an array of the block's size, wrapping at
// its end as the position does. The array is reached through a volatile
// pointer so that the compiler keeps one store per byte instead of turning
// the loop into a block fill.
void windowHits(FILE* out) {
    freshMachine(1024);
    XMSManager xms;
    XMSHandle::manager = &xms;
    const int32_t blockBytes = 32768;
    XMSHandle* h = xms.getEMB(xms.allocEMB(blockBytes / 1024));
    h->setBufferSize(blockBytes);  // the window covers the block: every access hits
    h->seek(0);
    const long steps = 20000000;
    std::vector<uint8_t> array(blockBytes);
    volatile uint8_t* plain = array.data();

    host::resetXmsCallCounts();
    double put = bench::fastestRun([&] {
        for (long i = 0; i < steps; ++i) {
            const char c = static_cast<char>(i);
            h->put(c);
        }
    });
    double get = bench::fastestRun([&] {
        char c = 0;
        uint8_t sum = 0;
        for (long i = 0; i < steps; ++i) {
            h->get(c);
            sum = static_cast<uint8_t>(sum + c);
        }
        sink = sum;
    });
    unsigned long callsOnHits = host::xmsCallsTotal();
    // For scale: the same put with buffering off, two driver moves each.
    h->setBuffering(0);
    const long directSteps = steps / 100;
    double direct = bench::fastestRun([&] {
        for (long i = 0; i < directSteps; ++i) {
            const char c = static_cast<char>(i);
            h->put(c);
        }
    });
    double store = bench::fastestRun([&] {
        int32_t at = 0;
        for (long i = 0; i < steps; ++i) {
            plain[at] = static_cast<uint8_t>(i);
            if (++at == blockBytes) at = 0;
        }
    });
    double load = bench::fastestRun([&] {
        int32_t at = 0;
        uint8_t sum = 0;
        for (long i = 0; i < steps; ++i) {
            sum = static_cast<uint8_t>(sum + plain[at]);
            if (++at == blockBytes) at = 0;
        }
        sink = sum;
    });
    xms.freeEMB(h->handle);
    XMSHandle::manager = nullptr;

    double ns = 1e9 / steps;
    fprintf(out, "Window hits (%ld single characters each, best of 5 runs; %lu driver calls):\n\n", steps, callsOnHits);
    fprintf(out, "| operation | ns per byte | plain loop, ns per byte | ratio (goal: within 3x) |\n|---|---:|---:|---:|\n");
    fprintf(out, "| put | %.2f | %.2f | %.2fx %s |\n", put * ns, store * ns, put / store, put / store <= 3 ? "met" : "MISSED");
    fprintf(out, "| get | %.2f | %.2f | %.2fx %s |\n\n", get * ns, load * ns, get / load, get / load <= 3 ? "met" : "MISSED");
    fprintf(out, "With buffering off the same put takes %.0f ns (two driver moves).\n\n", direct * 1e9 / directSteps);
}

// The library's moves of 64 KB through the emulated driver against the
// machine's best memcpy of as many bytes (BestCopy.h). A far address names at
// most 65,535 bytes of the program's data, so moves between conventional
// memory and a block carry 65,534, the largest even count.
void bigMoves(FILE* out) {
    freshMachine(1024);
    XMSManager xms;
    uint16_t a = xms.allocEMB(64);
    uint16_t b = xms.allocEMB(64);
    // Page-aligned, as the blocks are: no slow placement (see xms_move_bench).
    alignas(4096) static uint8_t program[65536];
    FarPointer programAt = platform::farPointerTo(program, 65534);
    const int rounds = 4000;
    bench::CopyBaseline baseline = bench::bestCopy(65536, rounds);

    struct Case {
        const char* name;
        uint32_t bytes;
        int (*move)(XMSManager&, uint16_t, uint16_t, FarPointer);
    } cases[] = {
        {"copyEMBToEMB, 65,536 bytes", 65536,
         [](XMSManager& m, uint16_t x, uint16_t y, FarPointer) { return m.copyEMBToEMB(y, 0, x, 0, 65536); }},
        {"copyToEMB, 65,534 bytes", 65534,
         [](XMSManager& m, uint16_t, uint16_t y, FarPointer p) { return m.copyToEMB(y, 0, p, 65534); }},
        {"copyFromEMB, 65,534 bytes", 65534,
         [](XMSManager& m, uint16_t x, uint16_t, FarPointer p) { return m.copyFromEMB(p, x, 0, 65534); }},
    };
    double megabytes = rounds * (65536 / 1e6);
    fprintf(out, "64 KB moves through the library and the emulated driver (%d each, best of 5 runs), against\n", rounds);
    fprintf(out, "memcpy at its best of %zu placements of page-aligned buffers: %.0f MB/s (at the slow one, the\n",
            bench::placementCount, megabytes / baseline.seconds);
    fprintf(out, "destination 16 bytes past the source modulo 4 KB: %.0f MB/s):\n\n", megabytes / baseline.slowSeconds);
    fprintf(out, "| move | driver MB/s | speed against the best memcpy (goal: at least 0.8x) |\n|---|---:|---:|\n");
    for (const Case& c : cases) {
        if (c.move(xms, a, b, programAt) != 1) {
            fprintf(out, "| %s | refused | |\n", c.name);
            continue;
        }
        double moved = bench::fastestRun([&] {
            for (int i = 0; i < rounds; ++i) c.move(xms, a, b, programAt);
        });
        double ratio = baseline.seconds * c.bytes / 65536 / moved;
        fprintf(out, "| %s | %.0f | %.2fx %s |\n", c.name, rounds * (c.bytes / 1e6) / moved, ratio,
                ratio >= 0.8 ? "met" : "MISSED");
    }
    fprintf(out, "\n");
    xms.freeEMB(a);
    xms.freeEMB(b);
}

}

int main() {
    printf("window_bench (%s build)\n\n", XMSKIT_BUILD_TYPE[0] != '\0' ? XMSKIT_BUILD_TYPE : "unoptimised");
    economy(stdout);
    windowHits(stdout);
    bigMoves(stdout);
    return 0;
}
