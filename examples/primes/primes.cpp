// primes: a table of every prime below a limit, kept in extended memory.
//
//   primes [LIMIT [INDEX...]]
//
// Sieves the odd numbers below LIMIT (default 1000000, at most 16000000) one
// stretch at a time in conventional memory and stores every prime it finds
// as a 32-bit number in an extended memory block that grows as the table
// does: the 78,498 primes below a million take 307 KB, far more than the
// 64 KB segment of a .COM program. Then it looks up the INDEXth prime in the
// table for each INDEX. An INDEX of - asks for indexes at the keyboard, each
// typed and ended by Enter, until Enter alone.
//
// Results go to standard output, complaints to standard error. Exit status:
// 0; 1 without an XMS driver, when the block cannot be had or grown, or when
// the driver refuses a move; 2 for a refused argument; on DOS 130 after a
// break (Ctrl-C, Ctrl-Break), with the block given back.
#include <stdint.h>

#include <xmskit/Console.h>
#include <xmskit/ConsoleStream.h>
#include <xmskit/FarMemory.h>
#include <xmskit/Program.h>
#include <xmskit/XMSHandle.h>
#include <xmskit/XMSManager.h>

namespace {

constexpr int32_t defaultLimit = 1000000;
constexpr int32_t largestLimit = 16000000;
// Square root of the largest limit: the sieving primes are those below it.
constexpr uint16_t sievingBound = 4000;

// Odd numbers sieved at a time, one byte each.
constexpr uint16_t stretchLength = 8192;
uint8_t composite[stretchLength];

uint16_t sievingPrimes[600];
uint16_t sievingCount;

// Primes are stored a batch at a time: one driver move per batch.
constexpr uint16_t batchLength = 256;
int32_t batch[batchLength];

constexpr uint16_t firstKB = 16;

enum Status { done = 0, failed = 1, refused = 2 };

void usage() { consoleErr << "usage: primes [LIMIT [INDEX...]]  (LIMIT up to 16000000, INDEX from 1, or -)\n"; }

bool askAtTheKeyboard(const char* index) { return index[0] == '-' && index[1] == '\0'; }

// A decimal number from 0 to largest, or -1.
int32_t parseNumber(const char* text, int32_t largest) {
    if (*text == '\0') return -1;
    int32_t value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return -1;
        value = value * 10 + (*text - '0');
        if (value > largest) return -1;
    }
    return value;
}

// The odd primes whose squares may fall below limit.
void findSievingPrimes(int32_t limit) {
    for (uint16_t i = 0; i <= sievingBound; ++i) composite[i] = 0;
    sievingCount = 0;
    for (uint16_t p = 3; p <= sievingBound; p += 2) {
        if (composite[p]) continue;
        if (static_cast<int32_t>(p) * p >= limit) break;
        sievingPrimes[sievingCount++] = p;
        for (int32_t m = static_cast<int32_t>(p) * p; m <= sievingBound; m += 2 * p) composite[m] = 1;
    }
}

// The table in its block: `count` primes stored, `kb` the block's size.
struct Table {
    XMSHandle* block;
    uint16_t kb;
    int32_t count;
    uint16_t pending;  // primes in batch, not yet stored
};

// Stores the batch behind the table, growing the block first when it is too
// small.
Status storeBatch(Table& table) {
    if (table.pending == 0) return done;
    int32_t end = (table.count + table.pending) * 4;
    while (end > static_cast<int32_t>(table.kb) * 1024) {
        uint16_t kb = table.kb >= 32768 ? 65535 : static_cast<uint16_t>(table.kb * 2);
        if (kb == table.kb || !table.block->resize(kb)) {
            consoleErr << "primes: extended memory is full after " << table.count << " primes\n";
            return failed;
        }
        table.kb = kb;
    }
    uint16_t bytes = static_cast<uint16_t>(table.pending * 4);
    if (!table.block->write(platform::farPointerTo(batch, bytes), &bytes, table.count * 4) ||
        bytes != table.pending * 4) {
        consoleErr << "primes: the XMS driver refused to store primes " << table.count + 1 << " to "
                   << table.count + table.pending << '\n';
        return failed;
    }
    table.count += table.pending;
    table.pending = 0;
    return done;
}

Status add(Table& table, int32_t prime) {
    batch[table.pending++] = prime;
    return table.pending == batchLength ? storeBatch(table) : done;
}

