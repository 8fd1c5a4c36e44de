// BENCH.COM: what the library costs on a DOS machine, in the machine's own
// time. Each row times a loop of one operation through the kit and the same
// work written by hand (an inline far call, a store), with the PIT.
//
// Channel 0 is set to mode 2 with the full count, so that it counts down by
// one per PIT clock (1,193,182 Hz) and the BIOS tick still comes every 65,536
// clocks; a reading joins the two. On an emulator at a fixed speed the PIT is
// driven by the instructions run, so a figure is the same in every run: the
// runner turns PIT clocks into cycles with the emulator's speed.
//
// Output, one line each:
//   EMPTY n clocks                    the empty loop, taken off every row
//   ROW name n kit-clocks hand-clocks one row of n operations; hand-clocks 0
//                                     without a hand-written one
//   DIRECT 0|1                        whether direct mode was had (0: a V86
//                                     monitor, and its rows are the moves')
//   FAIL text                         a set-up step that the driver refused
#include <stdint.h>

#include "ConsoleStream.h"
#include "FarMemory.h"
#include "Program.h"
#include "XMSCodes.h"
#include "XMSDriver.h"
#include "XMSHandle.h"
#include "XMSManager.h"
#include "XMSMove.h"

namespace {

inline void outByte(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

inline uint8_t inByte(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

struct Clock {
    uint32_t tick;
    uint32_t count;
};

// With interrupts off the counter can have run out while its interrupt
// waits, and the BIOS tick is then one short: the interrupt request
// register tells.
Clock readClock() {
    Clock c;
    asm volatile("cli" ::: "memory");
    outByte(0x43, 0x00);
    uint8_t low = inByte(0x40);
    uint8_t high = inByte(0x40);
    outByte(0x20, 0x0A);
    uint8_t requests = inByte(0x20);
    uint32_t tick = 0;
    for (uint16_t i = 0; i < 4; ++i) {
        tick |= static_cast<uint32_t>(platform::farReadByte(FarPointer(0x0040, static_cast<uint16_t>(0x006C + i))))
                << (8 * i);
    }
    asm volatile("sti" ::: "memory");
    c.count = static_cast<uint32_t>(low | (high << 8));
    if (c.count == 0) c.count = 65536;
    if ((requests & 1) != 0 && c.count > 32768) ++tick;
    c.tick = tick;
    return c;
}

uint32_t clocksBetween(const Clock& from, const Clock& to) {
    return (to.tick - from.tick) * 65536u + from.count - to.count;
}

void setChannel0(uint8_t mode) {
    outByte(0x43, static_cast<uint8_t>(0x30 | (mode << 1)));
    outByte(0x40, 0);
    outByte(0x40, 0);
}

// The timer's interrupt costs cycles too, and how many of them fall inside
// a loop depends on where between two of them it starts: each loop starts
// just after one, so that a machine whose boot took a little longer or
// shorter gives the same figures.
void waitForTick() {
    FarPointer tick(0x0040, 0x006C);
    uint8_t now = platform::farReadByte(tick);
    while (platform::farReadByte(tick) == now) {
    }
}

template <typename Operation>
__attribute__((noinline)) uint32_t timeLoop(uint32_t n, Operation operation) {
    waitForTick();
    Clock start = readClock();
    for (uint32_t i = 0; i < n; ++i) operation(i);
    Clock end = readClock();
    return clocksBetween(start, end);
}

void report(const char* name, uint32_t n, uint32_t kit, uint32_t hand) {
    consoleOut << "ROW " << name << ' ' << static_cast<unsigned long>(n) << ' ' << static_cast<unsigned long>(kit)
               << ' ' << static_cast<unsigned long>(hand) << '\n';
}

// The driver's entry as a far call reads it from memory: offset, then segment.
uint32_t entry;

inline uint16_t handQueryFree() {
    uint16_t ax = xmsFunction::queryFree << 8, dx;
    asm volatile("lcallw *%[entry]"
                 : "+a"(ax), "=d"(dx)
                 : [entry] "m"(entry)
                 : "ebx", "ecx", "memory", "cc");
    return ax;
}

inline uint16_t handMove(const XMSMove* record) {
    uint16_t ax = xmsFunction::move << 8;
    asm volatile("lcallw *%[entry]"
                 : "+a"(ax)
                 : "S"(record), [entry] "m"(entry)
                 : "ebx", "ecx", "edx", "memory", "cc");
    return ax;
}

uint32_t farAddress(const void* data, uint16_t length) { return platform::farPointerTo(data, length).packed(); }

constexpr uint16_t hitWindow = 8192;
uint8_t plain[hitWindow];
uint8_t pair[256];
uint8_t stash[256];

// Window hits: a block that its window covers whole, so that a walk through
// it never leaves the window.
template <typename T>
void timeHits(XMSManager& xms, const char* putName, const char* getName, uint32_t n) {
    uint16_t h = xms.allocEMB(hitWindow / 1024);
    XMSHandle* block = xms.getEMB(h);
    if (block == nullptr || block->setBufferSize(hitWindow) == 0) {
        consoleOut << "FAIL a block for " << putName << '\n';
        return;
    }
    T value = 7;
    uint32_t kit = timeLoop(n, [&](uint32_t) { block->put(value); });
    uint32_t hand = timeLoop(n, [&](uint32_t i) {
        *reinterpret_cast<volatile T*>(&plain[(i * sizeof(T)) & (hitWindow - 1)]) = value;
    });
    report(putName, n, kit, hand);
    block->seek(0);
    volatile T sink;
    kit = timeLoop(n, [&](uint32_t) {
        T v;
        block->get(v);
        sink = v;
    });
    hand = timeLoop(n, [&](uint32_t i) { sink = *reinterpret_cast<volatile T*>(&plain[(i * sizeof(T)) & (hitWindow - 1)]); });
    report(getName, n, kit, hand);
    xms.freeEMB(h);
}

// The seeks to the last character of each 256 bytes of a 4 KB block, and
// the same seeks each followed by a put of that character: with a 256-byte
// window the put is a miss, and the rows' difference is its cost.
void timeMisses(XMSHandle& block, const char* seekName, const char* missName, uint32_t n) {
    char c = 'x';
    uint32_t seeks = timeLoop(n, [&](uint32_t i) { block.seek(((i << 8) + 255) & 255); });
    uint32_t misses = timeLoop(n, [&](uint32_t i) {
        block.seek(((i << 8) + 255) & 4095);
        block.put(c);
    });
    report(seekName, n, seeks, 0);
    report(missName, n, misses, 0);
}

// A plain copy of conventional memory, as a program would write it: whole
// double words with one string instruction.
inline void plainCopy(void* to, const void* from, uint16_t bytes) {
    uint32_t words = bytes / 4u;
    uint32_t destination = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(to));
    uint32_t source = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(from));
    asm volatile("rep movsl (%%esi), %%es:(%%edi)" : "+D"(destination), "+S"(source), "+c"(words) : : "memory");
}

// The same for a few bytes, one string instruction of single bytes: what a
// program writes to copy a value of any width.
inline void plainCopyBytes(void* to, const void* from, uint16_t bytes) {
    uint32_t count = bytes;
    uint32_t destination = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(to));
    uint32_t source = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(from));
    asm volatile("rep movsb (%%esi), %%es:(%%edi)" : "+D"(destination), "+S"(source), "+c"(count) : : "memory");
}

