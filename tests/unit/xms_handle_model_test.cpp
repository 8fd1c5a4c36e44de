// Long random runs of every position, window and transfer operation, checked
// against a plain model of the block's bytes; a second mode lets the driver
// and the heap refuse at random and checks that nothing read was ever made up.
// Blocks run from 0 bytes to 4 GB less 1 KB: the model holds only the bytes
// that were laid down or written, every other byte of a fresh block being 0.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <bitset>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "HandleFixture.h"

namespace {

// Bytes the runs write are below FFh, so a variable still all FFh after a
// get is one that the get left alone.
constexpr uint8_t untouched = 0xFF;

constexpr uint32_t KB = 1024;
constexpr uint32_t GiB = 1024u * 1024u * 1024u;

struct Model {
    std::unordered_map<uint32_t, uint8_t> bytes;             // the block as it should be, window included; absent: 0
    std::unordered_map<uint32_t, std::bitset<256>> ever;     // every value each place has held; absent: only 0
    uint32_t size = 0;
    uint32_t position = 0;
    bool buffering = true;
    uint32_t bufferSize = 0;

    uint8_t at(uint32_t offset) const {
        auto found = bytes.find(offset);
        return found == bytes.end() ? 0 : found->second;
    }
    bool held(uint32_t offset, uint8_t value) const {
        auto found = ever.find(offset);
        return found == ever.end() ? value == 0 : found->second.test(value);
    }
    void hold(uint32_t offset, uint8_t value) {
        if (offset >= size) return;
        auto inserted = ever.emplace(offset, std::bitset<256>());
        if (inserted.second) inserted.first->second.set(at(offset));
        inserted.first->second.set(value);
    }
    void store(uint32_t offset, const uint8_t* from, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            hold(offset + i, from[i]);
            bytes[offset + i] = from[i];
        }
    }
    // The block shrunk to size: what lay beyond is no longer its.
    void cut() {
        for (auto i = bytes.begin(); i != bytes.end();) i = i->first >= size ? bytes.erase(i) : std::next(i);
        for (auto i = ever.begin(); i != ever.end();) i = i->first >= size ? ever.erase(i) : std::next(i);
    }
    void advance(int32_t n) {
        if (size == 0) {
            position = 0;
            return;
        }
        int64_t to = (static_cast<int64_t>(position) + n) % size;
        position = static_cast<uint32_t>(to < 0 ? to + size : to);
    }
    // Whether the window serves a typed value of n bytes at the position.
    bool windowServes(uint32_t n) const {
        uint32_t length = std::min(bufferSize, size);
        return buffering && length > 0 && length % 2 == 0 && length >= n &&
               static_cast<uint64_t>(position) + n <= size;
    }
    // Whether the straight move of a typed value fits in the block; a
    // character moves as a pair.
    bool directFits(uint32_t n) const { return static_cast<uint64_t>(position) + (n == 1 ? 2 : n) <= size; }
};

// One kind of run: its seeds, its block sizes in KB (one a seed, in turn) and
// the machine's.
struct Runs {
    const char* name;
    uint32_t firstSeed;
    uint32_t seeds;
    bool refusals;
    std::vector<uint32_t> blockKB;
    uint32_t machineKB;
};

class ModelTest : public HandleTest {
protected:
    std::mt19937 random;
    Model model;
    XMSHandle* h = nullptr;
    bool refusals = false;
    std::string step;  // the operation under way, for failure messages
    bool late = false;  // the last tenth of a run: the window may go for good
    std::vector<uint32_t> places;  // starts of the stretches laid down at random

    static constexpr uint32_t stretch = 16 * KB;

    int64_t pick(int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(random); }
    bool chance(int percent) { return pick(0, 99) < percent; }
    uint8_t value() { return static_cast<uint8_t>(pick(0, 0xFE)); }
    uint32_t anywhere() { return static_cast<uint32_t>(pick(0, model.size > 0 ? model.size - 1 : 0)); }

