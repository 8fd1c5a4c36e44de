/*
 * Checks how XMSHandle moves data between conventional memory and an extended memory block, in
 * bulk with read and write and value by value with put and get. Each test takes a block from the
 * fixture, seeks, transfers, then compares the shortened count, the position, the driver's move
 * count and the block's bytes. A put may live only in the window, so the tests turn buffering off,
 * which writes the window back, before they compare block contents. Tables repeat the same steps
 * over edge positions and window lengths, and the last tests make the driver refuse moves to see
 * what state is left behind.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "HandleFixture.h"

namespace {

using TransferTest = HandleTest;

struct BlockTransferCase {
    const char* name;
    uint16_t count;
    int32_t start;  // the position before the call
    // A value of -1 transfers at the current position; other values are sought first, and a
    // refused seek leaves both count and position alone.
    int32_t pos;
    int result;
    // The count is passed by address and cut before the parity check: 10 bytes at 4095 become 1,
    // which is odd and refused, yet the caller still sees 1.
    uint16_t countAfter;
    // A transfer that stops short of the end advances by its count, 1234 + 100 = 1334. One that
    // reaches the end stays where it began: 96 bytes at 4000 leave 4000, not 0.
    int32_t positionAfter;
    int32_t movedFrom;  // -1: nothing moved
};

// The edge cases of one transfer on a 4 KB block, for read and write alike.
const BlockTransferCase blockTransferCases[] = {
    {"whole", 4000, 0, 0, 1, 4000, 4000, 0},
    {"shortenedAtTheEnd", 4000, 0, 4000, 1, 96, 4000, 4000},
    {"exactlyToTheEnd", 96, 0, 4000, 1, 96, 4000, 4000},
    {"oddAndNotShortened", 4001, 0, 0, 0, 4001, 0, -1},
    {"oddAfterShortening", 10, 0, 4095, 0, 1, 4095, -1},
    {"currentPosition", 100, 1234, -1, 1, 100, 1334, 1234},
    {"seekRefused", 100, 1234, 4096, 0, 100, 1234, -1},
    {"negativeSeekRefused", 100, 1234, -2, 0, 100, 1234, -1},
    {"nothing", 0, 1234, -1, 1, 0, 1234, 1234},
};

TEST_F(TransferTest, ReadShortensAtTheEndAndMovesOn) {
    for (const BlockTransferCase& c : blockTransferCases) {
        XMSHandle& h = block(4);
        ASSERT_EQ(h.seek(c.start), 1);
        static uint8_t out[4002];
        // The filler makes stray bytes visible: past the count after a successful read, or at the
        // start after a refused one.
        memset(out, 0xEE, sizeof out);
        uint16_t count = c.count;
        EXPECT_EQ(h.read(platform::farPointerTo(out, sizeof out), &count, c.pos), c.result) << c.name;
        EXPECT_EQ(count, c.countAfter) << c.name;
        EXPECT_EQ(position(h), c.positionAfter) << c.name;
        if (c.movedFrom >= 0) {
            EXPECT_EQ(std::vector<uint8_t>(out, out + count),
                      std::vector<uint8_t>(blockBytes(h) + c.movedFrom, blockBytes(h) + c.movedFrom + count))
                << c.name;
            EXPECT_EQ(out[count], 0xEE) << c.name << ": no byte beyond the count";
        } else {
            EXPECT_EQ(out[0], 0xEE) << c.name;
        }
        xms->freeEMB(h.handle);
    }
}

TEST_F(TransferTest, WriteShortensAtTheEndAndMovesOn) {
    for (const BlockTransferCase& c : blockTransferCases) {
        XMSHandle& h = block(4);
        ASSERT_EQ(h.seek(c.start), 1);
        static uint8_t in[4002];
        // The complement of the fill pattern differs from the block's own byte at the same offset,
        // so a write at 0 that stores nothing cannot pass.
        for (size_t i = 0; i < sizeof in; ++i) in[i] = static_cast<uint8_t>(~pattern(static_cast<int32_t>(i)));
        std::vector<uint8_t> expected = blockCopy(h);
        uint16_t count = c.count;
        EXPECT_EQ(h.write(platform::farPointerTo(in, sizeof in), &count, c.pos), c.result) << c.name;
        EXPECT_EQ(count, c.countAfter) << c.name;
        EXPECT_EQ(position(h), c.positionAfter) << c.name;
        // The count here is the one the call has already shortened, so only the bytes that should
        // have moved are laid over the old contents.
        if (c.movedFrom >= 0) memcpy(expected.data() + c.movedFrom, in, count);
        // Writing the window back before comparing also catches a window that kept old bytes and
        // would now put them over the written ones.
        h.setBuffering(0);
        EXPECT_EQ(blockCopy(h), expected) << c.name;
        xms->freeEMB(h.handle);
    }
}

TEST_F(TransferTest, ReadTakesWhatWasPutThroughTheWindow) {
    XMSHandle& h = block(4);
    ASSERT_EQ(h.seek(0), 1);
    for (int i = 0; i < 4000; ++i) {
        // Even offsets run through the alphabet and start again after 26 letters, so offset 2
        // holds 'b' and offset 52 'a' again; odd offsets hold 7.
        char c = static_cast<char>(i % 2 == 0 ? 'a' + i / 2 % 26 : 7);
        h.put(c);
    }
    static char screen[4000];
    uint16_t count = 4000;
    // With a 256-byte window the last 160 bytes, from 3840 on, are still only in the window, so
    // the read has to write it back first.
    ASSERT_EQ(h.read(platform::farPointerTo(screen, sizeof screen), &count, 0), 1);
    for (int i = 0; i < 4000; ++i) {
        ASSERT_EQ(screen[i], static_cast<char>(i % 2 == 0 ? 'a' + i / 2 % 26 : 7)) << i;
    }
}

// A write replaces bytes that the window may mirror: the window shows them,
// before and after a later miss.
TEST_F(TransferTest, WriteOverlappingTheWindowShowsThroughIt) {
    XMSHandle& h = block(4);
    ASSERT_EQ(h.seek(100), 1);
    char c = 'x';
    h.put(c);  // a changed byte in the window at 100..355
    char bytes[6] = {'A', 'B', 'C', 'D', 'E', 'F'};
    uint16_t count = 6;
    // The six bytes cover 98 to 103: 'C' replaces the 'x' at 100 and 'D' lands at 101.
    ASSERT_EQ(h.write(far(bytes), &count, 98), 1);
    ASSERT_EQ(h.seek(101), 1);
    char seen = 0;
    h.get(seen);
    EXPECT_EQ(seen, 'D');
    // Leaving the window writes it back, so an 'x' still held there would overwrite the 'C' in the
    // block and show up in the next get.
    ASSERT_EQ(h.seek(3000), 1);  // a miss
    ASSERT_EQ(h.seek(100), 1);   // and another
    h.get(seen);
    EXPECT_EQ(seen, 'C');
    h.setBuffering(0);
    EXPECT_EQ(std::vector<uint8_t>(blockBytes(h) + 98, blockBytes(h) + 104),
              std::vector<uint8_t>(bytes, bytes + 6));
}

// One way to reach the block: directly, or through a window of the given length.
struct WindowSetting {
    const char* name;
    bool buffered;
    uint16_t window;
};

// The lengths cover different paths: 2 is too short for a long, 255 is odd and cannot be loaded by
// the driver, and 4096 holds the whole 4 KB block.
const WindowSetting windowSettings[] = {
    {"unbuffered", false, 256}, {"window256", true, 256}, {"window50", true, 50},
    {"window2", true, 2},       {"window255", true, 255}, {"window4096", true, 4096},
};

// Gives back the same handle so that it can wrap the call to block; a new block already buffers,
// so only the unbuffered setting needs a step.
XMSHandle& withSetting(XMSHandle& h, const WindowSetting& s) {
    if (!s.buffered) h.setBuffering(0);
    return h;
}

TEST_F(TransferTest, TypedValuesComeBackAndLieInMemoryOrder) {
    for (const WindowSetting& s : windowSettings) {
        XMSHandle& h = withSetting(block(4, s.window), s);
        struct Values {
            char c;
            int16_t i;
            // The extremes catch lost sign or high bytes. The smallest long is written as a
            // subtraction because 2147483648 does not fit the type.
            int32_t l;
        } cases[] = {{'x', -5, 100000}, {'\xff', -32768, 2147483647}, {'\0', 4464, -2147483647 - 1}};
        for (const Values& v : cases) {
            ASSERT_EQ(h.seek(12), 1);
            h.put(v.c);
            h.put(v.i);
            h.put(v.l);
            // The values lie unpadded, 12 + 1 + 2 + 4 = 19, which puts the int at the odd offset
            // 13.
            EXPECT_EQ(position(h), 19) << s.name;
            // These starting values differ from every case, so a get that stores nothing is
            // noticed.
            Values seen = {'?', 0, 0};
            ASSERT_EQ(h.seek(12), 1);
            h.get(seen.c);
            h.get(seen.i);
            h.get(seen.l);
            EXPECT_EQ(seen.c, v.c) << s.name;
            EXPECT_EQ(seen.i, v.i) << s.name;
            EXPECT_EQ(seen.l, v.l) << s.name;

            h.setBuffering(0);
            const uint8_t* b = blockBytes(h);
            uint32_t l = static_cast<uint32_t>(v.l);
            uint16_t i = static_cast<uint16_t>(v.i);
            // Low byte first: -5 is stored as FB FF and 100000, which is 0x000186A0, as A0 86 01
            // 00.
            const uint8_t expected[] = {static_cast<uint8_t>(v.c), static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                                        static_cast<uint8_t>(l),   static_cast<uint8_t>(l >> 8),
                                        static_cast<uint8_t>(l >> 16), static_cast<uint8_t>(l >> 24)};
            EXPECT_EQ(std::vector<uint8_t>(b + 12, b + 19), std::vector<uint8_t>(expected, expected + 7)) << s.name;
            // The bytes on either side must survive, also where a single character is moved as a
            // pair.
            EXPECT_EQ(b[11], pattern(11)) << s.name;
            EXPECT_EQ(b[19], pattern(19)) << s.name;
            // The next case needs its window again; the unbuffered setting must stay without one.
            if (s.buffered) h.setBuffering(1);
        }
        xms->freeEMB(h.handle);
    }
}

TEST_F(TransferTest, ALongAtTheLastFourBytesWrapsThePositionToZero) {
    for (const WindowSetting& s : windowSettings) {
        XMSHandle& h = withSetting(block(4, s.window), s);
        ASSERT_EQ(h.seek(4092), 1);
        int32_t value = 0x01020304;
        h.put(value);
        // 4092 + 4 is 4096, the block's size, so the position wraps to 0 although the value itself
        // fits.
        EXPECT_EQ(position(h), 0) << s.name;
        ASSERT_EQ(h.seek(4092), 1);
        int32_t seen = 0;
        h.get(seen);
        EXPECT_EQ(seen, value) << s.name;
        h.setBuffering(0);
        EXPECT_EQ(blockBytes(h)[4092], 0x04) << s.name;
        EXPECT_EQ(blockBytes(h)[4095], 0x01) << s.name;
        xms->freeEMB(h.handle);
    }
}

// A value that would run past the end of the block is neither stored nor
// read, however the window stands.
TEST_F(TransferTest, AValueRunningPastTheEndIsRefused) {
    for (const WindowSetting& s : windowSettings) {
        XMSHandle& h = withSetting(block(4, s.window), s);
        std::vector<uint8_t> before = blockCopy(h);
        for (int32_t at : {4093, 4094, 4095}) {
            ASSERT_EQ(h.seek(at), 1);
            int32_t value = 0x7A7A7A7A;
            h.put(value);
            // The position moves on and wraps even though nothing is stored: 4093 + 4 - 4096 = 1.
            EXPECT_EQ(position(h), at - 4092) << s.name;
            ASSERT_EQ(h.seek(at), 1);
            int32_t seen = 55;
            h.get(seen);
            EXPECT_EQ(seen, 55) << s.name << " at " << at;
        }
        ASSERT_EQ(h.seek(4095), 1);
        int16_t i = 0x7A7A;
        h.put(i);
        int16_t seenInt = 9;
        ASSERT_EQ(h.seek(4095), 1);
        h.get(seenInt);
        EXPECT_EQ(seenInt, 9) << s.name;
        h.setBuffering(0);
        // Comparing the whole block shows a value stored in part at the end as well as one whose
        // tail wrapped round to offset 0.
        EXPECT_EQ(blockCopy(h), before) << s.name;
        xms->freeEMB(h.handle);
    }
}

// Unbuffered, a character moves as a pair: the byte after it is kept, and at
// the last byte, where no pair fits, nothing is stored.
TEST_F(TransferTest, UnbufferedCharactersMoveAsPairsAndKeepTheirNeighbour) {
    XMSHandle& h = block(4);
    h.setBuffering(0);
    struct Case {
        int32_t at;
        bool stored;
    } cases[] = {{0, true}, {1, true}, {4094, true}, {4095, false}};
    for (const Case& c : cases) {
        // The cases share one block, so the expected bytes are taken afresh each time and include
        // the earlier 'p's.
        std::vector<uint8_t> expected = blockCopy(h);
        if (c.stored) expected[c.at] = 'p';
        ASSERT_EQ(h.seek(c.at), 1);
        char value = 'p';
        h.put(value);
        EXPECT_EQ(position(h), (c.at + 1) % 4096) << c.at;
        EXPECT_EQ(blockCopy(h), expected) << c.at;
        ASSERT_EQ(h.seek(c.at), 1);
        char seen = '?';
        h.get(seen);
        EXPECT_EQ(seen, c.stored ? 'p' : '?') << c.at << ": the byte at the position, not the one after";
    }
}

// In the window a character is a single byte of memory and needs no partner, so 4095 works here,
// unlike in the unbuffered case.
TEST_F(TransferTest, BufferedCharactersReachTheLastByte) {
    XMSHandle& h = block(4);
    ASSERT_EQ(h.seek(4095), 1);
    char value = 'z';
    h.put(value);
    ASSERT_EQ(h.seek(4095), 1);
    char seen = '?';
    h.get(seen);
    EXPECT_EQ(seen, 'z');
    h.setBuffering(0);
    EXPECT_EQ(blockBytes(h)[4095], 'z');
}

// One put or get of a T at the position; the value's bytes after the call.
template <typename T>
std::vector<uint8_t> putOrGet(XMSHandle& h, bool putting) {
    // For a get these bytes are only the starting value: if nothing is read, they come back and
    // fail the comparison with the block.
    const uint8_t mark[4] = {0xC1, 0xC2, 0xC3, 0xC4};  // unlike the block's bytes at 100 and 252
    T value;
    memcpy(&value, mark, sizeof value);
    if (putting) {
        h.put(value);
    } else {
        h.get(value);
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
    return std::vector<uint8_t>(bytes, bytes + sizeof value);
}

// The window is 256 bytes at 0. A value whose last byte is the window's last
// moves the window on at once, as the step past it does: the write-back,
// which takes the value to the block, and the load at the next position.
TEST_F(TransferTest, DriverCallsPerTypedValue) {
    struct Case {
        const char* name;
        bool buffered;
        int width;
        int32_t at;
        // A direct character put costs two moves, one to fetch the pair and one to store it with
        // the neighbour kept; a get needs only the fetch.
        unsigned long putMoves;
        unsigned long getMoves;
        int32_t windowAfter;  // buffered only
    } cases[] = {
        {"windowHitChar", true, 1, 100, 0, 0, 0}, {"windowHitInt", true, 2, 100, 0, 0, 0},
        {"windowHitLong", true, 4, 100, 0, 0, 0}, {"windowEndChar", true, 1, 255, 2, 2, 256},
        {"windowEndInt", true, 2, 254, 2, 2, 256}, {"windowEndLong", true, 4, 252, 2, 2, 256},
        {"directChar", false, 1, 100, 2, 1, 0},   {"directInt", false, 2, 100, 1, 1, 0},
        {"directLong", false, 4, 100, 1, 1, 0},
    };
    for (const Case& c : cases) {
        for (bool putting : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (putting ? " put" : " get"));
            XMSHandle& h = block(4);
            if (!c.buffered) h.setBuffering(0);
            ASSERT_EQ(h.seek(c.at), 1);
            // Counted after the seek, so that only the put or get itself is measured.
            unsigned long before = moves();
            std::vector<uint8_t> value = c.width == 1   ? putOrGet<char>(h, putting)
                                         : c.width == 2 ? putOrGet<int16_t>(h, putting)
                                                        : putOrGet<int32_t>(h, putting);
            EXPECT_EQ(moves() - before, putting ? c.putMoves : c.getMoves);
            EXPECT_EQ(position(h), c.at + c.width);
            if (c.buffered) {
                EXPECT_EQ(windowStart(h), c.windowAfter);
            }
            std::vector<uint8_t> inBlock(blockBytes(h) + c.at, blockBytes(h) + c.at + c.width);
            // A put that caused no move is still only in the window, so the block cannot show it
            // yet; a get must match the block in every case.
            if (!putting || c.putMoves != 0) {
                EXPECT_EQ(inBlock, value) << (putting ? "not in the block after its moves" : "not the block's bytes");
            }
            xms->freeEMB(h.handle);
        }
    }
}

// The far address FFFF:FFF0 with a few hundred bytes runs off the end of
// memory: the driver refuses the move itself.
const FarPointer offTheEnd(0xFFFF, 0xFFF0);

TEST_F(TransferTest, ARefusedReadKeepsTheShortenedCountAndThePosition) {
    XMSHandle& h = block(4);
    uint16_t count = 300;
    EXPECT_EQ(h.read(offTheEnd, &count, 3900), 0);
    // From 3900 only 4096 - 3900 = 196 bytes are left, and the count is cut to that before the
    // driver is asked.
    EXPECT_EQ(count, 196) << "shortened all the same";
    EXPECT_EQ(position(h), 3900);
}

TEST_F(TransferTest, ARefusedWriteLeavesTheWindowMatchingTheBlock) {
    XMSHandle& h = block(4);
    // 500 lies outside the window at 0, so the window is loaded again at 500 and covers 500 to
    // 755; the later seek to 600 stays inside it.
    ASSERT_EQ(h.seek(500), 1);
    char c = 'v';
    h.put(c);  // only in the window so far
    ASSERT_EQ(h.seek(600), 1);
    std::vector<uint8_t> window = windowCopy(h, 256);
    // The refused write would cover 600 to 699, inside the window, so a window updated despite the
    // refusal would differ from the copy taken above.
    uint16_t count = 100;
    unsigned long before = moves();
    EXPECT_EQ(h.write(offTheEnd, &count, -1), 0);
    EXPECT_EQ(moves() - before, 2u) << "the write-back and the refused move";
    EXPECT_EQ(position(h), 600);
    EXPECT_EQ(blockBytes(h)[500], 'v');
    EXPECT_EQ(windowCopy(h, 256), window);
    EXPECT_EQ(std::vector<uint8_t>(blockBytes(h) + 500, blockBytes(h) + 756), window);
}

TEST_F(TransferTest, ARefusedTypedMoveLeavesTheVariableAndStillAdvances) {
    XMSHandle& h = block(4);
    // Without a window each get and put has to ask the driver, so the refusal reaches both.
    h.setBuffering(0);
    std::vector<uint8_t> before = blockCopy(h);
    struct Case {
        int width;
        int32_t after;
    } cases[] = {{1, 11}, {2, 12}, {4, 14}};
    for (const Case& c : cases) {
        ASSERT_EQ(h.seek(10), 1);
        char ch = '?';
        int16_t i = -9;
        int32_t l = -99;
        host::refuseXmsFunction(xmsFunction::move, xmsError::badLength, 0);
        switch (c.width) {
        // The seek between the two calls undoes the advance of the get, so the final position, 10
        // plus the width, shows that the refused put advanced too.
        case 1: h.get(ch); h.seek(10); h.put(ch); break;
        case 2: h.get(i); h.seek(10); h.put(i); break;
        default: h.get(l); h.seek(10); h.put(l); break;
        }
        host::clearXmsRefusals();
        EXPECT_EQ(position(h), c.after) << c.width;
        EXPECT_EQ(ch, '?');
        EXPECT_EQ(i, -9);
        EXPECT_EQ(l, -99);
    }
    EXPECT_EQ(blockCopy(h), before);
}

}