constexpr uint16_t directKB = 16;
uint8_t copyTarget[4096];

// A row's name: a stem and what it times.
const char* rowName(const char* stem, const char* what) {
    static char name[40];
    uint16_t i = 0;
    for (const char* p = stem; *p != 0; ++p) name[i++] = *p;
    for (const char* p = what; *p != 0; ++p) name[i++] = *p;
    name[i] = 0;
    return name;
}

// Typed values in direct mode beside a plain store or load, and the same
// values through the moves (buffering off: one 0Bh a value, two for a
// character, whose pair is read first).
template <typename T>
void timeDirectValues(XMSHandle& block, int direct, const char* type, uint32_t n, uint32_t movesN) {
    T value = 7;
    volatile T sink;
    block.seek(0);
    uint32_t kit = timeLoop(n, [&](uint32_t) { block.put(value); });
    uint32_t hand = timeLoop(n, [&](uint32_t i) {
        *reinterpret_cast<volatile T*>(&plain[(i * sizeof(T)) & (hitWindow - 1)]) = value;
    });
    report(rowName("direct-put-", type), n, kit, hand);
    block.seek(0);
    kit = timeLoop(n, [&](uint32_t) {
        T v;
        block.get(v);
        sink = v;
    });
    hand = timeLoop(n, [&](uint32_t i) { sink = *reinterpret_cast<volatile T*>(&plain[(i * sizeof(T)) & (hitWindow - 1)]); });
    report(rowName("direct-get-", type), n, kit, hand);
    block.setDirect(0);
    block.setBuffering(0);
    block.seek(0);
    kit = timeLoop(movesN, [&](uint32_t) { block.put(value); });
    report(rowName("moves-put-", type), movesN, kit, 0);
    block.seek(0);
    kit = timeLoop(movesN, [&](uint32_t) {
        T v;
        block.get(v);
        sink = v;
    });
    report(rowName("moves-get-", type), movesN, kit, 0);
    block.setBuffering(1);
    block.setDirect(direct);
}

