#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "HandleFixture.h"

namespace {

using WindowTest = HandleTest;

// Valid positions run from 0 to size - 1, so 4096 is already outside a 4 KB block. The seek to 77
// before each case gives a refused seek something to keep: it neither clamps nor wraps.
TEST_F(WindowTest, SeekAcceptsOnlyOffsetsInsideTheBlock) {
    struct Case {
        int32_t pos;
        int result;
        int32_t position;
    } cases[] = {
        {4095, 1, 4095}, {0, 1, 0}, {4096, 0, 77}, {-1, 0, 77}, {std::numeric_limits<int32_t>::min(), 0, 77},
    };
    XMSHandle& h = block(4);
    for (const Case& c : cases) {
        ASSERT_EQ(h.seek(77), 1);
        EXPECT_EQ(h.seek(c.pos), c.result) << c.pos;
        EXPECT_EQ(position(h), c.position) << c.pos;
    }
}

// The result is the sum modulo 4096, brought back to 0 or above: 3 - 12293 = -12290, and four
// blocks of 4096 added give 4094. 4095 plus the largest int32_t does not fit 32 bits; that step is
// 4095 modulo 4096, and 4095 + 4095 = 8190 leaves 4094.
TEST_F(WindowTest, AdvanceWrapsIntoTheBlockWhateverTheStep) {
    struct Case {
        int32_t from;
        int32_t n;
        int32_t to;
    } cases[] = {
        {4095, 1, 0},
        {4094, 4, 2},
        {100, 0, 100},
        {0, -1, 4095},
        {3, -4096 * 3 - 5, 4094},
        {10, 4096 * 3 + 5, 15},
        {4095, std::numeric_limits<int32_t>::max(), 4094},
        {0, std::numeric_limits<int32_t>::min(), 0},
    };
    XMSHandle& h = block(4);
    for (const Case& c : cases) {
        ASSERT_EQ(h.seek(c.from), 1);
        h.advance(c.n);
        EXPECT_EQ(position(h), c.to) << c.from << " + " << c.n;
        EXPECT_EQ(h.inWindow(position(h)), 1) << "the window follows the position";
    }
}

// Blocks past 1 GiB, past 2 GB and up to 4 GB less 1 KB: positions and
// steps whose sums pass 2 to the 31st or the 32nd wrap as in a small block,
// and the value put at the new position arrives there and nowhere else.
class LargeBlockTest : public HandleTest {
protected:
    void SetUp() override {
        host::Settings settings;
        settings.xmsKB = XMSManager::largestBlockKB;
        host::resetMachine(settings);
        xms.reset(new XMSManager());
        XMSHandle::manager = xms.get();
    }
};

TEST_F(LargeBlockTest, AdvanceAndTransfersNearTheEndOfBlocksUpTo4GB) {
    constexpr int32_t most = std::numeric_limits<int32_t>::max();
    constexpr int32_t least = std::numeric_limits<int32_t>::min();
    struct Case {
        uint32_t kb;
        uint32_t from;
        int32_t n;
        uint32_t to;
    } cases[] = {
        {2000000, 1185590269, 1185590210, 323180479},
        {2000000, 2047999999, most, 99483646},
        {2097152, 2147483647, 1, 0},
        {2097152, 2147483640, most, 2147483639},
        {4194303, 4294966271u, 1, 0},
        {4194303, 0, -1, 4294966271u},
        {4194303, 3000000000u, most, 852517375},
        {4194303, 100, least, 2147482724},
        {4194303, 4294966270u, least, 2147482622},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kb) + " KB: " + std::to_string(c.from) + " + " + std::to_string(c.n));
        uint16_t handle = xms->allocAnyEMB(c.kb);
        ASSERT_NE(handle, 0);
        XMSHandle& h = *xms->getEMB(handle);
        ASSERT_EQ(h.setBufferSize(256), 1);
        ASSERT_EQ(h.seek(c.from), 1);
        h.advance(c.n);
        EXPECT_EQ(position(h), c.to);
        EXPECT_EQ(h.inWindow(c.to), 1) << "the window follows the position";
        char v = 'z';
        h.put(v);
        EXPECT_EQ(position(h), (int64_t(c.to) + 1) % size(h));
        ASSERT_EQ(h.flushWindow(), 1);
        const uint8_t* bytes = blockBytes(h);
        EXPECT_EQ(bytes[c.to], 'z');

