// records: a table of COUNT records of 336 bytes in one extended memory
// block, through XMS 3.0's 32-bit functions where the driver has them (200,000
// records take 65,625 KB, past what the 16-bit functions can ask for), else
// through the 16-bit ones; then the record of each number typed, until Enter
// alone.
//
//   records COUNT
//
// Every refusal is reported on standard error with the driver's (or the
// library's) reason. Exit status 0; 1 when the table cannot be had or
// written; 2 for a bad argument; 130 after a break (Ctrl-C, Ctrl-Break),
// with the block given back.
#include <stdint.h>

#include <xmskit/Console.h>
#include <xmskit/ConsoleStream.h>
#include <xmskit/FarMemory.h>
#include <xmskit/Program.h>
#include <xmskit/XMSHandle.h>
#include <xmskit/XMSManager.h>

namespace {

constexpr uint16_t recordBytes = 336;
constexpr uint16_t batchRecords = 48;  // 16,128 bytes a move
constexpr uint32_t largestCount = 6000000;

struct Record {
    uint32_t key;
    uint32_t value;
    char name[recordBytes - 8];
};
static_assert(sizeof(Record) == recordBytes, "a record is 336 bytes");

Record batch[batchRecords];

uint32_t valueOf(uint32_t key) { return key * 2654435761u; }

void fill(Record& r, uint32_t key) {
    r = Record();
    r.key = key;
    r.value = valueOf(key);
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + key % 10);
        key /= 10;
    } while (key != 0);
    const char prefix[] = "record ";
    int at = 0;
    for (const char* p = prefix; *p != '\0'; ++p) r.name[at++] = *p;
    while (n > 0) r.name[at++] = digits[--n];
}

// A refusal's line, with the reason that the manager keeps.
void refused(const char* what, uint32_t number, const char* unit) {
    consoleErr << "records: " << what << " " << static_cast<unsigned long>(number) << unit << " refused: "
               << hexByte(XMSManager::lastError) << "h " << XMSManager::errorName(XMSManager::lastError) << "\n";
}

// A number of keys typed and echoed, Backspace taking one back; false for
// Enter alone (or no more keys).
bool readNumber(uint32_t& number) {
    char typed[8];
    int length = 0;
    for (;;) {
        int key = platform::readKey();
        if (key < 0 || key == '\r' || key == '\n') break;
        if (key == 0) {
            platform::readKey();  // an extended key's second code
        } else if (key == '\b' && length > 0) {
            --length;
            consoleOut << "\b \b";
        } else if (key >= '0' && key <= '9' && length < 7) {
            typed[length++] = static_cast<char>(key);
            consoleOut << static_cast<char>(key);
        }
    }
    consoleOut << "\n";
    number = 0;
    for (int i = 0; i < length; ++i) number = number * 10 + static_cast<uint32_t>(typed[i] - '0');
    return length > 0;
}

int lookUp(XMSHandle* table, uint32_t count) {
    for (;;) {
        consoleOut << "Record (Enter alone ends): ";
        uint32_t number;
        if (!readNumber(number)) return 0;
        if (number >= count) {
            consoleOut << "no record " << static_cast<unsigned long>(number) << "\n";
            continue;
        }
        Record r;
        uint16_t bytes = recordBytes;
        if (table->read(platform::farPointerTo(&r, recordBytes), &bytes, number * recordBytes) == 0) {
            refused("the read of record", number, "");
            return 1;
        }
        consoleOut << r.name << ": key " << static_cast<unsigned long>(r.key) << ", value " << hexLong(r.value)
                   << (r.key == number && r.value == valueOf(number) ? "" : " (wrong)") << "\n";
    }
}

uint32_t parseCount(const char* text) {
    uint32_t count = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || count > largestCount) return 0;
        count = count * 10 + static_cast<uint32_t>(*p - '0');
    }
    return count <= largestCount ? count : 0;
}

}

int programMain(int argc, char** argv) {
    uint32_t count = argc == 2 ? parseCount(argv[1]) : 0;
    if (count == 0) {
        consoleErr << "usage: records COUNT (1 to 6000000)\n";
        return 2;
    }
    XMSManager xms;
    if (!XMSManager::present) {
        consoleErr << "records: no XMS driver\n";
        return 1;
    }
    XMSHandle::manager = &xms;
    uint32_t kb = (count * recordBytes + 1023) / 1024;
    const char* through = "32-bit";
    uint16_t handle = xms.allocAnyEMB(kb);
    if (handle == 0) {
        refused("the 32-bit allocation of", kb, " KB");
        if (kb > 0xFFFF) {
            consoleErr << "records: " << static_cast<unsigned long>(kb)
                       << " KB is more than the 16-bit functions can ask for\n";
            return 1;
        }
        through = "16-bit";
        handle = xms.allocEMB(static_cast<uint16_t>(kb));
        if (handle == 0) {
            refused("the 16-bit allocation of", kb, " KB");
            return 1;
        }
    }
    XMSHandle* table = xms.getEMB(handle);
    table->setBuffering(0);
    for (uint32_t first = 0; first < count; first += batchRecords) {
        uint32_t n = count - first < batchRecords ? count - first : batchRecords;
        for (uint32_t i = 0; i < n; ++i) fill(batch[i], first + i);
        uint16_t bytes = static_cast<uint16_t>(n * recordBytes);
        if (table->write(platform::farPointerTo(batch, sizeof batch), &bytes, first * recordBytes) == 0) {
            refused("the write of records from", first, "");
            xms.freeEMB(handle);
            return 1;
        }
    }
    consoleOut << static_cast<unsigned long>(count) << " records, " << static_cast<unsigned long>(kb)
               << " KB, through the " << through << " functions\n";
    int status = lookUp(table, count);
    xms.freeEMB(handle);
    return status;
}