    // Positions near both ends, near the window's edges, in the stretches
    // laid down, outside the block, and anywhere.
    int64_t somewhere() {
        int64_t s = model.size;
        int64_t edge = XMSHandleProbe::windowStart(*h) + (chance(50) ? 0 : XMSHandleProbe::bufferSize(*h));
        switch (pick(0, 6)) {
        case 0: return pick(0, 4);
        case 1: return s - pick(1, 5);
        case 2: return edge + pick(-3, 3);
        case 3: return chance(20) ? s + pick(0, 3) : -pick(1, 3);
        case 4: {
            uint32_t place = places[static_cast<size_t>(pick(0, static_cast<int64_t>(places.size()) - 1))];
            return std::min<int64_t>(place + pick(0, stretch - 1), s > 0 ? s - 1 : 0);
        }
        default: return anywhere();
        }
    }

    // A step of advance: short ones, the block's size, far ones of any
    // 32-bit value, and one to a stretch laid down.
    int32_t stepLength() {
        int64_t s = model.size;
        switch (pick(0, 9)) {
        case 0: return static_cast<int32_t>(s + pick(-2, 2));
        case 1: return static_cast<int32_t>(pick(-100000, 100000));
        case 2: return static_cast<int32_t>(pick(INT32_MIN, INT32_MAX));
        case 3: {
            if (s == 0) return 1;
            int64_t distance = (somewhere() - static_cast<int64_t>(model.position)) % s;
            if (distance < 0) distance += s;
            if (distance <= INT32_MAX) return static_cast<int32_t>(distance);
            if (s - distance <= int64_t(1) << 31) return static_cast<int32_t>(distance - s);
            return static_cast<int32_t>(distance / 2);
        }
        default: return static_cast<int32_t>(pick(-6, 6));
        }
    }

