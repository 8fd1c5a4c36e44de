// The program on the emulated PC, run in this process so that its driver can
// be made to refuse calls and looked at afterwards.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <xmskit/Program.h>
#include <xmskit/Settings.h>
#include <xmskit/TestHooks.h>
#include <xmskit/XMSCodes.h>
#include <xmskit/XMSManager.h>

namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// A fresh emulated PC from settings as XMSKIT_PC takes them.
host::Settings machine(const std::string& text) {
    host::Settings settings;
    std::string error;
    if (!host::Settings::parse(text, settings, error)) ADD_FAILURE() << error;
    host::resetMachine(settings);
    return settings;
}

Outcome run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "primes");
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = programMain(static_cast<int>(arguments.size()), argv.data());
    std::string out = testing::internal::GetCapturedStdout();
    return Outcome{status, out, testing::internal::GetCapturedStderr()};
}

// Every prime below limit, by the book.
std::vector<long> primesBelow(long limit) {
    std::vector<bool> composite(limit, false);
    std::vector<long> primes;
    for (long n = 2; n < limit; ++n) {
        if (composite[n]) continue;
        primes.push_back(n);
        for (long m = n * n; m < limit; m += n) composite[m] = true;
    }
    return primes;
}

// What the machine holds once the program has ended: every block given back.
void expectAllMemoryFree(const host::Settings& settings) {
    XMSManager after;
    EXPECT_EQ(after.queryFree(), static_cast<int32_t>(settings.xmsKB));
}

TEST(Primes, TableBeyondSixtyFourKilobytesMatchesTheSieveOfTheBook) {
    host::Settings settings = machine("");
    const std::vector<long> expected = primesBelow(1000000);
    // Both ends, the edges of a batch of 256, and primes near the edges of
    // the sieve's stretches of 16384 numbers.
    std::vector<long> indices = {1, 2, 3, 256, 257, 1900, 1901, 4096, 4097, 78497, 78498};
    std::vector<std::string> arguments = {"1000000"};
    std::string lines;
    for (long index : indices) {
        arguments.push_back(std::to_string(index));
        lines += "prime " + std::to_string(index) + ": " + std::to_string(expected[index - 1]) + "\n";
    }
    arguments.push_back("78499");
    lines += "prime 78499: none below 1000000\n";

    Outcome r = run(arguments);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "78498 primes below 1000000, kept in 512 KB of extended memory\n" + lines);
    // One move per batch of 256 primes and one per look-up; the block grew
    // five times, from 16 KB to 512 KB.
    EXPECT_EQ(host::xmsCalls(xmsFunction::move), (78498 + 255) / 256 + indices.size());
    EXPECT_EQ(host::xmsCalls(xmsFunction::reallocate), 5u);
    expectAllMemoryFree(settings);
}

TEST(Primes, SmallLimits) {
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {{"100", "1", "25", "26"}, "25 primes below 100, kept in 16 KB of extended memory\n"
                                   "prime 1: 2\nprime 25: 97\nprime 26: none below 100\n"},
        {{"2", "1"}, "0 primes below 2, kept in 16 KB of extended memory\nprime 1: none below 2\n"},
        {{"0"}, "0 primes below 0, kept in 16 KB of extended memory\n"},
        {{"4", "2"}, "2 primes below 4, kept in 16 KB of extended memory\nprime 2: 3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        machine("");
        Outcome r = run(c.arguments);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
    }
}

// What the program does when the driver or the machine lets it down: it
// says what failed, ends with status 1 and leaves no block behind.
struct Failure {
    const char* name;
    const char* pc;
    uint8_t refusedFunction;  // 0: none
    unsigned refusals;        // 0: every call
    std::string err;
    unsigned long frees;
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class PrimesFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(PrimesFailure, SaysWhatFailedAndGivesTheBlockBack) {
    const Failure& f = GetParam();
    host::Settings settings = machine(f.pc);
    if (f.refusedFunction != 0) host::refuseXmsFunction(f.refusedFunction, xmsError::noMemory, f.refusals);

    Outcome r = run({"1000000", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, f.err);
    EXPECT_EQ(host::xmsCalls(xmsFunction::release), f.frees);
    host::clearXmsRefusals();
    if (settings.xmsInstalled) expectAllMemoryFree(settings);
}

INSTANTIATE_TEST_SUITE_P(
    Primes, PrimesFailure,
    ::testing::Values(
        Failure{"NoDriver", "xms=none", 0, 0, "primes: no XMS driver; the table is kept in extended memory\n", 0},
        Failure{"TooLittleMemory", "xms=8", 0, 0,
                "primes: not enough extended memory for the table (16 KB)\n", 0},
        Failure{"AllocationRefused", "", xmsFunction::allocate, 0,
                "primes: not enough extended memory for the table (16 KB)\n", 0},
        // 16 KB hold 4096 primes; the seventeenth batch needs more.
        Failure{"GrowthRefused", "", xmsFunction::reallocate, 0, "primes: extended memory is full after 4096 primes\n",
                1},
        Failure{"FirstMoveRefused", "", xmsFunction::move, 1,
                "primes: the XMS driver refused to store primes 1 to 256\n", 1}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

// The keys come from standard input here; the DOS cases type the same ones
// (CMakeLists.txt) and expect the same text.
TEST(Primes, IndexesTypedAtTheKeyboard) {
    host::Settings settings = machine("");
    ASSERT_TRUE(host::setStandardInput("1\r95\b\b9592\r9593\r\r"));
    Outcome r = run({"100000", "-"});
    std::ifstream file(EXPECTED_DIR "/keys.txt", std::ios::binary);
    std::string want((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    expectAllMemoryFree(settings);
}

TEST(Primes, RefusedArgumentsReachNoDriver) {
    for (const char* argument : {"x", "16000001", "-5", ""}) {
        SCOPED_TRACE(argument);
        machine("");
        Outcome r = run({argument});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "usage: primes [LIMIT [INDEX...]]  (LIMIT up to 16000000, INDEX from 1, or -)\n");
        EXPECT_EQ(host::xmsCallsTotal(), 0u);
    }
    machine("");
    EXPECT_EQ(run({"100", "0"}).status, 2);
    EXPECT_EQ(run({"100", "1", "two"}).status, 2);
}

}
