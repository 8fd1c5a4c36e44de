/*
 * Makes each copy twice, with host::copyBlock and with memmove, and compares the whole buffers
 * afterwards. The first test copies between separate buffers at each pair of offsets, the second
 * within one buffer, upwards and downwards. Both fill their destination anew for each copy, so no
 * case can pass on the result of an earlier one.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "memory/BlockCopy.h"

// The driver's copy against memmove: every byte of the destination span,
// none outside it, at placements within and across pages, lengths around
// the vector widths, and overlaps in both directions.
namespace {

TEST(BlockCopy, CopiesAsMemmoveWhereverTheSpansLie) {
    const size_t spare = 8192;
    // The spare room must hold the largest offset, 4095, on top of the longest copy.
    std::vector<uint8_t> source(65536 + spare), got(65536 + spare), expected(65536 + spare);
    // i * 7 alone repeats every 256 bytes; the i / 251 term makes bytes a page apart differ as
    // well.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + i / 251);
    const size_t lengths[] = {64, 65, 95, 96, 127, 128, 129, 255, 4096, 4097, 65520, 65536};
    const size_t offsets[] = {0, 1, 15, 16, 17, 31, 32, 48, 2047, 2048, 4048, 4080, 4095};
    for (size_t length : lengths) {
        for (size_t from : offsets) {
            for (size_t to : offsets) {
                memset(got.data(), 0xA5, got.size());
                memset(expected.data(), 0xA5, expected.size());
                host::copyBlock(got.data() + to, source.data() + from, length);
                memmove(expected.data() + to, source.data() + from, length);
                ASSERT_EQ(got, expected) << length << " bytes from +" << from << " to +" << to;
            }
        }
    }
}

TEST(BlockCopy, OverlappingSpansComeOutRightInBothDirections) {
    const size_t distances[] = {1, 2, 16, 31, 32, 33, 48, 100, 4080, 4096, 30000};
    const size_t lengths[] = {64, 200, 4097, 65536};
    for (size_t length : lengths) {
        for (size_t distance : distances) {
            for (bool upwards : {true, false}) {
                std::vector<uint8_t> got(length + 2 * distance + 64), expected;
                for (size_t i = 0; i < got.size(); ++i) got[i] = static_cast<uint8_t>(i * 13 + i / 97);
                expected = got;
                // The spans overlap only where the distance is below the length: 64 bytes moved by
                // 4080 are two separate spans.
                size_t from = upwards ? 8 : 8 + distance, to = upwards ? 8 + distance : 8;
                host::copyBlock(got.data() + to, got.data() + from, length);
                memmove(expected.data() + to, expected.data() + from, length);
                ASSERT_EQ(got, expected) << length << " bytes " << (upwards ? "up" : "down") << " by " << distance;
            }
        }
    }
}

}