// write and read of `bytes` at 0 in direct mode beside a plain copy of as
// many bytes, and the same through the moves (buffering off).
void timeDirectBlocks(XMSHandle& block, int direct, uint16_t bytes, const char* size, uint32_t n) {
    FarPointer at = platform::farPointerTo(plain, bytes);
    uint32_t hand = timeLoop(n, [&](uint32_t) { plainCopy(copyTarget, plain, bytes); });
    for (int moved = 0; moved < 2; ++moved) {
        if (moved != 0) {
            block.setDirect(0);
            block.setBuffering(0);
        }
        uint32_t kit = timeLoop(n, [&](uint32_t) {
            uint16_t count = bytes;
            block.write(at, &count, 0);
        });
        report(rowName(moved != 0 ? "moves-write-" : "direct-write-", size), n, kit, moved != 0 ? 0 : hand);
        kit = timeLoop(n, [&](uint32_t) {
            uint16_t count = bytes;
            block.read(at, &count, 0);
        });
        report(rowName(moved != 0 ? "moves-read-" : "direct-read-", size), n, kit, moved != 0 ? 0 : hand);
    }
    block.setBuffering(1);
    block.setDirect(direct);
}

void timeDirect(XMSManager& xms) {
    uint16_t h = xms.allocEMB(directKB);
    XMSHandle* block = xms.getEMB(h);
    if (block == nullptr) {
        consoleOut << "FAIL a block for direct mode\n";
        return;
    }
    int direct = block->setDirect(1);
    consoleOut << "DIRECT " << direct << '\n';
    {
        int16_t value = 7;
        uint32_t n = 100000;
        uint32_t hand = timeLoop(n, [&](uint32_t i) { plainCopyBytes(&copyTarget[(i * 2) & 4095], &value, 2); });
        report("plain-copy-2", n, 0, hand);
    }
    timeDirectValues<char>(*block, direct, "char", 100000, 10000);
    timeDirectValues<int16_t>(*block, direct, "int", 100000, 10000);
    timeDirectValues<int32_t>(*block, direct, "long", 100000, 10000);
    timeDirectBlocks(*block, direct, 256, "256", 10000);
    timeDirectBlocks(*block, direct, 4096, "4k", 2000);
    // The miss row's seeks and puts: no window to miss in direct mode.
    timeMisses(*block, "direct-seek", "direct-miss-put-char", 10000);
    // The stash walk: 4096 characters put, beside 4096 plain stores.
    uint32_t walks = 40;
    char c = 'x';
    block->seek(0);
    uint32_t kit = timeLoop(walks, [&](uint32_t) {
        for (uint16_t i = 0; i < 4096; ++i) block->put(c);
    });
    uint32_t hand = timeLoop(walks, [&](uint32_t) {
        for (uint16_t i = 0; i < 4096; ++i) *reinterpret_cast<volatile char*>(&copyTarget[i]) = c;
    });
    report("direct-walk-4k", walks, kit, hand);
    xms.freeEMB(h);
}
}