        // The last bytes: a read is cut to them, a long wraps the position.
        uint8_t last[300];
        uint16_t count = sizeof last;
        uint32_t end = h.sizeInBytes();
        EXPECT_EQ(h.read(platform::farPointerTo(last, sizeof last), &count, end - 100), 1);
        EXPECT_EQ(count, 100);
        EXPECT_EQ(position(h), end - 100);
        count = 3;
        EXPECT_EQ(h.write(platform::farPointerTo(last, sizeof last), &count, end - 3), 0) << "odd: 3 bytes left";
        EXPECT_EQ(count, 3);
        ASSERT_EQ(h.seek(end - 4), 1);
        int32_t w = 0x0A0B0C0D;
        h.put(w);
        EXPECT_EQ(position(h), 0);
        h.setBuffering(0);
        EXPECT_EQ(bytes[end - 4], 0x0D);
        EXPECT_EQ(bytes[end - 1], 0x0A);
        xms->freeEMB(handle);
    }
}

// At 4096 the window is the whole block, so the bounds tried become -1 and 4096, which are no
// positions at all.
TEST_F(WindowTest, InWindowIsTheHalfOpenRangeOfTheLoadedWindow) {
    for (uint16_t length : {2, 50, 256, 4096}) {
        XMSHandle& h = block(4, length);
        ASSERT_EQ(h.seek(1000), 1);
        int32_t start = windowStart(h);
        EXPECT_EQ(h.inWindow(start), 1) << length;
        EXPECT_EQ(h.inWindow(start + length - 1), 1) << length;
        EXPECT_EQ(h.inWindow(start + length), 0) << length;
        EXPECT_EQ(h.inWindow(start - 1), 0) << length;
        xms->freeEMB(h.handle);
    }
}

// The window holds 0 to 255. Four bytes from 252 just fit; from 253 they need byte 256, so
// ensureWindow must move the window although the position itself is still inside. The new one
// reaches 253 + 255 = 508, which makes 300 a hit at offset 47.
TEST_F(WindowTest, AHitCostsNothingAndAMissExactlyTwoMoves) {
    XMSHandle& h = block(4);
    ASSERT_EQ(h.seek(252), 1);
    unsigned long before = moves();
    h.ensureWindow(4);
    EXPECT_EQ(moves(), before);
    EXPECT_EQ(windowStart(h), 0);
    EXPECT_EQ(windowPos(h), 252);

    ASSERT_EQ(h.seek(253), 1);
    h.ensureWindow(4);
    EXPECT_EQ(moves(), before + 2) << "written back, then loaded";
    EXPECT_EQ(windowStart(h), 253);
    EXPECT_EQ(windowPos(h), 0);
    EXPECT_EQ(h.inWindow(253 + 255), 1);

    // Back inside the new window: a hit again.
    ASSERT_EQ(h.seek(300), 1);
    EXPECT_EQ(moves(), before + 2);
    EXPECT_EQ(windowPos(h), 47);
}

