// Long random runs of every position, window and transfer operation, checked
// against a plain array of the block's bytes; a second mode lets the driver
// and the heap refuse at random and checks that nothing read was ever made up.
#include <gtest/gtest.h>

#include <string.h>

#include <bitset>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "HandleFixture.h"

namespace {

// Bytes the runs write are below FFh, so a variable still all FFh after a
// get is one that the get left alone.
constexpr uint8_t untouched = 0xFF;

struct Model {
    std::vector<uint8_t> bytes;             // the block as it should be, window included
    std::vector<std::bitset<256>> ever;     // every value each place has held
    int32_t size = 0;
    int32_t position = 0;
    bool buffering = true;
    int32_t bufferSize = 0;

    void hold(int32_t at, uint8_t value) {
        if (at >= 0 && at < size) ever[at].set(value);
    }
    void store(int32_t at, const uint8_t* from, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            bytes[at + i] = from[i];
            hold(at + i, from[i]);
        }
    }
    void advance(int32_t n) {
        if (size == 0) {
            position = 0;
            return;
        }
        int64_t to = (static_cast<int64_t>(position) + n) % size;
        position = static_cast<int32_t>(to < 0 ? to + size : to);
    }
    // Whether the window serves a typed value of n bytes at the position.
    bool windowServes(int32_t n) const {
        int32_t length = bufferSize < size ? bufferSize : size;
        return buffering && length > 0 && length % 2 == 0 && length >= n && position + n <= size;
    }
    // Whether the straight move of a typed value fits in the block; a
    // character moves as a pair.
    bool directFits(int32_t n) const { return position + (n == 1 ? 2 : n) <= size; }
};

class ModelTest : public HandleTest {
protected:
    std::mt19937 random;
    Model model;
    XMSHandle* h = nullptr;
    bool refusals = false;
    std::string step;  // the operation under way, for failure messages
    bool late = false;  // the last tenth of a run: the window may go for good