    uint16_t windowLength() {
        static const uint32_t lengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 49, 50, 255, 256, 257, 1023, 1024, 2048, 5000};
        switch (pick(0, 9)) {
        case 0: return static_cast<uint16_t>(std::min<int64_t>(std::max<int64_t>(model.size + pick(-2, 2), 2), 65535));
        case 1: return late && chance(30) ? 0 : 65535;
        default: return static_cast<uint16_t>(lengths[pick(0, sizeof lengths / sizeof lengths[0] - 1)]);
        }
    }

    // A fresh machine of machineKB with a block of kb KB whose bytes are laid
    // down at random: all of a small block, stretches of a large one at both
    // ends, below and above each GiB and at two places anywhere.
    void begin(uint32_t seed, bool withRefusals, uint32_t kb, uint32_t machineKB) {
        TearDown();
        host::Settings settings;
        settings.xmsKB = machineKB;
        host::resetMachine(settings);
        xms.reset(new XMSManager());
        XMSHandle::manager = xms.get();
        model = Model();
        random.seed(seed);
        refusals = withRefusals;
        uint16_t handle = kb <= 0xFFFF ? xms->allocEMB(static_cast<uint16_t>(kb)) : xms->allocAnyEMB(kb);
        ASSERT_NE(handle, 0) << kb << " KB";
        h = xms->getEMB(handle);
        // The new object's window holds what the heap gave it; it goes out
        // at the first write-back, before the block's bytes are laid down.
        h->setBufferSize(256);
        model.size = kb * KB;
        places.clear();
        if (model.size <= 4 * stretch) {
            places.push_back(0);
        } else {
            places.push_back(0);
            places.push_back(model.size - stretch);
            for (uint64_t g = GiB; g < model.size; g += GiB) {
                places.push_back(static_cast<uint32_t>(g - stretch / 2));
            }
            for (int i = 0; i < 2; ++i) places.push_back(anywhere() / 2 & ~1u);
        }
        uint8_t* bytes = blockBytes(*h);
        for (uint32_t place : places) {
            uint32_t end = std::min(model.size, place + stretch);
            for (uint32_t i = place; i < end; ++i) {
                bytes[i] = value();
                model.store(i, &bytes[i], 1);
            }
        }
        h->loadWindow();
        model.bufferSize = 256;
    }

    // In the second mode: the driver refuses some of the next moves or the
    // next reallocation; the heap refuses the next allocation.
    bool heapRefused = false;
    void arm() {
        heapRefused = false;
        if (!refusals) return;
        if (chance(30)) refuseMoves(static_cast<unsigned>(pick(1, 3)));
        if (chance(20)) host::refuseXmsFunction(xmsFunction::reallocate, xmsError::noMemory, 1);
        if (late && chance(30)) {
            host::failNextHeapAllocations(1);
            heapRefused = true;
        }
    }
    void disarm() {
        host::clearXmsRefusals();
        host::failNextHeapAllocations(0);
    }

    void checkState() {
        ASSERT_EQ(size(*h), model.size) << step;
        ASSERT_EQ(position(*h), model.position) << step;
        ASSERT_EQ(buffering(*h), model.buffering) << step;
        ASSERT_EQ(bufferSize(*h), model.bufferSize) << step;
    }

    // One value read at `at`: exactly the model's bytes without refusals, and
    // with them, bytes that this place has held at some time.
    void checkRead(uint32_t at, const uint8_t* seen, uint32_t n, bool delivered) {
        for (uint32_t i = 0; i < n; ++i) {
            if (!refusals) {
                ASSERT_EQ(seen[i], delivered ? model.at(at + i) : untouched) << step << " byte " << i;
            } else if (delivered) {
                ASSERT_TRUE(model.held(at + i, seen[i]))
                    << step << ": byte " << i << " is " << int(seen[i]) << ", never held at " << at + i;
            }
        }
    }

    void typed(bool isPut) {
        uint32_t n = 1u << pick(0, 2);
        uint8_t bytes[4];
        memset(bytes, untouched, sizeof bytes);
        std::ostringstream name;
        name << (isPut ? "put" : "get") << n << " at " << model.position;
        step = name.str();
        uint32_t at = model.position;
        bool lands = model.windowServes(n) || model.directFits(n);
        if (isPut) {
            for (uint32_t i = 0; i < n; ++i) bytes[i] = value();
            // A put may be lost to a refusal, but its bytes may arrive.
            if (lands) {
                if (refusals) {
                    for (uint32_t i = 0; i < n; ++i) model.hold(at + i, bytes[i]);
                } else {
                    model.store(at, bytes, n);
                }
            }
        }
        char c;
        int16_t i16;
        int32_t i32;
        memcpy(&c, bytes, 1);
        memcpy(&i16, bytes, 2);
        memcpy(&i32, bytes, 4);
        switch (n) {
        case 1: isPut ? h->put(c) : h->get(c); memcpy(bytes, &c, 1); break;
        case 2: isPut ? h->put(i16) : h->get(i16); memcpy(bytes, &i16, 2); break;
        default: isPut ? h->put(i32) : h->get(i32); memcpy(bytes, &i32, 4); break;
        }
        if (!isPut) {
            bool delivered = lands && !(refusals && bytes[0] == untouched && (n == 1 || bytes[1] == untouched));
            checkRead(at, bytes, lands ? n : 0, delivered);
            if (!lands) {
                for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(bytes[k], untouched) << step;
            }
        }
        model.advance(static_cast<int32_t>(n));
    }

    void transfer(bool isWrite) {
        static uint8_t buffer[5000];
        static const uint16_t counts[] = {0, 1, 2, 3, 4, 6, 255, 256, 258, 1024};
        uint16_t count = chance(70) ? counts[pick(0, 9)]
                                    : static_cast<uint16_t>(pick(0, std::min<int64_t>(model.size + 10, sizeof buffer)));
        int64_t pos = chance(50) ? -1 : somewhere();
        std::ostringstream name;
        name << (isWrite ? "write " : "read ") << count << " at " << pos << " from " << model.position;
        step = name.str();
        for (uint16_t i = 0; i < count; ++i) buffer[i] = isWrite ? value() : untouched;

        // What the operation must do, from the rules alone.
        bool seekOk = pos == -1 || (pos >= 0 && pos < model.size);
        uint32_t start = seekOk && pos != -1 ? static_cast<uint32_t>(pos) : model.position;
        uint16_t expectedCount = count;
        bool possible = seekOk;
        if (seekOk && start >= model.size) {
            expectedCount = 0;
            possible = false;
        } else if (seekOk && static_cast<uint64_t>(start) + count >= model.size) {
            expectedCount = static_cast<uint16_t>(model.size - start);
        }
        possible = possible && expectedCount % 2 == 0;

        uint16_t given = count;
        FarPointer far = platform::farPointerTo(buffer, sizeof buffer);
        // -1: the current position.
        uint32_t where = static_cast<uint32_t>(pos);
        int result = isWrite ? h->write(far, &given, where) : h->read(far, &given, where);
        if (refusals && result == 0 && given == count && position(*h) == model.position) {
            // The window's write-back was refused before anything else.
            return;
        }
        ASSERT_EQ(given, seekOk ? expectedCount : count) << step;
        if (refusals) {
            ASSERT_TRUE(result == 0 || possible) << step;
        } else {
            ASSERT_EQ(result, possible ? 1 : 0) << step;
        }
        if (seekOk) model.position = start;
        if (isWrite && possible) {
            if (result == 1 && !refusals) {
                model.store(start, buffer, expectedCount);
            } else {
                for (uint32_t i = 0; i < expectedCount; ++i) model.hold(start + i, buffer[i]);
            }
        }
        if (!isWrite && result == 1) checkRead(start, buffer, expectedCount, true);
        if (result == 1 && static_cast<uint64_t>(start) + expectedCount < model.size) model.position = start + expectedCount;
        if (!isWrite) {
            for (uint32_t i = result == 1 ? expectedCount : 0; i < count; ++i) {
                ASSERT_EQ(buffer[i], untouched) << step << ": byte " << i << " beyond what was read";
            }
        }
    }

    void resize() {
        uint16_t kb = static_cast<uint16_t>(chance(20) ? 0 : pick(1, 4));
        step = "resize " + std::to_string(kb);
        uint32_t old = model.size;
        uint32_t grown = kb * KB;
        // The only block grows where it stands: lay random bytes down in the
        // memory it will take, so that a window showing anything but the
        // block's bytes there is seen.
        std::vector<uint8_t> ahead;
        for (uint32_t i = old; i < grown; ++i) ahead.push_back(value());
        if (old > 0 && !ahead.empty()) memcpy(blockBytes(*h) + old, ahead.data(), ahead.size());
        int result = h->resize(kb);
        if (!refusals) {
            ASSERT_EQ(result, 1) << step;
        }
        if (result == 0) return;
        model.size = grown;
        model.cut();
        const uint8_t* block = blockBytes(*h);
        for (uint32_t i = old; i < model.size; ++i) {
            if (old > 0) {
                ASSERT_EQ(block[i], ahead[i - old]) << step << ": the block did not grow where it stood";
            }
            model.ever.erase(i);
            model.bytes.erase(i);
            model.store(i, &block[i], 1);
        }
        // A block of no bytes has no position but 0, and keeps its window
        // for when it grows.
        if (model.size == 0) model.position = 0;
        if (model.buffering) {
            if (model.size != 0 && model.size <= model.bufferSize) model.bufferSize = model.size;
            if (model.size > 0) model.position = 0;
        }
    }

    void setBufferSize() {
        uint16_t n = windowLength();
        step = "setBufferSize " + std::to_string(n);
        int result = h->setBufferSize(n);
        if (model.bufferSize == 0) {
            ASSERT_EQ(result, 0) << step;
        } else if (refusals && result == 0 && bufferSize(*h) == model.bufferSize) {
            // The window's write-back was refused: nothing changes.
        } else if (n == 0 || heapRefused) {
            ASSERT_EQ(result, n == 0 ? 1 : 0) << step;
            model.bufferSize = 0;
            model.buffering = false;
        } else {
            ASSERT_EQ(result, 1) << step;
            model.bufferSize = n;
        }
    }

    void run(uint32_t seed, bool withRefusals, uint32_t kb, uint32_t machineKB, int operations) {
        begin(seed, withRefusals, kb, machineKB);
        if (HasFatalFailure()) return;
        for (int k = 0; k < operations && !HasFatalFailure(); ++k) {
            late = k >= operations - operations / 10;
            arm();
            switch (pick(0, 15)) {
            case 0: case 1: {
                int64_t pos = somewhere();
                step = "seek " + std::to_string(pos);
                int result = h->seek(static_cast<uint32_t>(pos));
                ASSERT_EQ(result, pos >= 0 && pos < model.size ? 1 : 0) << step;
                if (result == 1) model.position = static_cast<uint32_t>(pos);
                break;
            }
            case 2: {
                int32_t n = stepLength();
                step = "advance " + std::to_string(n) + " from " + std::to_string(model.position);
                h->advance(n);
                model.advance(n);
                break;
            }
            case 3: case 4: case 5: typed(true); break;
            case 6: case 7: case 8: typed(false); break;
            case 9: transfer(false); break;
            case 10: transfer(true); break;
            case 11: {
                int on = chance(50) ? 1 : 0;
                step = "setBuffering " + std::to_string(on);
                h->setBuffering(on);
                model.buffering = model.bufferSize != 0 && on != 0;
                // A window whose write-back is refused stays in use.
                if (refusals && on == 0 && buffering(*h)) model.buffering = true;
                break;
            }
            case 12: if (chance(30)) setBufferSize(); break;
            case 13: if (chance(30) && (late || chance(20))) resize(); break;
            default: {
                // Straight to a place where the last values went, and back.
                int64_t pos = static_cast<int64_t>(model.position) - pick(0, 8);
                step = "seek back " + std::to_string(pos);
                int result = h->seek(static_cast<uint32_t>(pos));
                if (result == 1) model.position = static_cast<uint32_t>(pos);
                break;
            }
            }
            disarm();
            if (HasFatalFailure()) return;
            checkState();
            if (HasFatalFailure()) return;
        }
        // The final write-back: then the block holds everything.
        step = "final write-back";
        h->setBuffering(0);
        ASSERT_EQ(size(*h), model.size);
        const uint8_t* block = blockBytes(*h);
        std::vector<uint32_t> offsets;
        for (const auto& byte : model.ever) offsets.push_back(byte.first);
        for (uint32_t place : places) {
            for (uint32_t i = place; i < std::min(model.size, place + stretch); ++i) offsets.push_back(i);
        }
        for (uint32_t i : offsets) {
            if (refusals) {
                ASSERT_TRUE(model.held(i, block[i])) << "byte " << i << " is " << int(block[i]) << ", never held there";
            } else {
                ASSERT_EQ(block[i], model.at(i)) << "byte " << i;
            }
        }
    }

    void runAll(const Runs& runs) {
        for (uint32_t seed = runs.firstSeed; seed < runs.firstSeed + runs.seeds; ++seed) {
            uint32_t kb = runs.blockKB[seed % runs.blockKB.size()];
            SCOPED_TRACE(std::string(runs.name) + " seed " + std::to_string(seed) + ", a block of " +
                         std::to_string(kb) + " KB");
            run(seed, runs.refusals, kb, runs.machineKB, operationsPerRun);
            if (HasFatalFailure()) return;
        }
    }

    static constexpr int operationsPerRun = 4000;
};

// Small blocks, from none at all, where every byte is laid down; and large
// ones, past 2 GB and up to the largest, where positions and steps reach
// beyond 1 GiB and sums of two of them beyond 2 to the 31st and the 32nd.
const std::vector<uint32_t> smallBlocks = {0, 1, 2, 4};
const std::vector<uint32_t> largeBlocks = {2000000, 2097151, 2097152, 3 * 1024 * 1024, XMSManager::largestBlockKB};

TEST_F(ModelTest, TheHandleAgreesWithAPlainArray) {
    runAll({"small", 1, 12, false, smallBlocks, 1024});
    runAll({"large", 201, 10, false, largeBlocks, XMSManager::largestBlockKB});
}

TEST_F(ModelTest, RefusalsNeverShowBytesThatWereNotThere) {
    runAll({"small", 101, 12, true, smallBlocks, 1024});
    runAll({"large", 301, 10, true, largeBlocks, XMSManager::largestBlockKB});
}

}