// A walk of typed values: each window costs its write-back and the next
// load, the window near the end starts early enough to end with the block,
// and a window holding the whole block is never moved at all.
TEST_F(WindowTest, AWalkCostsTwoMovesAWindowAndNoneWhereTheWindowHoldsTheBlock) {
    // Each change of window counts two moves. 4096 bytes in windows of 256 give 16 changes, the
    // last at the wrap to 0, hence 32. In 1024 bytes, windows of 50 start at 0, 50, ... 950 and
    // then at 1024 - 50 = 974, so a full walk has 21 changes with the wrap. The walk of 1000
    // values stops on entering the last window: 20 changes, 40 moves.
    struct Case {
        uint16_t kb;
        uint16_t window;  // 0: the object's own 50 bytes
        uint16_t width;   // of each value: 1, 2 or 4
        int32_t values;
        unsigned long moves;
        int32_t lastStart;  // where the window starts once the walk is over
    } cases[] = {
        {4, 256, 1, 4096, 32, 0},  // a miss at 255, 511, ... 4095
        {4, 256, 4, 1024, 32, 0},
        {1, 0, 1, 1024, 42, 0},  // 20 windows of 50, one from 974 to the end
        {1, 0, 2, 512, 42, 0},
        {1, 0, 1, 1000, 40, 974},
        {1, 1024, 1, 2048, 0, 0},  // twice round the block
        {1, 1024, 4, 512, 0, 0},
    };
    for (const Case& c : cases) {
        XMSHandle& h = block(c.kb, c.window);
        ASSERT_EQ(h.seek(0), 1);
        // Begins as a copy of the block, so bytes the walk does not reach are compared too, such
        // as 1000 to 1023 in the fifth case.
        std::vector<uint8_t> expected = blockCopy(h);
        unsigned long before = moves();
        for (int32_t i = 0; i < c.values; ++i) {
            int32_t at = (i * c.width) % size(h);
            // Unsigned, so the product may wrap. The first value is 0x01020304, stored low byte
            // first: 04 03 02 01 at width 4, 04 03 at width 2, 04 at width 1.
            uint32_t value = 0x01020304u * static_cast<uint32_t>(i + 1);
            for (uint16_t b = 0; b < c.width; ++b) expected[at + b] = static_cast<uint8_t>(value >> (8 * b));
            if (c.width == 1) {
                char v = static_cast<char>(value);
                h.put(v);
            } else if (c.width == 2) {
                int16_t v = static_cast<int16_t>(value);
                h.put(v);
            } else {
                int32_t v = static_cast<int32_t>(value);
                h.put(v);
            }
        }
        std::string name = std::to_string(c.kb) + " KB, window " + std::to_string(c.window) + ", width " +
                           std::to_string(c.width) + ", " + std::to_string(c.values) + " values";
        // Read before flushWindow, whose own write-back would add to the count.
        EXPECT_EQ(moves() - before, c.moves) << name;
        EXPECT_EQ(windowStart(h), c.lastStart) << name;
        EXPECT_EQ(position(h), (c.values * c.width) % size(h)) << name;
        EXPECT_EQ(h.flushWindow(), 1) << name;
        EXPECT_EQ(blockCopy(h), expected) << name;

        // The same walk read back gives what was put.
        ASSERT_EQ(h.seek(0), 1);
        // Read after the seek, which may have to bring the window back from 974 to 0. Reading
        // costs as much as writing, because a miss writes the window back even when no put has
        // changed it.
        before = moves();
        int32_t wrong = 0;
        for (int32_t i = 0; i < c.values; ++i) {
            int32_t at = (i * c.width) % size(h);
            uint32_t got = 0;
            if (c.width == 1) {
                char v = 0;
                h.get(v);
                // Without uint8_t a signed char would spread its sign: the 32nd value, 0x80, would
                // become 0xFFFFFF80 and not match.
                got = static_cast<uint8_t>(v);
            } else if (c.width == 2) {
                int16_t v = 0;
                h.get(v);
                got = static_cast<uint16_t>(v);
            } else {
                int32_t v = 0;
                h.get(v);
                got = static_cast<uint32_t>(v);
            }
            uint32_t want = 0;
            for (uint16_t b = 0; b < c.width; ++b) want |= static_cast<uint32_t>(expected[at + b]) << (8 * b);
            if (got != want) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << name;
        EXPECT_EQ(moves() - before, c.moves) << name << ", read back";
        xms->freeEMB(h.handle);
    }
}

// A window never runs past the block, or the driver would refuse its moves.
TEST_F(WindowTest, WindowsNearTheEndStartEarlyEnoughToEndWithTheBlock) {
    // A window of 256 can start at 4096 - 256 = 3840 at the latest; beyond that a greater position
    // raises windowPos instead, so 4000 gives 160. Windows longer than the block load its 4096
    // bytes from 0, which is why the odd length 4097 works: the move itself is even.
    struct Case {
        uint16_t window;
        int32_t pos;
        int32_t start;
        int32_t windowPos;
        int32_t loaded;
    } cases[] = {
        {256, 3840, 3840, 0, 256},  {256, 3841, 3840, 1, 256},   {256, 4000, 3840, 160, 256},
        {256, 4095, 3840, 255, 256}, {4096, 4095, 0, 4095, 4096}, {5000, 3000, 0, 3000, 4096},
        {4097, 17, 0, 17, 4096},
    };
    for (const Case& c : cases) {
        XMSHandle& h = block(4, c.window);
        ASSERT_EQ(h.seek(c.pos), 1);
        h.loadWindow();
        EXPECT_EQ(windowStart(h), c.start) << c.window << " at " << c.pos;
        EXPECT_EQ(windowPos(h), c.windowPos) << c.window << " at " << c.pos;
        std::vector<uint8_t> expected(blockBytes(h) + c.start, blockBytes(h) + c.start + c.loaded);
        EXPECT_EQ(windowCopy(h, c.loaded), expected) << c.window << " at " << c.pos;

        // What is put there reaches the block at the write-back.
        ASSERT_EQ(h.seek(4095), 1);
        char last = 'L';
        // This put wraps the position to 0. A window from 3840 misses there and is written back at
        // once, while one holding the whole block keeps the byte until the flush.
        h.put(last);
        EXPECT_EQ(position(h), 0);
        EXPECT_EQ(h.flushWindow(), 1) << c.window << " at " << c.pos;
        EXPECT_EQ(blockBytes(h)[4095], 'L') << c.window << " at " << c.pos;
        xms->freeEMB(h.handle);
    }
}

TEST_F(WindowTest, NewWindowLengthLoadsAtThePosition) {
    XMSHandle& h = block(4, 0);
    ASSERT_EQ(bufferSize(h), 50);
    ASSERT_EQ(h.seek(100), 1);
    // The position stays, and the new window is loaded from it: bytes 100 to 355.
    EXPECT_EQ(h.setBufferSize(256), 1);
    EXPECT_EQ(bufferSize(h), 256);
    EXPECT_TRUE(buffering(h));
    EXPECT_EQ(windowStart(h), 100);
    EXPECT_EQ(windowPos(h), 0);
    std::vector<uint8_t> expected(blockBytes(h) + 100, blockBytes(h) + 356);
    EXPECT_EQ(windowCopy(h, 256), expected);
}

TEST_F(WindowTest, ANewLengthWritesTheOldWindowBackFirst) {
    XMSHandle& h = block(4, 0);
    ASSERT_EQ(h.seek(20), 1);
    char c = 'q';
    h.put(c);
    // Shows that the put has got no further than the window; otherwise the check after
    // setBufferSize would prove nothing.
    ASSERT_NE(blockBytes(h)[20], 'q');
    EXPECT_EQ(h.setBufferSize(128), 1);
    EXPECT_EQ(blockBytes(h)[20], 'q');
}

// When the new buffer cannot be had, the old one is not kept either: the length becomes 0 and
// buffering goes off. The write-back has to come first, or the 'w' would go with the buffer.
TEST_F(WindowTest, HeapExhaustionEndsInNoWindowThatStaysGone) {
    XMSHandle& h = block(4);
    ASSERT_EQ(h.seek(8), 1);
    char c = 'w';
    h.put(c);
    host::failNextHeapAllocations(1);
    EXPECT_EQ(h.setBufferSize(512), 0);
    EXPECT_EQ(bufferSize(h), 0);
    EXPECT_FALSE(buffering(h));
    EXPECT_EQ(blockBytes(h)[8], 'w') << "written back before the buffer went";

    // The one arranged failure is used up, so the heap could serve this. An object that has lost
    // its window does not get another, and setBuffering(1) cannot bring one back.
    EXPECT_EQ(h.setBufferSize(256), 0);
    EXPECT_EQ(bufferSize(h), 0);
    h.setBuffering(1);
    EXPECT_FALSE(buffering(h));

    // Everything now goes straight to the block.
    ASSERT_EQ(h.seek(200), 1);
    int32_t value = 0x11223344;
    h.put(value);
    EXPECT_EQ(blockBytes(h)[200], 0x44);
    EXPECT_EQ(blockBytes(h)[203], 0x11);
}

TEST_F(WindowTest, BufferingOffWritesBackAndOnLoadsAfresh) {
    XMSHandle& h = block(4);
    ASSERT_EQ(h.seek(40), 1);
    char c = 'k';
    h.put(c);
    h.setBuffering(0);
    EXPECT_FALSE(buffering(h));
    EXPECT_EQ(blockBytes(h)[40], 'k');

    // Straight to the block while the window is held.
    char direct[4] = {'a', 'b', 'c', 'd'};
    uint16_t count = 4;
    // From here the buffer is out of date for bytes 41 to 44. Writing it back when buffering comes
    // on would overwrite "abcd", hence the single move expected below.
    ASSERT_EQ(h.write(far(direct), &count, 41), 1);
    unsigned long before = moves();
    h.setBuffering(1);
    EXPECT_EQ(moves(), before + 1) << "a load, no write-back";
    ASSERT_EQ(h.seek(41), 1);
    char seen = 0;
    for (char expected : direct) {
        h.get(seen);
        EXPECT_EQ(seen, expected);
    }
}

// After a refused load the window covers neither 1000 nor 0, so a get cannot take a stale byte
// from the buffer. It misses and loads again, and by then the one refusal is used up.
TEST_F(WindowTest, ARefusedLoadPresentsNoBytesAndTheNextAccessLoadsAgain) {
    XMSHandle& h = block(4);
    ASSERT_EQ(h.seek(1000), 1);
    refuseMoves(1);
    EXPECT_EQ(h.loadWindow(), 0);
    EXPECT_EQ(h.inWindow(1000), 0);
    EXPECT_EQ(h.inWindow(0), 0) << "the old place is not kept either";

    unsigned long before = moves();
    char seen = 0;
    h.get(seen);
    EXPECT_EQ(seen, static_cast<char>(pattern(1000)));
    EXPECT_EQ(moves(), before + 1) << "only the load: an empty window has nothing to write back";
    EXPECT_EQ(windowStart(h), 1000);
}

// After a refused load the buffer still holds the bytes of the window before
// it; they must not reach the block anywhere.
TEST_F(WindowTest, AWindowLeftEmptyIsNeverWrittenBack) {
    XMSHandle& h = block(4);
    ASSERT_EQ(h.seek(1500), 1);
    std::vector<uint8_t> block = blockCopy(h);
    h.setBuffering(0);
    ASSERT_EQ(h.seek(3000), 1);
    refuseMoves(1);
    h.setBuffering(1);  // the load at 3000
    unsigned long before = moves();
    EXPECT_EQ(h.flushWindow(), 0);
    h.setBuffering(0);
    EXPECT_EQ(moves(), before);
    EXPECT_EQ(blockCopy(h), block);
}

TEST_F(WindowTest, TypedTransfersGoStraightToTheBlockWhileLoadsAreRefused) {
    XMSHandle& h = block(4);
    h.setBuffering(0);
    refuseMoves(3);  // the loads of setBuffering, of the seek and of the put
    h.setBuffering(1);
    ASSERT_EQ(h.seek(600), 1);
    char c = 'r';
    h.put(c);
    EXPECT_EQ(h.inWindow(600), 0);
    EXPECT_EQ(blockBytes(h)[600], 'r') << "stored straight in the block";
    EXPECT_EQ(blockBytes(h)[601], pattern(601)) << "its neighbour untouched";
    ASSERT_EQ(h.seek(600), 1);
    char seen = 0;
    h.get(seen);
    EXPECT_EQ(seen, 'r');
}

// Odd lengths cannot be moved at all, and too short a window cannot hold a
// long; neither may give a wrong value.
TEST_F(WindowTest, WindowLengthsTheDriverCannotServe) {
    // The odd lengths cannot be loaded, and 2 is shorter than a long. From 99, the char takes 99,
    // the long 100 to 103, the int 104 and 105 and the last char 106, so 107 must keep its
    // pattern.
    for (uint16_t length : {1, 2, 3, 255, 4095}) {
        XMSHandle& h = block(4, length);
        int32_t longValue = -123456789;
        int16_t intValue = -2;
        char charValue = 'y';
        ASSERT_EQ(h.seek(99), 1);
        h.put(charValue);
        h.put(longValue);
        h.put(intValue);
        h.put(charValue);
        ASSERT_EQ(h.seek(99), 1);
        int32_t longSeen = 0;
        int16_t intSeen = 0;
        char charSeen = 0;
        h.get(charSeen);
        EXPECT_EQ(charSeen, 'y') << length;
        h.get(longSeen);
        EXPECT_EQ(longSeen, longValue) << length;
        h.get(intSeen);
        EXPECT_EQ(intSeen, intValue) << length;
        h.get(charSeen);
        EXPECT_EQ(charSeen, 'y') << length;
        EXPECT_EQ(blockBytes(h)[107], pattern(107)) << length << ": the byte after the last value";

        // Writes back what a window may still hold, so the block can be compared. The long is
        // 0xF8A432EB and the int 0xFFFE, both stored low byte first.
        h.setBuffering(0);
        const uint8_t expected[] = {'y', 0xEB, 0x32, 0xA4, 0xF8, 0xFE, 0xFF, 'y'};
        EXPECT_EQ(std::vector<uint8_t>(blockBytes(h) + 99, blockBytes(h) + 107),
                  std::vector<uint8_t>(expected, expected + 8))
            << length;
        xms->freeEMB(h.handle);
    }
}

TEST_F(WindowTest, OddWindowsCostNoDriverCallForTheirLoads) {
    XMSHandle& h = block(4, 255);
    ASSERT_EQ(h.seek(10), 1);
    // A load of 255 bytes is turned down before the driver is called and so does not count.
    unsigned long before = moves();
    int32_t value = 5;
    h.put(value);
    EXPECT_EQ(moves(), before + 1) << "the value's own move only";
}

TEST_F(WindowTest, ResizeWithBufferingOnStartsAgainAtZero) {
    XMSHandle& h = block(4);
    ASSERT_EQ(h.seek(100), 1);
    char c = 'g';
    h.put(c);
    EXPECT_EQ(h.resize(64), 1);
    EXPECT_EQ(size(h), 65536);
    EXPECT_EQ(position(h), 0);
    EXPECT_EQ(bufferSize(h), 256);
    EXPECT_EQ(blockBytes(h)[100], 'g') << "written back before the reallocation";
    EXPECT_EQ(h.inWindow(0), 1);
}

// With buffering off the position survives, even where a shrinking block leaves it past the end;
// NothingIsMovedWhereTheBlockHasNoBytes takes up that case.
TEST_F(WindowTest, ResizeWithBufferingOffKeepsThePosition) {
    XMSHandle& h = block(4);
    ASSERT_EQ(h.seek(100), 1);
    h.setBuffering(0);
    EXPECT_EQ(h.resize(64), 1);
    EXPECT_EQ(size(h), 65536);
    EXPECT_EQ(position(h), 100);
    EXPECT_EQ(bufferSize(h), 256);
}

TEST_F(WindowTest, ARefusedResizeChangesNothingButTheWriteBack) {
    XMSHandle& h = block(4);
    ASSERT_EQ(h.seek(100), 1);
    char c = 'h';
    h.put(c);
    host::refuseXmsFunction(xmsFunction::reallocate, xmsError::noMemory, 1);
    EXPECT_EQ(h.resize(8), 0);
    EXPECT_EQ(size(h), 4096);
    EXPECT_EQ(position(h), 101);
    EXPECT_EQ(blockBytes(h)[100], 'h');
    ASSERT_EQ(h.seek(100), 1);
    char seen = 0;
    h.get(seen);
    EXPECT_EQ(seen, 'h');
}

// What was put into the window survives a refusal of its write-back, on
// every path that writes the window back: the window keeps its place and its
// bytes, an operation with a result says 0, and once the driver takes moves
// again a flushWindow saves them. The driver refuses exactly one move, the
// write-back that each operation makes first.
TEST_F(WindowTest, ARefusedWriteBackLosesNothingPutIntoTheWindow) {
    struct Case {
        const char* name;
        void (*operation)(XMSHandle& h, int& result);
        int result;  // -1: the operation has none
    } cases[] = {
        {"theWalkLeavingTheWindow", [](XMSHandle& h, int&) { char c = 'w'; h.put(c); }, -1},
        {"aPutThatMisses", [](XMSHandle& h, int&) { h.seek(255); int32_t v = 0x51525354; h.put(v); }, -1},
        {"aGetThatMisses", [](XMSHandle& h, int&) { h.seek(255); int16_t v = 0; h.get(v); }, -1},
        {"seek", [](XMSHandle& h, int& result) { result = h.seek(3000); }, 1},
        {"advance", [](XMSHandle& h, int&) { h.advance(2000); }, -1},
        {"read", [](XMSHandle& h, int& result) {
             static char bytes[16];
             uint16_t count = sizeof bytes;
             result = h.read(platform::farPointerTo(bytes, sizeof bytes), &count, 0);
         }, 0},
        {"write", [](XMSHandle& h, int& result) {
             static char bytes[16] = "far away";
             uint16_t count = sizeof bytes;
             result = h.write(platform::farPointerTo(bytes, sizeof bytes), &count, 2000);
         }, 0},
        {"setBufferingOff", [](XMSHandle& h, int&) { h.setBuffering(0); }, -1},
        {"setBufferSize", [](XMSHandle& h, int& result) { result = h.setBufferSize(128); }, 0},
        {"resize", [](XMSHandle& h, int& result) { result = h.resize(8); }, 0},
    };
    for (const Case& c : cases) {
        XMSHandle& h = block(4);
        ASSERT_EQ(h.seek(0), 1);
        // Every byte of the window put, the last put ending it but for the
        // walk's case, whose own put is the one that leaves the window.
        std::vector<uint8_t> put;
        for (int32_t i = 0; i < 255; ++i) {
            char v = static_cast<char>('a' + i % 26);
            h.put(v);
            put.push_back(static_cast<uint8_t>(v));
        }
        refuseMoves(1);
        int result = -1;
        c.operation(h, result);
        EXPECT_EQ(result, c.result) << c.name;
        host::clearXmsRefusals();
        EXPECT_EQ(h.windowInUse(), 1) << c.name;
        EXPECT_EQ(h.flushWindow(), 1) << c.name;
        h.setBuffering(0);
        EXPECT_EQ(std::vector<uint8_t>(blockBytes(h), blockBytes(h) + put.size()), put) << c.name;
        // The walk's own put went into the window before it left it.
        if (c.operation == cases[0].operation) {
            EXPECT_EQ(blockBytes(h)[255], 'w') << c.name;
        }
        xms->freeEMB(h.handle);
    }
}

// The block shrinks or grows under a window: what the window then holds must
// still be the block's. A window that keeps its place and its bytes costs the
// write-back alone; one that cannot is loaded again at 0.
TEST_F(WindowTest, ResizeUnderTheWindowKeepsOnlyBytesThatAreStillTheBlocks) {
    // At 4000 the window starts at 3840, outside the 1 KB that is left. The 4096-byte window
    // starts at 0 and its first 2048 bytes stay right, so it is merely shortened. The 5000-byte
    // window held the 4096 bytes there were; in 8 KB it must hold 904 more, so it is loaded again.
    struct Case {
        const char* name;
        uint16_t window;
        int32_t pos;
        uint16_t kb;
        int32_t bufferSize;
        unsigned long moves;
    } cases[] = {
        {"shrinkBelowTheWindow", 256, 4000, 1, 256, 2},
        {"shrinkToTheWindow", 4096, 300, 2, 2048, 1},
        {"growPastALongWindow", 5000, 10, 8, 5000, 2},
        {"grow", 256, 10, 8, 256, 1},
    };
    for (const Case& c : cases) {
        XMSHandle& h = block(4, c.window);
        ASSERT_EQ(h.seek(c.pos), 1);
        char c1 = 'm';
        h.put(c1);
        unsigned long before = moves();
        ASSERT_EQ(h.resize(c.kb), 1) << c.name;
        EXPECT_EQ(moves() - before, c.moves) << c.name;
        EXPECT_EQ(bufferSize(h), c.bufferSize) << c.name;
        EXPECT_EQ(position(h), 0) << c.name;
        int32_t loaded = c.bufferSize < size(h) ? c.bufferSize : size(h);
        ASSERT_EQ(windowStart(h), 0) << c.name;
        std::vector<uint8_t> expected(blockBytes(h), blockBytes(h) + loaded);
        EXPECT_EQ(windowCopy(h, loaded), expected) << c.name;
        // The first case put its byte at 4000, which the cut to 1 KB removed.
        if (c.pos < size(h)) {
            EXPECT_EQ(blockBytes(h)[c.pos], 'm') << c.name;
        }
        EXPECT_EQ(h.flushWindow(), 1) << c.name;
        xms->freeEMB(h.handle);
    }
}

// A block of no bytes, and a position left past the end by a resize with
// buffering off: nothing is moved there, and nothing fails.
TEST_F(WindowTest, NothingIsMovedWhereTheBlockHasNoBytes) {
    // A long at 3000 in a block cut to 1024 bytes transfers nothing, yet the position moves on by
    // four and wraps: 3004 - 2 * 1024 = 956.
    struct Case {
        const char* name;
        uint16_t kb;
        bool shrinkUnderThePosition;
        bool buffered;
        int32_t afterOneLong;
    } cases[] = {
        {"emptyBlock", 0, false, true, 0},
        {"shrunk", 4, true, false, (3000 + 4) % 1024},
        {"shrunkThenBuffered", 4, true, true, (3000 + 4) % 1024},
    };
    enum Operation { Read, Write, Get, Put };
    for (const Case& c : cases) {
        for (Operation op : {Read, Write, Get, Put}) {
            XMSHandle& h = block(c.kb, 0);
            if (c.shrinkUnderThePosition) {
                ASSERT_EQ(h.seek(3000), 1);
                // Buffering must be off, since a resize with it on sets the position to 0 and the
                // case would not arise.
                h.setBuffering(0);
                ASSERT_EQ(h.resize(1), 1);
                ASSERT_EQ(position(h), 3000);
                if (c.buffered) h.setBuffering(1);
            }
            ASSERT_EQ(buffering(h), c.buffered) << c.name;
            std::vector<uint8_t> before = blockCopy(h);
            uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            uint16_t count = 8;
            int32_t value = 42;
            switch (op) {
            case Read:
                EXPECT_EQ(h.read(far(bytes), &count, -1), 0) << c.name;
                EXPECT_EQ(count, 0) << c.name;
                break;
            case Write:
                EXPECT_EQ(h.write(far(bytes), &count, -1), 0) << c.name;
                EXPECT_EQ(count, 0) << c.name;
                break;
            case Get:
                h.get(value);
                EXPECT_EQ(value, 42) << c.name;
                EXPECT_EQ(position(h), c.afterOneLong) << c.name;
                break;
            case Put:
                h.put(value);
                EXPECT_EQ(position(h), c.afterOneLong) << c.name;
                break;
            }
            EXPECT_EQ(bytes[7], 8) << c.name;
            // Had a put left something in the window, this would write it back and the comparison
            // would show it.
            h.setBuffering(0);
            EXPECT_EQ(blockCopy(h), before) << c.name << " " << op;
            xms->freeEMB(h.handle);
        }
    }
}

// A block of no bytes, allocated so or resized to it with the position far
// from 0: the position is 0 whatever moves it, the typed transfers move
// nothing, and the window serves again once the block grows.
TEST_F(WindowTest, AnEmptyBlockHasNoPositionButZeroAndKeepsItsWindow) {
    struct Case {
        const char* name;
        uint16_t kb;  // allocated, then resized to 0
        bool buffering;
    } cases[] = {
        {"allocatedEmpty", 0, true},
        {"resizedToEmpty", 4, true},
        {"resizedToEmptyBufferingOff", 4, false},
    };
    for (const Case& c : cases) {
        XMSHandle& h = block(c.kb, 256);
        if (c.kb != 0) {
            ASSERT_EQ(h.seek(850), 1) << c.name;
        }
        if (!c.buffering) h.setBuffering(0);
        ASSERT_EQ(h.resize(0), 1) << c.name;
        EXPECT_EQ(size(h), 0) << c.name;
        EXPECT_EQ(position(h), 0) << c.name;
        EXPECT_EQ(h.windowLoaded(), 0) << c.name << ": nothing to mirror";
        EXPECT_EQ(h.seek(0), 0) << c.name;
        unsigned long before = moves();
        for (int32_t n : {5, -5, 1}) {
            h.advance(n);
            EXPECT_EQ(position(h), 0) << c.name << " advance " << n;
        }
        char ch = 'e';
        int16_t i16 = 7;
        int32_t i32 = 9;
        h.put(ch);
        h.put(i16);
        h.put(i32);
        h.get(ch);
        h.get(i16);
        h.get(i32);
        EXPECT_EQ(ch, 'e') << c.name;
        EXPECT_EQ(i16, 7) << c.name;
        EXPECT_EQ(i32, 9) << c.name;
        EXPECT_EQ(position(h), 0) << c.name;
        EXPECT_EQ(moves(), before) << c.name << ": an empty block has no byte to move";

        ASSERT_EQ(h.resize(4), 1) << c.name;
        h.setBuffering(1);
        EXPECT_EQ(h.windowInUse(), 1) << c.name;
        EXPECT_EQ(h.windowLoaded(), 1) << c.name;
        EXPECT_EQ(bufferSize(h), 256) << c.name;
        EXPECT_EQ(windowStart(h), 0) << c.name;
        EXPECT_EQ(h.setBufferSize(50), 1) << c.name;
        h.put(ch);
        EXPECT_EQ(h.flushWindow(), 1) << c.name;
        EXPECT_EQ(blockBytes(h)[0], 'e') << c.name;
        xms->freeEMB(h.handle);
    }
}

}