// Every prime below limit into the table, in order.
Status fill(Table& table, int32_t limit) {
    if (limit <= 2) return done;
    if (add(table, 2) != done) return failed;
    findSievingPrimes(limit);
    // The stretch holds the odd numbers low, low + 2, ... below high.
    for (int32_t low = 3; low < limit; low += 2 * static_cast<int32_t>(stretchLength)) {
        int32_t high = low + 2 * static_cast<int32_t>(stretchLength);
        if (high > limit) high = limit;
        for (uint16_t i = 0; i < stretchLength; ++i) composite[i] = 0;
        for (uint16_t k = 0; k < sievingCount; ++k) {
            int32_t p = sievingPrimes[k];
            int32_t first = p * p;
            if (first >= high) break;
            if (first < low) {
                // The first odd multiple of p at or above low.
                first = (low + p - 1) / p * p;
                if (first % 2 == 0) first += p;
            }
            for (int32_t n = first; n < high; n += 2 * p) composite[(n - low) / 2] = 1;
        }
        for (int32_t n = low; n < high; n += 2) {
            if (!composite[(n - low) / 2] && add(table, n) != done) return failed;
        }
    }
    return storeBatch(table);
}

// The prime at a 1-based index of the table, or 0 when the driver refused
// the move.
int32_t lookUp(Table& table, int32_t index) {
    int32_t prime = 0;
    uint16_t bytes = 4;
    if (!table.block->read(platform::farPointerTo(&prime, 4), &bytes, (index - 1) * 4)) return 0;
    return prime;
}

Status show(Table& table, int32_t limit, int32_t index) {
    if (index > table.count) {
        consoleOut << "prime " << index << ": none below " << limit << '\n';
        return done;
    }
    int32_t prime = lookUp(table, index);
    if (prime == 0) {
        consoleErr << "primes: the XMS driver refused to read prime " << index << '\n';
        return failed;
    }
    consoleOut << "prime " << index << ": " << prime << '\n';
    return done;
}

// An index typed at the keyboard and echoed, Backspace taking a digit back;
// 0 for Enter alone (or no more keys).
int32_t typedIndex() {
    int32_t index = 0;
    int digits = 0;
    for (;;) {
        int key = platform::readKey();
        if (key < 0 || key == '\r' || key == '\n') break;
        if (key == 0) {
            platform::readKey();  // an extended key's second code
        } else if (key == '\b' && digits > 0) {
            index /= 10;
            --digits;
            consoleOut << "\b \b";
        } else if (key >= '0' && key <= '9' && digits < 8) {
            index = index * 10 + (key - '0');
            ++digits;
            consoleOut << static_cast<char>(key);
        }
    }
    consoleOut << '\n';
    return index;
}

Status report(Table& table, int32_t limit, int argc, char** argv) {
    consoleOut << table.count << " primes below " << limit << ", kept in " << table.kb
               << " KB of extended memory\n";
    for (int i = 2; i < argc; ++i) {
        if (!askAtTheKeyboard(argv[i])) {
            if (show(table, limit, parseNumber(argv[i], largestLimit)) != done) return failed;
            continue;
        }
        for (;;) {
            consoleOut << "Index (Enter alone ends): ";
            int32_t index = typedIndex();
            if (index == 0) break;
            if (show(table, limit, index) != done) return failed;
        }
    }
    return done;
}

}

int programMain(int argc, char** argv) {
    int32_t limit = defaultLimit;
    if (argc > 1) limit = parseNumber(argv[1], largestLimit);
    bool argumentsGood = limit >= 0;
    for (int i = 2; i < argc; ++i) {
        if (!askAtTheKeyboard(argv[i]) && parseNumber(argv[i], largestLimit) < 1) argumentsGood = false;
    }
    if (!argumentsGood) {
        usage();
        return refused;
    }

    XMSManager xms;
    if (!XMSManager::present) {
        consoleErr << "primes: no XMS driver; the table is kept in extended memory\n";
        return failed;
    }
    uint16_t handle = xms.allocEMB(firstKB);
    if (handle == 0) {
        consoleErr << "primes: not enough extended memory for the table (" << firstKB << " KB)\n";
        return failed;
    }
    XMSHandle::manager = &xms;
    Table table{xms.getEMB(handle), firstKB, 0, 0};
    // Written a batch at a time and read an entry at a time: each is one move
    // of its own, which a window would only add to.
    table.block->setBuffering(0);

    Status status = fill(table, limit);
    if (status == done) status = report(table, limit, argc, argv);
    xms.freeEMB(handle);
    return status;
}
