/*
 * Exercises XMSManager's list of registered blocks, its cursor and its moves against an emulated
 * XMS driver, together with XMSHandle's window buffer and the byte layout of XMSMove. The fixture
 * sets up a machine and then a manager on it. The tests act through the manager's public calls and
 * judge the result from three sides: the list and cursor read through the probes, the driver's own
 * bytes and call counts, and lastError. Refused driver functions and failed heap allocations are
 * injected through host hooks just before the call they should hit.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "FarMemory.h"
#include "Machine.h"
#include "MachineFrom.h"
#include "Probes.h"
#include "TestHooks.h"
#include "memory/EmulatedXmsDriver.h"
#include "XMSManager.h"

namespace {

class RegistryTest : public ::testing::Test {
protected:
    host::XmsDriver& driver() { return host::Machine::instance().xms(); }
    unsigned long calls(uint8_t function) { return host::xmsCalls(function); }
    // The cursor: the object of the last successful lookup or allocation, null after a failed
    // lookup or a free.
    XMSHandle* current() { return XMSManagerProbe::current(xms); }
    XMSHandle* first() { return XMSManagerProbe::first(xms); }
    XMSHandle* last() { return XMSManagerProbe::last(xms); }

    // The registry's list, walked from first, checked against last and prev.
    std::vector<uint16_t> listed() {
        std::vector<uint16_t> handles;
        XMSHandle* previous = nullptr;
        // EXPECT is used because gtest's ASSERT macros need a function returning void; a broken
        // link is reported and the walk goes on.
        for (XMSHandle* h = first(); h != nullptr; h = XMSHandleProbe::next(*h)) {
            EXPECT_EQ(XMSHandleProbe::prev(*h), previous);
            handles.push_back(h->handle);
            previous = h;
        }
        // For an empty list previous is still null, so last must be null too.
        EXPECT_EQ(last(), previous);
        return handles;
    }

    // Frees from the head until the list is empty. This ends even if the driver refuses a block,
    // because freeEMB unlinks the object either way.
    void TearDown() override {
        while (first() != nullptr) xms.freeEMB(first()->handle);
    }

    // Must stay declared before xms: members are initialised in declaration order, so the machine
    // is configured before the manager is constructed. The 3072 is the free kilobytes that
    // queryFree later reports.
    host::Machine& machine = machineFrom("xms=3072");
    XMSManager xms;
};

TEST_F(RegistryTest, AllocationRegistersAtTheTailWithSizeInBytes) {
    EXPECT_EQ(xms.findEMB(1), nullptr);
    EXPECT_EQ(current(), nullptr);

    uint16_t small = xms.allocEMB(4);
    ASSERT_NE(small, 0);
    // An allocation puts the cursor on its new object; with one block that is also the head.
    EXPECT_EQ(current(), first());
    uint16_t large = xms.allocEMB(64);
    uint16_t empty = xms.allocEMB(0);
    ASSERT_NE(large, 0);
    // A block of zero kilobytes still gets a nonzero handle and its own list entry; 0 as a handle
    // means failure.
    ASSERT_NE(empty, 0);
    EXPECT_EQ(listed(), (std::vector<uint16_t>{small, large, empty}));
    EXPECT_EQ(current(), last());
    EXPECT_EQ(XMSHandleProbe::size(*xms.getEMB(small)), 4096);
    // 64 * 1024 = 65536 is one more than 16 bits can hold, so the size has to be kept in a wider
    // type.
    EXPECT_EQ(XMSHandleProbe::size(*xms.getEMB(large)), 65536);
    EXPECT_EQ(XMSHandleProbe::size(*xms.getEMB(empty)), 0);
    XMSHandle* found = xms.findEMB(small);  // the cursor was on the last one
    EXPECT_EQ(found, first());
    EXPECT_EQ(current(), found);
}

TEST_F(RegistryTest, FreeingUnlinksFromAnyPlace) {
    struct Case {
        int freed;  // index of the three blocks
        // Indices of the survivors in list order: freeing 1 leaves {0, 2}, so the expected list is
        // h[0], h[2]. The three cases cover head, middle and tail.
        std::vector<int> left;
    } cases[] = {{0, {1, 2}}, {1, {0, 2}}, {2, {0, 1}}};
    for (const Case& c : cases) {
        uint16_t h[3] = {xms.allocEMB(4), xms.allocEMB(4), xms.allocEMB(4)};
        xms.freeEMB(h[c.freed]);
        std::vector<uint16_t> expected;
        for (int i : c.left) expected.push_back(h[i]);
        EXPECT_EQ(listed(), expected) << "freed " << c.freed;
        // The cursor was on h[2] after the allocations, yet it is cleared whichever block is
        // freed.
        EXPECT_EQ(current(), nullptr);
        EXPECT_EQ(xms.findEMB(h[c.freed]), nullptr);
        for (int i : c.left) xms.freeEMB(h[i]);
        EXPECT_EQ(first(), nullptr);
        EXPECT_EQ(last(), nullptr);
    }
}

TEST_F(RegistryTest, FreeingTheOnlyBlockEmptiesTheListAndTheNextStartsANewOne) {
    uint16_t h = xms.allocEMB(4);
    xms.freeEMB(h);
    EXPECT_EQ(first(), nullptr);
    EXPECT_EQ(last(), nullptr);
    EXPECT_EQ(current(), nullptr);
    uint16_t again = xms.allocEMB(8);
    EXPECT_EQ(listed(), std::vector<uint16_t>{again});
}

TEST_F(RegistryTest, FreeAsksTheDriverEvenForUnknownHandles) {
    uint16_t h = xms.allocEMB(4);
    // Puts the cursor on a live object, so the null checked at the end comes from the free of the
    // unknown handle.
    xms.findEMB(h);
    xms.freeEMB(0x7777);
    EXPECT_EQ(calls(xmsFunction::release), 1u);
    EXPECT_EQ(listed(), std::vector<uint16_t>{h});
    EXPECT_EQ(current(), nullptr);
}

TEST_F(RegistryTest, ABlockTheDriverWillNotFreeLeavesTheRegistryAllTheSame) {
    uint16_t h = xms.allocEMB(4);
    ASSERT_NE(xms.lockEMB(h), -1);
    xms.freeEMB(h);  // refused: the block is locked
    // The object is gone although the driver still holds the block, so from here on the manager no
    // longer knows h.
    EXPECT_EQ(first(), nullptr);
    EXPECT_EQ(xms.unlockEMB(h), 1);
    // The block is still the driver's; give it back so nothing stays allocated.
    xms.freeEMB(h);
    EXPECT_EQ(driver().blockBytes(h), nullptr);
}

TEST_F(RegistryTest, RefusedAllocationRegistersNothing) {
    host::refuseXmsFunction(xmsFunction::allocate, xmsError::noMemory);
    EXPECT_EQ(xms.allocEMB(4), 0);
    EXPECT_EQ(first(), nullptr);
}

TEST_F(RegistryTest, UnknownHandlesAndOddLengthsNeverReachTheDriver) {
    uint16_t h = xms.allocEMB(4);
    char bytes[4] = "abc";
    FarPointer near = platform::farPointerTo(bytes, 4);
    // The set-up allocation was a driver call too; clearing the counts lets the total at the end
    // be exactly zero.
    host::resetXmsCallCounts();

    EXPECT_EQ(xms.reallocEMB(h + 1, 8), 0);
    EXPECT_EQ(xms.copyToEMB(h + 1, 0, near, 2), 0);
    EXPECT_EQ(xms.copyFromEMB(near, h + 1, 0, 2), 0);
    // copyEMBToEMB takes the destination first, then the source, each as a handle and an offset.
    EXPECT_EQ(xms.copyEMBToEMB(h, 0, h + 1, 0, 2), 0) << "unknown source";
    EXPECT_EQ(xms.copyEMBToEMB(h + 1, 0, h, 0, 2), 0) << "unknown destination";
    EXPECT_EQ(current(), nullptr);

    // The cursor is null now: a lookup of h would leave it on h's object.
    for (int32_t odd : {3, 1, -1, -3}) {
        // Negative odd lengths matter because -3 % 2 is -1 in C++: a check for a remainder of
        // exactly 1 would let them through.
        EXPECT_EQ(xms.copyToEMB(h, 0, near, odd), 0) << odd;
        EXPECT_EQ(xms.copyFromEMB(near, h, 0, odd), 0) << odd;
        EXPECT_EQ(xms.copyEMBToEMB(h, 0, h, 2, odd), 0) << odd;
    }
    EXPECT_EQ(current(), nullptr) << "odd lengths stop before the lookup";
    EXPECT_EQ(host::xmsCallsTotal(), 0u);
}

TEST_F(RegistryTest, LengthZeroIsEvenAndGoesToTheDriver) {
    uint16_t h = xms.allocEMB(4);
    char bytes[2] = "a";
    host::resetXmsCallCounts();
    xms.copyToEMB(h, 0, platform::farPointerTo(bytes, 2), 0);
    // Counts the request alone; what the driver answers to an empty move is left open.
    EXPECT_EQ(calls(xmsFunction::move), 1u);
}

TEST_F(RegistryTest, MovesUseWholeThirtyTwoBitOffsets) {
    uint16_t h = xms.allocEMB(128);
    char text[6] = "Hello";
    // 70000 lies past the 16-bit range: cut to 16 bits it would be 70000 - 65536 = 4464, still
    // inside the 131072-byte block, so the move would succeed at the wrong place.
    ASSERT_EQ(xms.copyToEMB(h, 70000, platform::farPointerTo(text, 6), 6), 1);
    // Looks at the driver's memory directly, since a copy back with the same truncation would hide
    // the error.
    EXPECT_EQ(std::memcmp(driver().blockBytes(h) + 70000, "Hello", 6), 0);

    char back[6] = {};
    ASSERT_EQ(xms.copyFromEMB(platform::farPointerTo(back, 6), h, 70000, 6), 1);
    EXPECT_STREQ(back, "Hello");

    XMSHandle* source = first();
    ASSERT_EQ(source->handle, h);
    uint16_t other = xms.allocEMB(4);  // the cursor on the destination's object
    ASSERT_EQ(xms.copyEMBToEMB(other, 10, h, 70000, 6), 1);
    EXPECT_EQ(std::memcmp(driver().blockBytes(other) + 10, "Hello", 6), 0);
    EXPECT_EQ(current(), source) << "the source's object is found last";
}

// A move on the block of the last lookup is served without a walk: only
// while that object is registered, and only for its own handle.
TEST_F(RegistryTest, MovesTryTheLastLookupFirstButNeverAFreedObject) {
    uint16_t a = xms.allocEMB(4);
    uint16_t b = xms.allocEMB(4);
    // Kept to compare identities by address; objectB must not be dereferenced once b is freed.
    XMSHandle* objectA = first();
    XMSHandle* objectB = last();
    char bytes[4] = "xyz";
    FarPointer near = platform::farPointerTo(bytes, 4);
    host::resetXmsCallCounts();

    // Steps run in order and depend on each other: each starts with the cursor where the one
    // before left it, so reordering changes what is tested.
    struct Step {
        const char* name;
        int (*move)(XMSManager&, uint16_t, FarPointer);
        uint16_t handle;
        int moved;
        uint8_t error;
        XMSHandle* current;
    } steps[] = {
        {"to b, the allocation's", [](XMSManager& m, uint16_t h, FarPointer p) { return m.copyToEMB(h, 0, p, 2); }, b,
         1, 0, objectB},
        {"to a", [](XMSManager& m, uint16_t h, FarPointer p) { return m.copyToEMB(h, 0, p, 2); }, a, 1, 0, objectA},
        {"from a again", [](XMSManager& m, uint16_t h, FarPointer p) { return m.copyFromEMB(p, h, 0, 2); }, a, 1, 0,
         objectA},
        {"to an unknown handle", [](XMSManager& m, uint16_t h, FarPointer p) { return m.copyToEMB(h, 0, p, 2); },
         0x7777, 0, xmsError::badDestHandle, nullptr},
        {"from b", [](XMSManager& m, uint16_t h, FarPointer p) { return m.copyFromEMB(p, h, 0, 2); }, b, 1, 0, objectB},
        {"from an unknown handle", [](XMSManager& m, uint16_t h, FarPointer p) { return m.copyFromEMB(p, h, 0, 2); },
         0x7777, 0, xmsError::badSourceHandle, nullptr},
    };
    unsigned long moves = 0;
    for (const Step& step : steps) {
        EXPECT_EQ(step.move(xms, step.handle, near), step.moved) << step.name;
        // A success must also clear the error of an earlier failure, as in "from b", which follows
        // the unknown handle.
        EXPECT_EQ(XMSManager::lastError, step.error) << step.name;
        EXPECT_EQ(current(), step.current) << step.name;
        moves += static_cast<unsigned long>(step.moved);
        // Only moves on registered handles reach the driver, so the running count goes 1, 2, 3, 3,
        // 4, 4.
        EXPECT_EQ(calls(xmsFunction::move), moves) << step.name;
    }

    // b's object is the last lookup when its block is freed.
    ASSERT_EQ(xms.findEMB(b), objectB);
    // The cursor must be dropped with the object; otherwise the next move on b would match its
    // handle on a deleted object.
    xms.freeEMB(b);
    EXPECT_EQ(xms.copyToEMB(b, 0, near, 2), 0);
    EXPECT_EQ(XMSManager::lastError, xmsError::badDestHandle);
    EXPECT_EQ(xms.copyFromEMB(near, b, 0, 2), 0);
    EXPECT_EQ(XMSManager::lastError, xmsError::badSourceHandle);
    EXPECT_EQ(calls(xmsFunction::move), moves) << "a freed block's object is never served";

    // A new block under the same number is a new object, and the moves reach it.
    uint16_t again = xms.allocEMB(4);
    ASSERT_NE(again, 0);
    EXPECT_EQ(xms.copyToEMB(again, 2, near, 2), 1);
    EXPECT_EQ(std::memcmp(driver().blockBytes(again) + 2, "xy", 2), 0);
    EXPECT_EQ(current(), last());
}

TEST_F(RegistryTest, DriverRefusalsOfMovesAndReallocationAreZero) {
    uint16_t h = xms.allocEMB(4);
    char bytes[8] = {};
    FarPointer near = platform::farPointerTo(bytes, 8);
    // 4092 + 8 = 4100, four bytes beyond the 4096 of the block.
    EXPECT_EQ(xms.copyToEMB(h, 4092, near, 8), 0) << "runs past the end";
    EXPECT_EQ(xms.copyFromEMB(near, h, 4096, 2), 0);
    // 60000 KB is far more than the machine's 3072, so the driver refuses and the size stays.
    EXPECT_EQ(xms.reallocEMB(h, 60000), 0);
    EXPECT_EQ(XMSHandleProbe::size(*xms.getEMB(h)), 4096);
    EXPECT_EQ(xms.reallocEMB(h, 8), 1);
    EXPECT_EQ(XMSHandleProbe::size(*xms.getEMB(h)), 4096) << "a direct reallocation leaves the object's size";
}

TEST_F(RegistryTest, LockAndUnlockPassAnyHandle) {
    uint16_t h = xms.allocEMB(4);
    int32_t address = xms.lockEMB(h);
    EXPECT_NE(address, -1);
    EXPECT_GE(address, 0x110000);
    EXPECT_EQ(xms.lockEMB(0x4444), -1);
    // Both locks are counted: unlike the moves, locking does not check the handle against the
    // registry first.
    EXPECT_EQ(calls(xmsFunction::lock), 2u);
    EXPECT_EQ(xms.unlockEMB(h), 1);
    EXPECT_EQ(xms.unlockEMB(h), 0) << "not locked any more";
}

TEST(XMSMoveLayout, SixteenBytesWithFarAddressesOffsetFirst) {
    // The fields are packed: 4 + 2 + 4 + 2 + 4 = 16. With 32-bit fields aligned to four bytes,
    // SourceOffset would move to 8 and the record grow to 20.
    EXPECT_EQ(sizeof(XMSMove), 16u);
    EXPECT_EQ(offsetof(XMSMove, Length), 0u);
    EXPECT_EQ(offsetof(XMSMove, SourceHandle), 4u);
    EXPECT_EQ(offsetof(XMSMove, SourceOffset), 6u);
    EXPECT_EQ(offsetof(XMSMove, DestHandle), 10u);
    EXPECT_EQ(offsetof(XMSMove, DestOffset), 12u);

    XMSMove record{};
    // Segment in the high word, offset in the low one: B800:0123 packs to 0xB8000123, which lies
    // in memory as 23 01 00 B8.
    record.SourceOffset = FarPointer(0xB800, 0x0123).packed();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
    EXPECT_EQ(bytes[6], 0x23);
    EXPECT_EQ(bytes[7], 0x01);
    EXPECT_EQ(bytes[8], 0x00);
    EXPECT_EQ(bytes[9], 0xB8);

    // A far pointer object is laid out the same way: the DOS far call to the
    // driver goes through xmsEntry itself.
    FarPointer entry(0xC800, 0x0456);
    uint8_t entryBytes[sizeof entry];
    std::memcpy(entryBytes, &entry, sizeof entry);
    EXPECT_EQ(sizeof entry, 4u);
    EXPECT_EQ(entryBytes[0], 0x56);
    EXPECT_EQ(entryBytes[1], 0x04);
    EXPECT_EQ(entryBytes[2], 0x00);
    EXPECT_EQ(entryBytes[3], 0xC8);
}

}

namespace {

TEST_F(RegistryTest, WhenNoObjectCanBeMadeTheBlockIsFreedAgain) {
    // The driver hands out the block before the object is made, so this failure strikes with a
    // block already taken, and it has to be released.
    host::failNextHeapAllocations(1);
    EXPECT_EQ(xms.allocEMB(4), 0);
    EXPECT_EQ(first(), nullptr);
    EXPECT_EQ(calls(xmsFunction::allocate), 1u);
    EXPECT_EQ(calls(xmsFunction::release), 1u);
    EXPECT_EQ(xms.queryFree(), 3072) << "nothing leaked at the driver";
}

TEST(HandleRecord, WindowFallsBackToTenBytesThenToNone) {
    struct Case {
        const char* name;
        int32_t blockSize;
        // How many attempts at the buffer fail. The object itself is on the stack, so the failures
        // fall on its buffer.
        unsigned failedAllocations;
        // The request of 50 is cut to a shorter block, as 40 for a block of 40. The fallback of 10
        // ignores the block's size, and a block of 0 does not shrink the request.
        int32_t window;
        bool buffering;
    } cases[] = {
        {"request", 4096, 0, 50, true},
        {"shortBlock", 40, 0, 40, true},
        {"ten", 4096, 1, 10, true},
        {"tenWhateverTheBlock", 4, 1, 10, true},
        {"none", 4096, 2, 0, false},
        {"emptyBlockKeepsTheRequest", 0, 0, 50, true},
    };
    for (const Case& c : cases) {
        host::resetMachine();
        size_t before = host::heapLiveBlocks();
        {
            host::failNextHeapAllocations(c.failedAllocations);
            XMSHandle object(7, c.blockSize, 50);
            EXPECT_EQ(object.handle, 7) << c.name;
            EXPECT_EQ(XMSHandleProbe::size(object), c.blockSize) << c.name;
            EXPECT_EQ(XMSHandleProbe::position(object), 0) << c.name;
            // A start of 0 would claim that the window already holds the block's first bytes; a
            // negative one marks it as not filled.
            EXPECT_LT(XMSHandleProbe::windowStart(object), 0) << c.name << ": no block bytes in the window yet";
            EXPECT_EQ(XMSHandleProbe::windowPos(object), 0) << c.name;
            EXPECT_EQ(XMSHandleProbe::bufferSize(object), c.window) << c.name;
            EXPECT_EQ(XMSHandleProbe::buffering(object), c.buffering) << c.name;
            EXPECT_EQ(XMSHandleProbe::flags(object) & ~XMSHandle::bufferingFlag, 0) << c.name;
        }
        // The inner scope has ended, so the destructor has run before the heap is counted.
        EXPECT_EQ(host::heapLiveBlocks(), before) << c.name << ": the buffer is released";
    }
}

TEST_F(RegistryTest, ANewObjectsFirstWriteBackKeepsBytesMovedInBeforeIt) {
    uint16_t h = xms.allocEMB(4);
    // A static pointer shared by the handle objects, through which read finds its manager. It is
    // set back to null below because it outlives the fixture's xms.
    XMSHandle::manager = &xms;
    char text[12] = "moved early";
    ASSERT_EQ(xms.copyToEMB(h, 0, platform::farPointerTo(text, 12), 12), 1);
    char back[12] = {};
    uint16_t count = 12;
    ASSERT_EQ(xms.getEMB(h)->read(platform::farPointerTo(back, 12), &count, 0), 1);
    EXPECT_STREQ(back, "moved early");
    // The read must fill the new window without first writing its unfilled buffer over the block.
    EXPECT_EQ(std::memcmp(driver().blockBytes(h), "moved early", 12), 0);
    XMSHandle::manager = nullptr;
}

TEST_F(RegistryTest, NothingStaysOnTheHeapAfterTheBlocksAreFreed) {
    size_t before = host::heapLiveBlocks();
    uint16_t a = xms.allocEMB(4);
    uint16_t b = xms.allocEMB(0);
    // Shows that the count reacts to these allocations, so that the equality at the end means
    // something.
    EXPECT_GT(host::heapLiveBlocks(), before);
    xms.freeEMB(a);
    xms.freeEMB(b);
    EXPECT_EQ(host::heapLiveBlocks(), before);
}

}
