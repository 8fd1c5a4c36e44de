// XMSManager::lastError on every path: after each success, without a driver,
// after refusals of the functions that answer with figures and of the 32-bit
// functions; and the refusals that the manager makes itself, told apart from
// the driver's by its call counts.
#include <gtest/gtest.h>

#include <stdint.h>

#include <functional>
#include <string>

#include "FarMemory.h"
#include "MachineFrom.h"
#include "TestHooks.h"
#include "XMSHandle.h"
#include "XMSManager.h"
#include "memory/EmulatedXmsDriver.h"

namespace {

// Tests put this value in lastError first, so a 0 or an error code found afterwards was written by
// the operation under test, and isn't left over from the setup or the manager's construction.
constexpr uint8_t stale = 0x55;  // no operation ever leaves this code

// The machine's driver answers each call, and then `change` alters the
// answer to one function as a driver of another make might give it.
void alterAnswers(uint8_t function, std::function<void(Registers&)> change) {
    // Both captures are copies, since the handler goes on being called after this function has
    // returned. Anything that `change` itself holds by reference must stay alive for as long as
    // the handler is called.
    host::setFarCallHandler([function, change](Registers& r) {
        // The function number has to be read now: the driver answers in AX, so AH may hold
        // something else after the call.
        uint8_t asked = r.ah();
        // The emulated driver does its work first, so its own state follows the call as usual and
        // `change` gets to touch the registers alone.
        host::Machine::instance().xms().control(r);
        if (asked == function) change(r);
    });
}

// Base of the fixtures here. Refusals and call handlers installed by a test outlast the test body,
// and this class takes them away again.
class LastError : public ::testing::Test {
protected:
    // Runs after the locals of the test body are gone. A handler left installed could still reach
    // them through its references, as the one in KeepTheCodeOfEither would, and a refusal left
    // armed could fail a call in a later test.
    void TearDown() override {
        host::clearXmsRefusals();
        host::setFarCallHandler(nullptr);
    }
};

// --- after a success -----------------------------------------------------------

// Each operation succeeds on a machine where it can; the setup is done before
// lastError is spoiled, so the code after it is the operation's alone.
struct Success {
    // Becomes the last part of the test's name through the naming lambda, so it must be unique in
    // the list and made of characters that GoogleTest accepts in names.
    const char* name;
    // May be nullptr: the std::function is then empty and the test skips it.
    std::function<void(XMSManager&, uint16_t block)> setup;
    // An operation that returns nothing gives 1 here, or shows its success in another way, as
    // FreeEMB does.
    std::function<int(XMSManager&, uint16_t block)> operation;  // nonzero when it succeeded
};

// GoogleTest finds this through the type's namespace and prints the name when a case fails;
// without it the report would show the bytes of the struct.
void PrintTo(const Success& s, std::ostream* os) { *os << s.name; }

class Successes : public LastError, public ::testing::WithParamInterface<Success> {};

TEST_P(Successes, LeaveNoCode) {
    // The machine comes before the manager, because the manager looks for its driver while it is
    // constructed.
    machineFrom("xms=4096");
    XMSManager xms;
    uint16_t block = xms.allocEMB(4);
    // Handle 0 means that no block was given, and the operations on blocks would have nothing to
    // work on.
    ASSERT_NE(block, 0);
    if (GetParam().setup) GetParam().setup(xms, block);
    XMSManager::lastError = stale;
    EXPECT_NE(GetParam().operation(xms, block), 0) << "the operation was meant to succeed";
    // The zero must come from the operation itself: had it left lastError alone, the value would
    // still be 55h.
    EXPECT_EQ(XMSManager::lastError, 0);
}

// Sixteen bytes, as many as the longest copies in the lists below move. The contents don't matter,
// since only results and codes are checked.
char conventional[16];
FarPointer buffer() { return platform::farPointerTo(conventional, sizeof conventional); }

// Not the block of the last lookup: the move takes the long way.
uint16_t another(XMSManager& xms) {
    uint16_t other = xms.allocEMB(1);
    // The lookup makes the new block the last one found, so the next copy to or from an older
    // handle has to search for it.
    xms.getEMB(other);
    return other;
}

// Both lambdas of an entry get the same manager and the handle of the 4 KB block. Where an
// operation needs a certain state, the setup brings it about: UnlockEMB locks the block first, and
// QueryA20On enables the line, because queryA20 gives 0 for a line that is off. LockEMB compares
// with -1, its failure value, rather than with 0.
INSTANTIATE_TEST_SUITE_P(
    All, Successes,
    ::testing::Values(
        Success{"QueryFree", nullptr, [](XMSManager& x, uint16_t) { return x.queryFree() > 0; }},
        Success{"QueryAnyFree", nullptr, [](XMSManager& x, uint16_t) { return x.queryAnyFree() > 0; }},
        Success{"QueryVersion", nullptr, [](XMSManager& x, uint16_t) { return x.queryVersion(); }},
        Success{"QueryA20On", [](XMSManager& x, uint16_t) { x.localEnableA20(); },
                [](XMSManager& x, uint16_t) { return x.queryA20(); }},
        Success{"RequestHMA", nullptr, [](XMSManager& x, uint16_t) { return x.requestHMA(); }},
        Success{"ReleaseHMA", [](XMSManager& x, uint16_t) { x.requestHMA(); },
                [](XMSManager& x, uint16_t) {
                    // releaseHMA returns nothing, so the 1 below only satisfies the check of the
                    // result; lastError is what tells a release from a refusal.
                    x.releaseHMA();
                    return 1;
                }},
        Success{"GlobalEnableA20", [](XMSManager& x, uint16_t) { x.requestHMA(); },
                [](XMSManager& x, uint16_t) { return x.globalEnableA20(); }},
        Success{"GlobalDisableA20",
                [](XMSManager& x, uint16_t) {
                    // The order matters: without the HMA the manager refuses globalEnableA20
                    // itself, and there would be no global enable to take back.
                    x.requestHMA();
                    x.globalEnableA20();
                },
                [](XMSManager& x, uint16_t) {
                    x.globalDisableA20();
                    return 1;
                }},
        Success{"LocalEnableA20", nullptr, [](XMSManager& x, uint16_t) { return x.localEnableA20(); }},
        Success{"LocalDisableA20", [](XMSManager& x, uint16_t) { x.localEnableA20(); },
                [](XMSManager& x, uint16_t) {
                    // The setup has made one local enable, so this disable has something to take
                    // back.
                    x.localDisableA20();
                    return 1;
                }},
        Success{"AllocEMB", nullptr, [](XMSManager& x, uint16_t) { return x.allocEMB(1); }},
        Success{"AllocAnyEMB", nullptr, [](XMSManager& x, uint16_t) { return x.allocAnyEMB(1); }},
        Success{"ReallocEMB", nullptr, [](XMSManager& x, uint16_t b) { return x.reallocEMB(b, 8); }},
        Success{"ReallocAnyEMB", nullptr, [](XMSManager& x, uint16_t b) { return x.reallocAnyEMB(b, 8); }},
        Success{"FreeEMB", nullptr,
                [](XMSManager& x, uint16_t b) {
                    x.freeEMB(b);
                    // A freed handle is no longer known to the manager, so the null from getEMB
                    // stands in for the result that freeEMB doesn't return.
                    return x.getEMB(b) == nullptr ? 1 : 0;
                }},
        Success{"LockEMB", nullptr, [](XMSManager& x, uint16_t b) { return x.lockEMB(b) != -1; }},
        Success{"UnlockEMB", [](XMSManager& x, uint16_t b) { x.lockEMB(b); },
                [](XMSManager& x, uint16_t b) { return x.unlockEMB(b); }},
        Success{"InfoEMB", nullptr,
                [](XMSManager& x, uint16_t b) {
                    XMSBlockInfo info;
                    return x.infoEMB(b, &info);
                }},
        Success{"InfoAnyEMB", nullptr,
                [](XMSManager& x, uint16_t b) {
                    XMSBlockInfo info;
                    return x.infoAnyEMB(b, &info);
                }},
        Success{"CopyToEMBOfTheCurrentBlock", nullptr,
                [](XMSManager& x, uint16_t b) { return x.copyToEMB(b, 0, buffer(), 16); }},
        Success{"CopyToEMBLookingUp", nullptr,
                [](XMSManager& x, uint16_t b) {
                    // Moves the last lookup away from `b`, so copyToEMB has to find the block
                    // again. The handle of the new block isn't needed.
                    another(x);
                    return x.copyToEMB(b, 0, buffer(), 16);
                }},
        Success{"CopyFromEMBOfTheCurrentBlock", nullptr,
                [](XMSManager& x, uint16_t b) { return x.copyFromEMB(buffer(), b, 0, 16); }},
        Success{"CopyFromEMBLookingUp", nullptr,
                [](XMSManager& x, uint16_t b) {
                    // The same step for the other direction, since copyFromEMB has its own path
                    // for a block that isn't the last one found.
                    another(x);
                    return x.copyFromEMB(buffer(), b, 0, 16);
                }},
        Success{"CopyEMBToEMB", nullptr,
                [](XMSManager& x, uint16_t b) { return x.copyEMBToEMB(another(x), 0, b, 0, 16); }}),
    [](const ::testing::TestParamInfo<Success>& info) { return std::string(info.param.name); });

// --- without a driver ----------------------------------------------------------

// Each operation that can reach a driver refuses with 80h, its failure value
// and no call; the code of the construction is spoiled first.
struct Absent {
    const char* name;
    // Results of different types are cast to long, so one comparison serves them all, the -1 of
    // the free figures included.
    std::function<long(XMSManager&)> operation;
    // This is -1 for queryFree, queryAnyFree and lockEMB, and 0 for the rest.
    long failure;
};

void PrintTo(const Absent& a, std::ostream* os) { *os << a.name; }

class WithoutADriver : public LastError, public ::testing::WithParamInterface<Absent> {};

TEST_P(WithoutADriver, EveryOperationRefusesWith80h) {
    machineFrom("xms=none");
    XMSManager xms;
    EXPECT_EQ(XMSManager::lastError, xmsError::notImplemented) << "the construction that found none";
    // The construction has just left the same 80h that the operation is to leave, so without this
    // line an operation that set nothing would pass.
    XMSManager::lastError = stale;
    EXPECT_EQ(GetParam().operation(xms), GetParam().failure);
    EXPECT_EQ(XMSManager::lastError, xmsError::notImplemented);
    // The construction is counted too, so neither it nor the operation may have tried a call.
    EXPECT_EQ(host::xmsCallsTotal(), 0u);
}

// The handles 1 and 2 belong to no block, since nothing could be allocated. An answer of 80h
// therefore shows that the missing driver is noticed before the handle is looked up; with the
// checks the other way round these entries would get a bad-handle code. The copies have an even
// length, so the length can't be the cause either.
INSTANTIATE_TEST_SUITE_P(
    All, WithoutADriver,
    ::testing::Values(
        Absent{"QueryFree", [](XMSManager& x) { return static_cast<long>(x.queryFree()); }, -1},
        Absent{"QueryAnyFree", [](XMSManager& x) { return static_cast<long>(x.queryAnyFree()); }, -1},
        Absent{"QueryVersion", [](XMSManager& x) { return static_cast<long>(x.queryVersion()); }, 0},
        Absent{"QueryA20", [](XMSManager& x) { return static_cast<long>(x.queryA20()); }, 0},
        Absent{"RequestHMA", [](XMSManager& x) { return static_cast<long>(x.requestHMA()); }, 0},
        Absent{"ReleaseHMA",
               [](XMSManager& x) {
                   // Nothing comes back from releaseHMA and the 0 simply matches the failure
                   // value, so this entry rests on lastError and the call count.
                   x.releaseHMA();
                   return 0L;
               },
               0},
        Absent{"GlobalEnableA20", [](XMSManager& x) { return static_cast<long>(x.globalEnableA20()); }, 0},
        Absent{"GlobalDisableA20",
               [](XMSManager& x) {
                   x.globalDisableA20();
                   return 0L;
               },
               0},
        Absent{"LocalEnableA20", [](XMSManager& x) { return static_cast<long>(x.localEnableA20()); }, 0},
        Absent{"LocalDisableA20",
               [](XMSManager& x) {
                   x.localDisableA20();
                   return 0L;
               },
               0},
        Absent{"AllocEMB", [](XMSManager& x) { return static_cast<long>(x.allocEMB(1)); }, 0},
        Absent{"AllocAnyEMB", [](XMSManager& x) { return static_cast<long>(x.allocAnyEMB(1)); }, 0},
        Absent{"ReallocEMB", [](XMSManager& x) { return static_cast<long>(x.reallocEMB(1, 2)); }, 0},
        Absent{"ReallocAnyEMB", [](XMSManager& x) { return static_cast<long>(x.reallocAnyEMB(1, 2)); }, 0},
        Absent{"FreeEMB",
               [](XMSManager& x) {
                   x.freeEMB(1);
                   return 0L;
               },
               0},
        Absent{"LockEMB", [](XMSManager& x) { return static_cast<long>(x.lockEMB(1)); }, -1},
        Absent{"UnlockEMB", [](XMSManager& x) { return static_cast<long>(x.unlockEMB(1)); }, 0},
        Absent{"InfoEMB",
               [](XMSManager& x) {
                   // Needs no values, because this entry looks only at the result; info32 tests
                   // that a refusal by the driver spares the record.
                   XMSBlockInfo info;
                   return static_cast<long>(x.infoEMB(1, &info));
               },
               0},
        Absent{"InfoAnyEMB",
               [](XMSManager& x) {
                   XMSBlockInfo info;
                   return static_cast<long>(x.infoAnyEMB(1, &info));
               },
               0},
        Absent{"CopyToEMB", [](XMSManager& x) { return static_cast<long>(x.copyToEMB(1, 0, buffer(), 2)); }, 0},
        Absent{"CopyFromEMB", [](XMSManager& x) { return static_cast<long>(x.copyFromEMB(buffer(), 1, 0, 2)); },
               0},
        Absent{"CopyEMBToEMB", [](XMSManager& x) { return static_cast<long>(x.copyEMBToEMB(1, 0, 2, 0, 2)); },
               0}),
    [](const ::testing::TestParamInfo<Absent>& info) { return std::string(info.param.name); });

// --- refusals of the driver ----------------------------------------------------

// The functions that answer with figures (07h, 08h, 88h) are refused only by
// a code in BL, 80h the lowest; and the 32-bit functions keep their code too.
struct Refused {
    const char* name;
    // The number in AH whose call is to be refused.
    uint8_t function;
    // What the driver is made to leave in BL.
    uint8_t code;
    std::function<long(XMSManager&, uint16_t block)> operation;
    // When a driver refuses them, queryFree and queryAnyFree answer 0, not the -1 they give when
    // there is no driver.
    long failure;
    // Equal to `code` unless that is below 80h: 7Fh in BL is no refusal, so lastError must be 0
    // and the figure 0 is taken as a true answer.
    uint8_t expected;
};

void PrintTo(const Refused& r, std::ostream* os) { *os << r.name; }

class DriverRefusals : public LastError, public ::testing::WithParamInterface<Refused> {};

TEST_P(DriverRefusals, KeepTheDriversCode) {
    const Refused& r = GetParam();
    machineFrom("xms=4096");
    XMSManager xms;
    uint16_t block = xms.allocEMB(4);
    // The entries for the 32-bit functions need a driver that has them; otherwise the refusal
    // could be armed for a function that the manager doesn't call.
    ASSERT_EQ(xms.has32BitFunctions(), 1);
    // Armed only after the construction and the allocation. The constructor calls 08h as well, and
    // would meet a refusal that is meant for the operation.
    host::refuseXmsFunction(r.function, r.code, 1);
    XMSManager::lastError = stale;
    EXPECT_EQ(r.operation(xms, block), r.failure);
    EXPECT_EQ(XMSManager::lastError, r.expected);
}

// Passes on the result of infoAnyEMB only while all three marks are intact. Otherwise it gives 99,
// which no entry expects, so a changed record fails the comparison of results.
long info32(XMSManager& x, uint16_t block) {
    // The block is 4 KB and unlocked, so a 77 and a lock count of 7 that are still there
    // afterwards weren't filled in from it.
    XMSBlockInfo info{77, 7, 7};
    int result = x.infoAnyEMB(block, &info);
    // A refusal leaves the caller's record as it was.
    return info.kb == 77 && info.lockCount == 7 && info.freeHandles == 7 ? result : 99;
}

// queryFree and queryAnyFree have three entries each: two codes from 80h up, which are kept, and
// 7Fh, just under the limit, which isn't. For queryA20 the result is 0 both for a line that is off
// and for a refusal, so the code alone tells them apart.
INSTANTIATE_TEST_SUITE_P(
    All, DriverRefusals,
    ::testing::Values(
        Refused{"QueryFreeWith80h", xmsFunction::queryFree, xmsError::notImplemented,
                [](XMSManager& x, uint16_t) { return long(x.queryFree()); }, 0, xmsError::notImplemented},
        Refused{"QueryFreeWith8Eh", xmsFunction::queryFree, xmsError::generalError,
                [](XMSManager& x, uint16_t) { return long(x.queryFree()); }, 0, xmsError::generalError},
        Refused{"QueryFreeWithALowBL", xmsFunction::queryFree, 0x7F,
                [](XMSManager& x, uint16_t) { return long(x.queryFree()); }, 0, 0},
        Refused{"QueryAnyFreeWith80h", xmsFunction::queryAnyFree, xmsError::notImplemented,
                [](XMSManager& x, uint16_t) { return long(x.queryAnyFree()); }, 0, xmsError::notImplemented},
        Refused{"QueryAnyFreeWithA0h", xmsFunction::queryAnyFree, xmsError::noMemory,
                [](XMSManager& x, uint16_t) { return long(x.queryAnyFree()); }, 0, xmsError::noMemory},
        Refused{"QueryAnyFreeWithALowBL", xmsFunction::queryAnyFree, 0x7F,
                [](XMSManager& x, uint16_t) { return long(x.queryAnyFree()); }, 0, 0},
        Refused{"QueryA20With80h", xmsFunction::queryA20, xmsError::notImplemented,
                [](XMSManager& x, uint16_t) { return long(x.queryA20()); }, 0, xmsError::notImplemented},
        Refused{"AllocAnyEMBWithA1h", xmsFunction::allocateAny, xmsError::noHandles,
                [](XMSManager& x, uint16_t) { return long(x.allocAnyEMB(4)); }, 0, xmsError::noHandles},
        Refused{"AllocAnyEMBWith8Eh", xmsFunction::allocateAny, xmsError::generalError,
                [](XMSManager& x, uint16_t) { return long(x.allocAnyEMB(4)); }, 0, xmsError::generalError},
        Refused{"InfoAnyEMBWithA2h", xmsFunction::handleInfoAny, xmsError::badHandle, info32, 0, xmsError::badHandle},
        Refused{"InfoAnyEMBWith8Fh", xmsFunction::handleInfoAny, xmsError::unrecoverable, info32, 0,
                xmsError::unrecoverable},
        Refused{"ReallocAnyEMBWithABh", xmsFunction::reallocateAny, xmsError::locked,
                [](XMSManager& x, uint16_t b) { return long(x.reallocAnyEMB(b, 8)); }, 0, xmsError::locked},
        Refused{"ReallocAnyEMBWithA0h", xmsFunction::reallocateAny, xmsError::noMemory,
                [](XMSManager& x, uint16_t b) { return long(x.reallocAnyEMB(b, 8)); }, 0, xmsError::noMemory}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// With a hole below a block the largest free block and the total differ:
// each figure is stored from its own register.
TEST_F(LastError, QueryAnyFreeStoresBothFiguresOfAMachineWithAHole) {
    machineFrom("xms=4096");
    XMSManager xms;
    uint16_t low = xms.allocEMB(100);
    // Keeps the hole apart from the free memory above it; without this block the two would join
    // again and both figures would be the same.
    uint16_t high = xms.allocEMB(4);
    // Leaves 100 KB free below the 4 KB block and 4096 - 104 = 3992 KB above it. The largest free
    // block is then 3992 KB and the total 100 + 3992 = 4092 KB.
    xms.freeEMB(low);
    EXPECT_EQ(xms.queryAnyFree(), 4096 - 104);
    EXPECT_EQ(XMSManager::largestFreeKB, 4096 - 104);
    EXPECT_EQ(XMSManager::totalFreeKB, 4096 - 4);
    EXPECT_EQ(xms.queryFree(), 4096 - 104);
    // queryFree takes the total from its second 08h call and must come to the same 4092 KB as
    // queryAnyFree.
    EXPECT_EQ(XMSManager::totalFreeKB, 4096 - 4);
    xms.freeEMB(high);
}

// A line that is on is an answer whatever BL holds: only a line that is
// off can be a refusal.
TEST_F(LastError, A20OnIsAnAnswerWhateverBLHolds) {
    machineFrom("xms=4096");
    XMSManager xms;
    alterAnswers(xmsFunction::queryA20, [](Registers& r) {
        // The line is reported as on, together with a code that would count as a refusal if it
        // were off. Nothing has enabled the line, so the 1 comes from here and not from the
        // driver.
        r.ax = 1;
        r.setBl(xmsError::generalError);
    });
    XMSManager::lastError = stale;
    EXPECT_EQ(xms.queryA20(), 1);
    EXPECT_EQ(XMSManager::lastError, 0);
}

// A driver may leave anything in BL after a success: a move it made is no
// refusal, on the short way and the long one.
TEST_F(LastError, AMoveMadeIsNoRefusalWhateverBLHolds) {
    machineFrom("xms=4096");
    XMSManager xms;
    uint16_t block = xms.allocEMB(4);
    uint16_t other = xms.allocEMB(4);
    alterAnswers(xmsFunction::move, [](Registers& r) {
        // Only an answer of 1, a move that was made, gets the misleading code. A move that the
        // driver refused would keep its own answer and still fail the test.
        if (r.ax == 1) r.setBl(xmsError::badLength);
    });
    XMSManager::lastError = stale;
    EXPECT_EQ(xms.copyToEMB(other, 0, buffer(), 2), 1);
    EXPECT_EQ(XMSManager::lastError, 0);
    // Set again, because the first copy has left 0, which would hide a second one that sets
    // nothing.
    XMSManager::lastError = stale;
    EXPECT_EQ(xms.copyEMBToEMB(block, 0, other, 0, 2), 1);
    EXPECT_EQ(XMSManager::lastError, 0);
}

// queryFree calls 08h twice (the largest block, then the total): a refusal of
// either is kept, the first one's code when both are refused.
struct TwoQueries {
    const char* name;
    // The codes given to the first and second 08h call, where 0 leaves the driver's answer as it
    // is, and the code that lastError must end with.
    uint8_t first, second, expected;
};

void PrintTo(const TwoQueries& q, std::ostream* os) { *os << q.name; }

class QueryFreeCalls : public LastError, public ::testing::WithParamInterface<TwoQueries> {};

TEST_P(QueryFreeCalls, KeepTheCodeOfEither) {
    const TwoQueries& q = GetParam();
    machineFrom("xms=4096");
    XMSManager xms;
    // The handler counts through a reference to this local, so it must not be called once the body
    // has ended; TearDown replaces it before another test runs.
    int call = 0;
    // Installed after the construction, which makes two 08h calls of its own. With the handler in
    // place earlier, the codes would fall on those calls and the count would end at 4.
    alterAnswers(xmsFunction::queryFree, [&](Registers& r) {
        uint8_t code = ++call == 1 ? q.first : q.second;
        if (code != 0) {
            // Zero figures with a code in BL are what a refused query looks like. In the case
            // TheSecond, call 1 has code 0 and passes untouched, while call 2 gets the zeros and
            // noMemory.
            r.ax = 0;
            r.dx = 0;
            r.setBl(code);
        }
    });
    XMSManager::lastError = stale;
    xms.queryFree();
    // The second call is made even when the first was refused; a manager that stopped early would
    // leave 1 here.
    EXPECT_EQ(call, 2);
    EXPECT_EQ(XMSManager::lastError, q.expected);
}

// The case Both gives the two calls different codes, so the outcome shows which one is kept:
// generalError from the first, not unrecoverable from the second.
INSTANTIATE_TEST_SUITE_P(All, QueryFreeCalls,
                         ::testing::Values(TwoQueries{"Neither", 0, 0, 0},
                                           TwoQueries{"TheFirst", xmsError::generalError, 0, xmsError::generalError},
                                           TwoQueries{"TheSecond", 0, xmsError::noMemory, xmsError::noMemory},
                                           TwoQueries{"Both", xmsError::generalError, xmsError::unrecoverable,
                                                      xmsError::generalError}),
                         [](const ::testing::TestParamInfo<TwoQueries>& info) { return std::string(info.param.name); });

// --- the manager's own refusals --------------------------------------------------

// Faults the driver would refuse just as well, with the same code: only the
// calls show that the manager refused them itself, without a call.
struct OwnRefusal {
    const char* name;
    // May call the driver to prepare its case, but must then clear the call counts before the
    // operation under test.
    std::function<long(XMSManager&, uint16_t block)> operation;
    long failure;
    uint8_t code;
};

void PrintTo(const OwnRefusal& r, std::ostream* os) { *os << r.name; }

class OwnRefusals : public LastError, public ::testing::WithParamInterface<OwnRefusal> {};

TEST_P(OwnRefusals, ReachNoDriver) {
    const OwnRefusal& r = GetParam();
    machineFrom("xms=4096");
    XMSManager xms;
    uint16_t block = xms.allocEMB(4);
    ASSERT_NE(block, 0);
    ASSERT_EQ(xms.has32BitFunctions(), 1);
    ASSERT_NE(xms.getEMB(block), nullptr) << "the block is the current one: moves take the short way";
    XMSManager::lastError = stale;
    // The construction and the allocation have called the driver, so the counts start again here
    // and a zero below speaks for the operation alone.
    host::resetXmsCallCounts();
    EXPECT_EQ(r.operation(xms, block), r.failure);
    EXPECT_EQ(XMSManager::lastError, r.code);
    EXPECT_EQ(host::xmsCallsTotal(), 0u) << "the driver was asked";
}

// Stands for a handle that the manager doesn't hold. It has to differ from the handles allocated
// in these tests, or the entries would work on a real block.
constexpr uint16_t unknown = 0x4D;

// Unknown handles come with the even length 2, and odd lengths with known blocks, so each code has
// one cause. copyEMBToEMB takes the destination first: `unknown` there gives badDestHandle, and as
// the source badSourceHandle. The length -1 is odd too, but -1 % 2 is -1 in C++, so a comparison
// with 1 would miss it. The size FFFFFFFFh counts KB; times 1024 in 32 bits it would become
// FFFFFC00h, so the limit must be tested before such a product.
INSTANTIATE_TEST_SUITE_P(
    All, OwnRefusals,
    ::testing::Values(
        OwnRefusal{"ReallocEMBOfAnUnknownHandle",
                   [](XMSManager& x, uint16_t) { return long(x.reallocEMB(unknown, 8)); }, 0, xmsError::badHandle},
        OwnRefusal{"ReallocAnyEMBOfAnUnknownHandle",
                   [](XMSManager& x, uint16_t) { return long(x.reallocAnyEMB(unknown, 8)); }, 0, xmsError::badHandle},
        OwnRefusal{"ReallocAnyEMBPastTheLargestBlock",
                   [](XMSManager& x, uint16_t b) { return long(x.reallocAnyEMB(b, XMSManager::largestBlockKB + 1)); },
                   0, xmsError::noMemory},
        OwnRefusal{"AllocAnyEMBPastTheLargestBlock",
                   [](XMSManager& x, uint16_t) { return long(x.allocAnyEMB(XMSManager::largestBlockKB + 1)); }, 0,
                   xmsError::noMemory},
        OwnRefusal{"AllocAnyEMBOfFourGigabytes",
                   [](XMSManager& x, uint16_t) { return long(x.allocAnyEMB(0xFFFFFFFFu)); }, 0, xmsError::noMemory},
        OwnRefusal{"OddCopyToTheCurrentBlock",
                   [](XMSManager& x, uint16_t b) { return long(x.copyToEMB(b, 0, buffer(), 3)); }, 0,
                   xmsError::badLength},
        OwnRefusal{"OddCopyFromTheCurrentBlock",
                   [](XMSManager& x, uint16_t b) { return long(x.copyFromEMB(buffer(), b, 0, 3)); }, 0,
                   xmsError::badLength},
        OwnRefusal{"NegativeOddCopyToTheCurrentBlock",
                   [](XMSManager& x, uint16_t b) { return long(x.copyToEMB(b, 0, buffer(), -1)); }, 0,
                   xmsError::badLength},
        OwnRefusal{"OddCopyToAnotherBlock",
                   [](XMSManager& x, uint16_t b) {
                       another(x);
                       // The allocation in another() is a driver call, so the counts are cleared
                       // once more, leaving only the copy to be counted.
                       host::resetXmsCallCounts();
                       return long(x.copyToEMB(b, 0, buffer(), 5));
                   },
                   0, xmsError::badLength},
        OwnRefusal{"OddCopyFromAnotherBlock",
                   [](XMSManager& x, uint16_t b) {
                       another(x);
                       // Cleared after the allocation and before the copy, as in the entry for the
                       // other direction.
                       host::resetXmsCallCounts();
                       return long(x.copyFromEMB(buffer(), b, 0, 5));
                   },
                   0, xmsError::badLength},
        OwnRefusal{"OddCopyBetweenBlocks",
                   [](XMSManager& x, uint16_t b) { return long(x.copyEMBToEMB(b, 0, b, 2, 1)); }, 0,
                   xmsError::badLength},
        OwnRefusal{"CopyToAnUnknownHandle",
                   [](XMSManager& x, uint16_t) { return long(x.copyToEMB(unknown, 0, buffer(), 2)); }, 0,
                   xmsError::badDestHandle},
        OwnRefusal{"CopyFromAnUnknownHandle",
                   [](XMSManager& x, uint16_t) { return long(x.copyFromEMB(buffer(), unknown, 0, 2)); }, 0,
                   xmsError::badSourceHandle},
        OwnRefusal{"CopyToAnUnknownBlockFromAKnownOne",
                   [](XMSManager& x, uint16_t b) { return long(x.copyEMBToEMB(unknown, 0, b, 0, 2)); }, 0,
                   xmsError::badDestHandle},
        OwnRefusal{"CopyFromAnUnknownBlockToAKnownOne",
                   [](XMSManager& x, uint16_t b) { return long(x.copyEMBToEMB(b, 0, unknown, 0, 2)); }, 0,
                   xmsError::badSourceHandle},
        OwnRefusal{"GlobalEnableA20WithoutTheHMA", [](XMSManager& x, uint16_t) { return long(x.globalEnableA20()); }, 0,
                   xmsError::hmaNotAllocated},
        OwnRefusal{"ReleaseOfAnHMANotHeld",
                   [](XMSManager& x, uint16_t) {
                       // This manager has made no request, so it has no HMA to release. The call
                       // returns nothing, and the 0 below only matches the failure value.
                       x.releaseHMA();
                       return 0L;
                   },
                   0, xmsError::hmaNotAllocated}),
    [](const ::testing::TestParamInfo<OwnRefusal>& info) { return std::string(info.param.name); });

// The largest size an XMSHandle holds is the driver's to grant or refuse.
TEST_F(LastError, TheLargestBlockAnXMSHandleHoldsGoesToTheDriver) {
    // More memory than the largest block takes, so a request for largestBlockKB can be granted.
    machineFrom("xms=4194303");
    XMSManager xms;
    ASSERT_EQ(xms.has32BitFunctions(), 1);
    host::resetXmsCallCounts();
    uint16_t handle = xms.allocAnyEMB(XMSManager::largestBlockKB);
    ASSERT_NE(handle, 0);
    // Exactly one call: the manager lets the limit itself through, while one KB more is refused
    // without a call.
    EXPECT_EQ(host::xmsCalls(xmsFunction::allocateAny), 1u);
    EXPECT_EQ(XMSManager::lastError, 0);
    ASSERT_NE(xms.getEMB(handle), nullptr);
    // sizeInBytes is compared as a signed 32-bit number, so largestBlockKB * 1024 has to stay
    // within 2,147,483,647 to come out as a true size.
    EXPECT_EQ(xms.getEMB(handle)->sizeInBytes(), static_cast<int32_t>(XMSManager::largestBlockKB * 1024u));
    XMSBlockInfo info;
    ASSERT_EQ(xms.infoAnyEMB(handle, &info), 1);
    EXPECT_EQ(info.kb, XMSManager::largestBlockKB);

    // Shrunk first, so that the next line really grows the block back to the limit. Both requests
    // go to the driver, which makes the 2 calls counted below.
    ASSERT_EQ(xms.reallocAnyEMB(handle, 4), 1);
    EXPECT_EQ(xms.reallocAnyEMB(handle, XMSManager::largestBlockKB), 1);
    EXPECT_EQ(host::xmsCalls(xmsFunction::reallocateAny), 2u);
    // Given back before the machine is set up anew, because `xms` stays alive to the end of the
    // test.
    xms.freeEMB(handle);

    // Where the driver has less, its own refusal is the one kept.
    machineFrom("xms=65536");
    // A new manager is needed, since `xms` found its driver on the machine before.
    XMSManager small;
    host::resetXmsCallCounts();
    // The size passes the manager's limit but is more than this machine has. The code is the same
    // noMemory that the manager gives past its limit, so the one call counted below is what shows
    // who refused.
    EXPECT_EQ(small.allocAnyEMB(XMSManager::largestBlockKB), 0);
    EXPECT_EQ(host::xmsCalls(xmsFunction::allocateAny), 1u);
    EXPECT_EQ(XMSManager::lastError, xmsError::noMemory);
}

}
