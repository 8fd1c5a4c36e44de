#ifndef XMSKIT_BENCH_BESTCOPY_H
#define XMSKIT_BENCH_BESTCOPY_H

// The machine's best memcpy of a number of bytes, the baseline that the
// driver's moves are measured against. Where source and destination lie
// relative to each other matters a lot on some processors: on the AMD
// machines here, 64 KB copied to 16 bytes past the source modulo 4 KB runs
// at a sixteenth of the speed of other placements, and two vectors allocated
// one after the other land exactly so. The baseline therefore copies between
// page-aligned buffers at several placements and takes the fastest.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>

namespace bench {

struct Placement {
    size_t sourceOffset;  // from the start of a page
    size_t destOffset;
};

// The placements tried, the slow one (destination 16 bytes past the source)
// among them, so that its figure can be shown.
constexpr Placement placements[] = {{0, 0}, {0, 64}, {64, 0}, {0, 1024}, {0, 2048}, {2048, 0}, {0, 16}};
constexpr size_t placementCount = sizeof placements / sizeof placements[0];
constexpr size_t slowPlacement = placementCount - 1;

// Two page-aligned buffers, each with a page to spare for the offsets.
class CopyBuffers {
public:
    static constexpr size_t page = 4096;

    explicit CopyBuffers(size_t bytes)
        : size_(bytes + page),
          source_(static_cast<uint8_t*>(aligned_alloc(page, roundUp(size_)))),
          dest_(static_cast<uint8_t*>(aligned_alloc(page, roundUp(size_)))) {
        if (source_ == nullptr || dest_ == nullptr) abort();
        memset(source_, 1, size_);
        memset(dest_, 2, size_);
    }
    ~CopyBuffers() {
        free(source_);
        free(dest_);
    }
    CopyBuffers(const CopyBuffers&) = delete;
    CopyBuffers& operator=(const CopyBuffers&) = delete;

    uint8_t* source(const Placement& p) { return source_ + p.sourceOffset; }
    uint8_t* dest(const Placement& p) { return dest_ + p.destOffset; }

private:
    static size_t roundUp(size_t n) { return (n + page - 1) / page * page; }

    size_t size_;
    uint8_t* source_;
    uint8_t* dest_;
};

// The shortest of some runs of body (five unless said), in seconds. On a
// busy machine more and shorter runs find a quiet moment more surely.
template <typename Body>
double fastestRun(Body body, int runs = 5) {
    double fastest = 1e9;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        body();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (s < fastest) fastest = s;
    }
    return fastest;
}

inline volatile uint8_t copySink;

struct CopyBaseline {
    int rounds;
    double seconds;              // for the rounds, at the best placement
    Placement best;
    double slowSeconds;          // the same at the slow placement
};

// rounds copies of bytes at each placement, the fastest of five runs each.
inline CopyBaseline bestCopy(size_t bytes, int rounds) {
    CopyBuffers buffers(bytes);
    CopyBaseline baseline = {rounds, 1e9, placements[0], 0};
    for (size_t i = 0; i < placementCount; ++i) {
        uint8_t* from = buffers.source(placements[i]);
        uint8_t* to = buffers.dest(placements[i]);
        double s = fastestRun([&] {
            for (int r = 0; r < rounds; ++r) {
                // A changed byte and a byte read back: the copies must happen.
                from[r & 0xFF] = static_cast<uint8_t>(r);
                memcpy(to, from, bytes);
                copySink = to[r & 0xFF];
            }
        });
        if (i == slowPlacement) baseline.slowSeconds = s;
        if (s < baseline.seconds) {
            baseline.seconds = s;
            baseline.best = placements[i];
        }
    }
    return baseline;
}

}  // namespace bench

#endif
