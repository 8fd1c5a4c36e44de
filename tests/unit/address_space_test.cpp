/*
 * Checks how emulated far pointers turn into bytes: through the A20 gate, in emulated low memory,
 * or in program data mapped into the program area. Most tests build their own AddressSpace, map
 * some arrays and compare what read, write, resolve and lowMemory make of the same linear address.
 * Where a region lands follows from the regions mapped before it, so the order of the map calls is
 * part of each mapping test. The heap test goes through the platform functions and the shared
 * machine instead, and resets that machine first.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "memory/AddressSpace.h"
#include "FarMemory.h"
#include "Heap.h"
#include "Machine.h"
#include "TestHooks.h"

namespace {

using host::AddressSpace;

TEST(AddressSpaceGate, A20DecidesWhetherTheTopWrapsOrReachesTheHma) {
    struct Case {
        FarPointer at;
        bool a20;
        uint32_t reaches;  // linear address of the byte that is read
    };
    // A linear address is segment * 16 + offset: FFFF:0010 gives 0xFFFF0 + 0x10 = 0x100000. With
    // A20 off, bit 20 is dropped and the same pointer reaches 0; with it on, the pointer reaches
    // the first byte of the HMA.
    const Case cases[] = {
        {FarPointer(0xFFFF, 0x0010), false, 0x000000},
        {FarPointer(0xFFFF, 0x0010), true, 0x100000},
        {FarPointer(0xFFFF, 0xFFFF), false, 0x00FFEF},
        {FarPointer(0xFFFF, 0xFFFF), true, 0x10FFEF},
        {FarPointer(0xFFFF, 0x000F), false, 0x0FFFFF},  // just below the wrap
        {FarPointer(0xF800, 0x8000), true, 0x100000},
        {FarPointer(0xB800, 0x0000), false, 0x0B8000},
    };
    for (const Case& c : cases) {
        AddressSpace memory;
        memory.setA20(c.a20);
        EXPECT_EQ(memory.gatedLinear(c.at), c.reaches);
        // The byte is planted at the expected linear address, past the gate, so the read below
        // finds it only if the far pointer really leads there. The write uses another value, which
        // the planted byte cannot be mistaken for.
        memory.lowMemory(c.reaches, 1)[0] = 0x5A;
        EXPECT_EQ(memory.read(c.at), 0x5A) << std::hex << c.at.packed() << " a20 " << c.a20;
        memory.write(c.at, 0xA5);
        EXPECT_EQ(memory.lowMemory(c.reaches, 1)[0], 0xA5);
    }
}

TEST(AddressSpaceLowMemory, StartsWithACleanScreenAndStopsAtTheHmaEnd) {
    AddressSpace memory;
    const uint8_t* screen = memory.lowMemory(0xB8000, 4000);
    ASSERT_NE(screen, nullptr);
    // A text screen is 80 * 25 cells of two bytes, the character at the even offset and its
    // attribute after it.
    for (int i = 0; i < 4000; i += 2) {
        ASSERT_EQ(screen[i], ' ') << i;
        ASSERT_EQ(screen[i + 1], 0x07) << i;
    }
    EXPECT_EQ(memory.read(FarPointer(0xB800, 0x0001)), 0x07);

    // The last byte is 0x10FFEF, so an empty range may start at 0x10FFF0 but a range of one byte
    // may not. 0xFFFFFFFF + 2 wraps to 1 in 32 bits, and a check on the plain sum would let it
    // through.
    const struct {
        uint32_t linear;
        uint32_t count;
        bool ok;
    } ranges[] = {
        {0, 0x10FFF0, true},           {0x10FFEF, 1, true},     {0x10FFF0, 0, true},
        {0x10FFF0, 1, false},          {0x10FFEF, 2, false},    {0xFFFFFFFF, 2, false},
        {0x10000, 0x90000, true},  // the program area, while it holds no region
    };
    for (const auto& r : ranges) {
        EXPECT_EQ(memory.lowMemory(r.linear, r.count) != nullptr, r.ok) << std::hex << r.linear << "+" << r.count;
    }
}

TEST(AddressSpaceRegions, FarPointersReachProgramDataAndNoFurther) {
    AddressSpace memory;
    uint8_t bytes[40];
    for (int i = 0; i < 40; ++i) bytes[i] = static_cast<uint8_t>(i);
    // Only 20 of the 40 bytes are named; the others are there to show that an access past the
    // region leaves them alone.
    FarPointer at = memory.map(bytes, 20);

    EXPECT_EQ(at.offset(), 0);
    EXPECT_GE(at.linear(), AddressSpace::programAreaStart);
    EXPECT_LT(at.linear(), AddressSpace::programAreaEnd);
    EXPECT_EQ(memory.map(bytes, 20), at) << "the same bytes, the same address";
    EXPECT_NE(memory.map(bytes, 21), at);
    EXPECT_EQ(memory.map(nullptr, 4), FarPointer());

    EXPECT_EQ(memory.read(at.plus(19)), 19);
    memory.write(at.plus(3), 0xEE);
    EXPECT_EQ(bytes[3], 0xEE);

    // Counted as a difference: one refused read and one refused write add 2.
    unsigned long refused = memory.refusedAccesses();
    EXPECT_EQ(memory.read(at.plus(20)), 0xFF) << "past the named bytes";
    memory.write(at.plus(20), 0x11);
    EXPECT_EQ(bytes[20], 20);
    EXPECT_EQ(memory.refusedAccesses(), refused + 2);

    const struct {
        uint32_t linear;
        uint32_t count;
        bool ok;
    } spans[] = {
        {at.linear(), 20, true},
        {at.linear() + 19, 1, true},
        {at.linear() + 20, 0, true},
        {at.linear(), 21, false},      // crosses the end
        {at.linear() + 18, 4, false},  // so does this
        {at.linear() - 4, 8, false},   // runs into the region from below
    };
    for (const auto& s : spans) {
        uint8_t* p = memory.resolve(s.linear, s.count);
        EXPECT_EQ(p != nullptr, s.ok) << std::hex << s.linear << "+" << s.count;
        // An empty span only has to give a pointer that is not null; where it points is not
        // checked.
        if (p != nullptr && s.count != 0) {
            EXPECT_EQ(p, bytes + (s.linear - at.linear()));
        }
    }
    EXPECT_EQ(memory.lowMemory(at.linear(), 1), nullptr) << "the program's bytes are not emulated memory";
}

TEST(AddressSpaceRegions, TwoRegionsSideBySideStayApart) {
    AddressSpace memory;
    uint8_t a[16], b[16];
    FarPointer first = memory.map(a, 16);
    FarPointer second = memory.map(b, 16);
    ASSERT_EQ(second.linear(), first.linear() + 16);
    // The span covers the last 8 bytes of one region and the first 8 of the next. Their addresses
    // touch, but a and b are separate arrays, so no single pointer could serve both halves.
    EXPECT_EQ(memory.resolve(first.linear() + 8, 16), nullptr);
    EXPECT_EQ(memory.resolve(second.linear(), 16), b);
}

TEST(AddressSpaceRegions, AFullAreaForgetsItsOldestRegions) {
    // An area of 64 KB + 32 bytes: two 64 KB regions cannot both be mapped.
    AddressSpace memory(0x20000, 0x30020);
    std::vector<uint8_t> big(0xFFFF, 1), other(0xFFFF, 2);
    uint8_t small[16] = {3};
    // 0xFFFF bytes take up 0x10000, since regions start on 16-byte boundaries. The small region
    // therefore lands at 0x20000 + 0x10000 = 0x30000 and ends at 0x30010, which leaves 16 bytes of
    // the area.
    FarPointer bigAt = memory.map(big.data(), 0xFFFF);
    FarPointer smallAt = memory.map(small, 16);
    EXPECT_EQ(smallAt.linear(), 0x30000u);
    EXPECT_EQ(memory.regionCount(), 2u);

    FarPointer otherAt = memory.map(other.data(), 0xFFFF);
    EXPECT_EQ(otherAt, bigAt) << "placed from the start again";
    EXPECT_EQ(memory.read(otherAt), 2);
    EXPECT_EQ(memory.regionCount(), 2u);
    EXPECT_EQ(memory.read(smallAt), 3) << "not in the way, still mapped";

    // The first region is gone: its bytes get a new region when asked for
    // again, which pushes out the one now in its way.
    FarPointer again = memory.map(big.data(), 0xFFFF);
    EXPECT_EQ(memory.read(again), 1);
    EXPECT_EQ(memory.read(smallAt), 3);
    EXPECT_EQ(memory.regionCount(), 2u);
}

TEST(AddressSpaceRegions, RecentRegionsAreSteppedOverWhenTheAreaFills) {
    // 64 KB + 128 bytes: one region of 16 bytes, one of 64 KB, seven more of
    // 16 bytes fill it exactly.
    AddressSpace memory(0x20000, 0x30080);
    uint8_t small[8][16];
    std::vector<uint8_t> big(0xFFFF, 1);
    for (int i = 0; i < 8; ++i) memset(small[i], 10 + i, 16);
    // The layout is kept at 0x20000, the big region at 0x20010 and the seven small ones from
    // 0x30010; 7 * 16 = 0x70 takes them to the area's end at 0x30080.
    FarPointer kept = memory.map(small[0], 16);
    FarPointer bigAt = memory.map(big.data(), 0xFFFF);
    for (int i = 1; i < 8; ++i) memory.map(small[i], 16);
    ASSERT_EQ(memory.regionCount(), 9u);

    EXPECT_EQ(memory.map(small[0], 16), kept);  // handed out again: recent
    uint8_t next[16] = {99};
    // Nothing is free at the end, so the search starts over at 0x20000. The region there was just
    // handed out again and stays; the new one goes to 0x20010, where the big region has to give
    // way. One region leaves and one comes, so the count stays 9.
    FarPointer nextAt = memory.map(next, 16);
    EXPECT_EQ(nextAt.linear(), kept.linear() + 16) << "stepped over the recent region";
    EXPECT_EQ(memory.read(kept), 10);
    EXPECT_EQ(memory.read(nextAt), 99);
    EXPECT_EQ(memory.resolve(bigAt.linear(), 0xFFFF), nullptr) << "the old 64 KB region made room";
    EXPECT_EQ(memory.regionCount(), 9u);
}

TEST(AddressSpaceRegions, ReleasedHeapBlocksStopBeingReachable) {
    host::resetMachine();
    AddressSpace& memory = host::Machine::instance().memory();
    auto* block = static_cast<uint8_t*>(platform::heapAllocate(64));
    ASSERT_NE(block, nullptr);
    memset(block, 0x42, 64);
    uint8_t survivor[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    FarPointer whole = platform::farPointerTo(block, 64);
    FarPointer inner = platform::farPointerTo(block + 10, 4);
    FarPointer kept = platform::farPointerTo(survivor, 8);
    ASSERT_EQ(platform::farReadByte(inner), 0x42);

    // The release must take both regions that point into the block, the whole one and the inner
    // one. The survivor lies on the stack and keeps its region.
    platform::heapRelease(block);
    // Under the address sanitizer a read of the freed block would stop here.
    EXPECT_EQ(platform::farReadByte(whole), 0);
    EXPECT_EQ(platform::farReadByte(inner), 0);
    platform::farWriteByte(whole.plus(1), 9);
    EXPECT_EQ(memory.lowMemory(whole.linear() + 1, 1)[0], 9) << "emulated memory now";
    EXPECT_EQ(platform::farReadByte(kept), 7);
}

// Giving a block back drops the regions that reach into it, not those of
// the bytes right before it.
TEST(AddressSpaceRegions, ABlockGivenBackLeavesTheRegionRightBeforeIt) {
    AddressSpace memory;
    uint8_t bytes[48];
    for (uint8_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    FarPointer before = memory.map(bytes, 16);  // ends where the block starts
    FarPointer inside = memory.map(bytes + 16, 8);
    FarPointer empty = memory.map(bytes + 16, 0);
    FarPointer across = memory.map(bytes + 8, 16);  // starts before the block, ends inside it
    // The block is bytes 16 to 47. The regions cover 0 to 15, 16 to 23, nothing at 16, and 8 to
    // 23, so only the first has no part in it and remains.
    memory.unmapWithin(bytes + 16, 32);
    EXPECT_EQ(memory.regionCount(), 1u);
    EXPECT_EQ(memory.read(across), 0) << "emulated memory now";
    EXPECT_EQ(memory.read(before), 1);
    EXPECT_EQ(memory.read(before.plus(15)), 16);
    EXPECT_EQ(memory.read(inside), 0) << "emulated memory now";
    // Mapping the same bytes and length again returns the existing region's address, so a
    // different address proves that the empty region was dropped too.
    EXPECT_NE(memory.map(bytes + 16, 0), empty) << "a fresh region: the old one is gone";
}

TEST(AddressSpaceRegions, EmptyRegionsHaveAnAddressButNoBytes) {
    AddressSpace memory;
    uint8_t byte = 5;
    FarPointer none = memory.map(&byte, 0);
    FarPointer next = memory.map(&byte, 1);
    EXPECT_NE(none, next);
    EXPECT_NE(memory.resolve(none.linear(), 0), nullptr);
    // The address belongs to the empty region alone: asking for one byte there must fail and not
    // run on into the region of the same byte mapped next.
    EXPECT_EQ(memory.resolve(none.linear(), 1), nullptr);
    EXPECT_EQ(memory.read(next), 5);
}

}