int programMain(int, char**) {
    XMSManager xms;
    if (XMSManager::present == 0) {
        consoleOut << "FAIL no XMS driver\n";
        return 1;
    }
    XMSHandle::manager = &xms;
    entry = xmsEntry.packed();
    setChannel0(2);

    consoleOut << "EMPTY 200000 " << static_cast<unsigned long>(timeLoop(200000, [](uint32_t) { asm volatile(""); }))
               << '\n';

    {
        uint32_t n = 100000;
        uint32_t kit = timeLoop(n, [](uint32_t) { xmsQueryFree(1); });
        uint32_t hand = timeLoop(n, [](uint32_t) { handQueryFree(); });
        report("call-08h", n, kit, hand);
    }

    uint16_t h = xms.allocEMB(4);
    if (h == 0) {
        consoleOut << "FAIL allocate 4 KB\n";
        setChannel0(3);
        return 1;
    }
    {
        uint32_t n = 20000;
        FarPointer at = platform::farPointerTo(pair, 2);
        uint32_t kit = timeLoop(n, [&](uint32_t) {
            xms.copyToEMB(h, 0, at, 2);
            xms.copyFromEMB(at, h, 0, 2);
        });
        XMSMove to = {2, 0, at.packed(), h, 0};
        XMSMove from = {2, h, 0, 0, at.packed()};
        uint32_t hand = timeLoop(n, [&](uint32_t) {
            handMove(&to);
            handMove(&from);
        });
        report("moves-manager", n, kit, hand);
        kit = timeLoop(n, [&](uint32_t) {
            xmsMove(&to);
            xmsMove(&from);
        });
        report("moves-binding", n, kit, hand);
    }

    timeHits<char>(xms, "hit-put-char", "hit-get-char", 200000);
    timeHits<int16_t>(xms, "hit-put-int", "hit-get-int", 200000);
    timeHits<int32_t>(xms, "hit-put-long", "hit-get-long", 200000);

    // A walk through a 4 KB block with stashview's 256-byte window: one miss
    // (the window written back and loaded again) every 256 characters.
    {
        XMSHandle* block = xms.getEMB(h);
        if (block == nullptr || block->setBufferSize(256) == 0 || block->seek(0) == 0) {
            consoleOut << "FAIL a 256-byte window\n";
        } else {
            uint32_t walks = 40;
            char c = 'x';
            uint32_t kit = timeLoop(walks, [&](uint32_t) {
                for (uint16_t i = 0; i < 4096; ++i) block->put(c);
            });
            // By hand: the bytes stored into a buffer, and each 256 of them
            // moved to the block once.
            uint32_t stashAddress = farAddress(stash, sizeof stash);
            uint32_t hand = timeLoop(walks, [&](uint32_t) {
                for (uint16_t part = 0; part < 16; ++part) {
                    for (uint16_t i = 0; i < 256; ++i) *reinterpret_cast<volatile char*>(&stash[i]) = c;
                    XMSMove m = {256, 0, stashAddress, h, part * 256u};
                    handMove(&m);
                }
            });
            report("walk-4k", walks, kit, hand);
            // A miss alone: the last character of the window is put, so that
            // the position leaves it. The seek to that character is a hit; the
            // same seeks inside one window are timed alone and taken off.
            uint32_t n = 10000;
            block->seek(0);
            timeMisses(*block, "miss-seek", "miss-put-char", n);
            // The two moves of a miss, through the manager and by hand.
            FarPointer window = platform::farPointerTo(stash, sizeof stash);
            kit = timeLoop(n, [&](uint32_t) {
                xms.copyToEMB(h, 0, window, 256);
                xms.copyFromEMB(window, h, 0, 256);
            });
            XMSMove out = {256, 0, stashAddress, h, 0};
            XMSMove in = {256, h, 0, 0, stashAddress};
            hand = timeLoop(n, [&](uint32_t) {
                handMove(&out);
                handMove(&in);
            });
            report("moves-256", n, kit, hand);
        }
    }
    xms.freeEMB(h);
    timeDirect(xms);
    setChannel0(3);
    return 0;
}