    int32_t pick(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); }
    bool chance(int percent) { return pick(0, 99) < percent; }
    uint8_t value() { return static_cast<uint8_t>(pick(0, 0xFE)); }

    // Positions near both ends, near the window's edges, and anywhere.
    int32_t somewhere() {
        int32_t s = model.size;
        int32_t edge = XMSHandleProbe::windowStart(*h) + (chance(50) ? 0 : XMSHandleProbe::bufferSize(*h));
        switch (pick(0, 5)) {
        case 0: return pick(0, 4);
        case 1: return s - pick(1, 5);
        case 2: return edge + pick(-3, 3);
        case 3: return chance(20) ? s + pick(0, 3) : -pick(1, 3);
        default: return pick(0, s > 0 ? s - 1 : 0);
        }
    }

    uint16_t windowLength() {
        static const int32_t lengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 49, 50, 255, 256, 257, 1023, 1024, 2048, 5000};
        switch (pick(0, 9)) {
        case 0: return static_cast<uint16_t>(model.size + pick(-2, 2) > 0 ? model.size + pick(-2, 2) : 2);
        case 1: return late && chance(30) ? 0 : 65535;
        default: return static_cast<uint16_t>(lengths[pick(0, sizeof lengths / sizeof lengths[0] - 1)]);
        }
    }

    void begin(uint32_t seed, bool withRefusals, uint16_t kb) {
        random.seed(seed);
        refusals = withRefusals;
        uint16_t handle = xms->allocEMB(kb);
        ASSERT_NE(handle, 0);
        h = xms->getEMB(handle);
        // The new object's window holds what the heap gave it; it goes out
        // at the first write-back, before the block's bytes are laid down.
        h->setBufferSize(256);
        model.size = kb * 1024;
        model.bytes.resize(model.size);
        model.ever.assign(model.size, std::bitset<256>());
        uint8_t* bytes = blockBytes(*h);
        for (int32_t i = 0; i < model.size; ++i) {
            bytes[i] = value();
            model.hold(i, bytes[i]);
            model.bytes[i] = bytes[i];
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
        if (chance(20)) host::refuseXmsFunction(reallocFunction, host::XmsDriver::NoMemory, 1);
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
    void checkRead(int32_t at, const uint8_t* seen, int32_t n, bool delivered) {
        for (int32_t i = 0; i < n; ++i) {
            if (!refusals) {
                ASSERT_EQ(seen[i], delivered ? model.bytes[at + i] : untouched) << step << " byte " << i;
            } else if (delivered) {
                ASSERT_TRUE(model.ever[at + i].test(seen[i]))
                    << step << ": byte " << i << " is " << int(seen[i]) << ", never held at " << at + i;
            }
        }
    }

    void typed(bool isPut) {
        int32_t n = 1 << pick(0, 2);
        uint8_t bytes[4];
        memset(bytes, untouched, sizeof bytes);
        std::ostringstream name;
        name << (isPut ? "put" : "get") << n << " at " << model.position;
        step = name.str();
        int32_t at = model.position;
        bool lands = model.windowServes(n) || model.directFits(n);
        if (isPut) {
            for (int32_t i = 0; i < n; ++i) bytes[i] = value();
            // A put may be lost to a refusal, but its bytes may arrive.
            if (lands) {
                if (refusals) {
                    for (int32_t i = 0; i < n; ++i) model.hold(at + i, bytes[i]);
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
                for (int32_t k = 0; k < n; ++k) ASSERT_EQ(bytes[k], untouched) << step;
            }
        }
        model.advance(n);
    }

    void transfer(bool isWrite) {
        static uint8_t buffer[5000];
        static const int32_t counts[] = {0, 1, 2, 3, 4, 6, 255, 256, 258, 1024};
        uint16_t count = static_cast<uint16_t>(chance(70) ? counts[pick(0, 9)] : pick(0, model.size + 10));
        int32_t pos = chance(50) ? -1 : somewhere();
        std::ostringstream name;
        name << (isWrite ? "write " : "read ") << count << " at " << pos << " from " << model.position;
        step = name.str();
        for (uint16_t i = 0; i < count; ++i) buffer[i] = isWrite ? value() : untouched;

        // What the operation must do, from the rules alone.
        bool seekOk = pos == -1 || (pos >= 0 && pos < model.size);
        int32_t start = seekOk && pos != -1 ? pos : model.position;
        uint16_t expectedCount = count;
        bool possible = seekOk;
        if (seekOk && start >= model.size) {
            expectedCount = 0;
            possible = false;
        } else if (seekOk && start + count >= model.size) {
            expectedCount = static_cast<uint16_t>(model.size - start);
        }
        possible = possible && expectedCount % 2 == 0;

        uint16_t given = count;
        FarPointer far = platform::farPointerTo(buffer, sizeof buffer);
        int result = isWrite ? h->write(far, &given, pos) : h->read(far, &given, pos);
        ASSERT_EQ(given, seekOk ? expectedCount : count) << step;
        if (refusals) {
            ASSERT_TRUE(result == 0 || possible) << step;
        } else {
            ASSERT_EQ(result, possible ? 1 : 0) << step;
        }
        if (seekOk) model.position = start;
        if (isWrite && possible) {
            if (result == 1 || refusals) {
                if (result == 1 && !refusals) {
                    model.store(start, buffer, expectedCount);
                } else {
                    for (int32_t i = 0; i < expectedCount; ++i) model.hold(start + i, buffer[i]);
                }
            }
        }
        if (!isWrite && result == 1) checkRead(start, buffer, expectedCount, true);
        if (result == 1 && start + expectedCount < model.size) model.position = start + expectedCount;
        if (!isWrite) {
            for (int32_t i = result == 1 ? expectedCount : 0; i < count; ++i) {
                ASSERT_EQ(buffer[i], untouched) << step << ": byte " << i << " beyond what was read";
            }
        }
    }

    void resize() {
        // With the window in use, a block of no bytes takes the window for
        // good; that comes only late in a run.
        bool empty = (late || !model.buffering) && chance(10);
        uint16_t kb = static_cast<uint16_t>(empty ? 0 : pick(1, 4));
        step = "resize " + std::to_string(kb);
        int32_t old = model.size;
        int32_t grown = kb * 1024;
        // The only block grows where it stands: lay random bytes down in the
        // memory it will take, so that a window showing anything but the
        // block's bytes there is seen.
        std::vector<uint8_t> ahead;
        for (int32_t i = old; i < grown; ++i) ahead.push_back(value());
        if (old > 0 && !ahead.empty()) memcpy(blockBytes(*h) + old, ahead.data(), ahead.size());
        int result = h->resize(kb);
        if (!refusals) {
            ASSERT_EQ(result, 1) << step;
        }
        if (result == 0) return;
        model.size = grown;
        model.bytes.resize(model.size);
        model.ever.resize(model.size);
        const uint8_t* block = blockBytes(*h);
        for (int32_t i = old; i < model.size; ++i) {
            if (old > 0) {
                ASSERT_EQ(block[i], ahead[i - old]) << step << ": the block did not grow where it stood";
            }
            model.ever[i].reset();
            model.bytes[i] = block[i];
            model.hold(i, block[i]);
        }
        if (model.buffering) {
            if (model.size <= model.bufferSize) model.bufferSize = model.size;
            if (model.size > 0) model.position = 0;
        }
    }

    void setBufferSize() {
        uint16_t n = windowLength();
        step = "setBufferSize " + std::to_string(n);
        int result = h->setBufferSize(n);
        if (model.bufferSize == 0) {
            ASSERT_EQ(result, 0) << step;
        } else if (n == 0 || heapRefused) {
            ASSERT_EQ(result, n == 0 ? 1 : 0) << step;
            model.bufferSize = 0;
            model.buffering = false;
        } else {
            ASSERT_EQ(result, 1) << step;
            model.bufferSize = n;
        }
    }

    void run(uint32_t seed, bool withRefusals, int operations) {
        begin(seed, withRefusals, static_cast<uint16_t>(1 << (seed % 3)));
        for (int k = 0; k < operations && !HasFatalFailure(); ++k) {
            late = k >= operations - operations / 10;
            arm();
            switch (pick(0, 15)) {
            case 0: case 1: {
                int32_t pos = somewhere();
                step = "seek " + std::to_string(pos);
                int result = h->seek(pos);
                ASSERT_EQ(result, pos >= 0 && pos < model.size ? 1 : 0) << step;
                if (result == 1) model.position = pos;
                break;
            }
            case 2: {
                int32_t n = chance(80) ? pick(-6, 6) : (chance(50) ? model.size + pick(-2, 2) : pick(-100000, 100000));
                step = "advance " + std::to_string(n);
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
                break;
            }
            case 12: if (chance(30)) setBufferSize(); break;
            case 13: if (chance(30)) resize(); break;
            default: {
                // Straight to a place where the last values went, and back.
                int32_t pos = model.position - pick(0, 8);
                step = "seek back " + std::to_string(pos);
                int result = h->seek(pos);
                if (result == 1) model.position = pos;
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
        std::vector<uint8_t> block = blockCopy(*h);
        ASSERT_EQ(static_cast<int32_t>(block.size()), model.size);
        for (int32_t i = 0; i < model.size; ++i) {
            if (refusals) {
                ASSERT_TRUE(model.ever[i].test(block[i])) << "byte " << i << " is " << int(block[i]) << ", never held there";
            } else {
                ASSERT_EQ(block[i], model.bytes[i]) << "byte " << i;
            }
        }
    }
};

constexpr int operationsPerRun = 4000;

TEST_F(ModelTest, TheHandleAgreesWithAPlainArray) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TearDown();
        SetUp();
        model = Model();
        run(seed, false, operationsPerRun);
        if (HasFatalFailure()) return;
    }
}

TEST_F(ModelTest, RefusalsNeverShowBytesThatWereNotThere) {
    for (uint32_t seed = 101; seed <= 112; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TearDown();
        SetUp();
        model = Model();
        run(seed, true, operationsPerRun);
        if (HasFatalFailure()) return;
    }
}

}
