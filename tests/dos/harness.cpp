// HARNESS.COM: runs the programs under test on a DOS machine (DOSBox,
// DOSBox-X, FreeDOS) with scripted keys and printer statuses, one after
// another in one session, and records what the suite compares.
//
//   HARNESS SCRIPT.TXT
//
// The script has one command a line:
//   run PATH [ARGUMENTS]   a program and its command tail; each run line
//                          starts the next program of the session, and the
//                          keys lines below it are that program's
//   keys TEXT              keys served by INT 16h, in order; \r \n \e \t \s
//                          \b (Backspace), \\ and \xHH give single
//                          characters, \kHH an extended key (code 0, then
//                          scan code HH; \k00 is Ctrl-Break, which the BIOS
//                          meets as its keyboard interrupt does: it empties
//                          the keyboard buffer, calls INT 1Bh and then puts
//                          key 0000h into the buffer); \a makes the next key
//                          one typed ahead (see below)
//   status HH HH ...       INT 17h answers in AH, in order; the last repeats
//                          (90h when none are given)
//   printer bios           INT 17h calls go on to the machine's own printer
//                          service, which answers them (a machine with a
//                          real port); they are recorded all the same
//   buffer N               the BIOS keyboard buffer starts empty at its slot N
//                          (0 to 15) for each program, so that keys typed
//                          ahead fill it to its end and wrap round
//   hole KB                before the program, the harness leaves a free
//                          hole of KB at the bottom of extended memory below
//                          a block of 1 KB that it holds while the program
//                          runs (given back after the record of the driver)
//
// While the program runs, INT 16h serves the keys and INT 17h the statuses.
// A key typed ahead goes into the BIOS keyboard buffer as soon as the key
// before it has been read (at the start when it comes first), so that the
// machine's own flush of type-ahead can discard it; the hook hands out keys
// of that buffer first. The other keys are typed as a person types: one shows
// to a peek only once the program has been waiting for it (two timer ticks,
// see waitedLongEnough), and a read takes it at once. Only a key wait sees
// the script: the program's own calls, or DOS's while it reads for the
// program (see dosReadsKeys); DOS's check for Ctrl-C at other calls sees
// only the BIOS buffer. Every key read first copies the text screen into a
// slot. Afterwards, in the current directory, with one line for each
// program of the session where it says so:
//   EXIT.TXT     each: "exit N" with the status from function 4Dh, or "keys
//                ran out" when the program asked for more keys than the
//                script has: a program that reads the BIOS itself is ended
//                then (status FEh); a read that DOS makes for it gets Ctrl-C
//                instead (then Enter and Ctrl-C in turn, for a DOS that takes
//                Ctrl-C into a typed line)
//   SCREENS.BIN  the 4000-byte screen at each key read, then the final screen
//   PRNLOG.TXT   one line per INT 17h call: AH AL DX and the answer, in hex
//   PRINTED.BIN  the bytes the programs wrote to the standard printer
//                handle (4), as they handed them to DOS
//   KEYS.TXT     each: "N of M": how many of its keys the program read
//   LEFT.TXT     each: what the program left behind when it ended: "left
//                nothing", or "left" and what was not as before it ran:
//                "keys HHHH ..." (in the BIOS keyboard buffer), "INT 16h"
//                (not the harness's), "INT 1Bh", "INT 23h" (the vector),
//                "break on|off" (DOS's setting).
//                After the line the harness puts the vectors back: the next
//                program runs as the machine would run it (a program that
//                the harness ended cannot put back its own)
//   XMS.TXT      "before STATE" and "after STATE": the XMS driver before the
//                first program ran and after the last one ended, as "free
//                LARGEST TOTAL hma free|held a20 on|off" (KB, through 88h
//                where the driver has it, else 08h; whether the HMA could be
//                had), or "no driver"
#include <stddef.h>
#include <stdint.h>

#include "BiosData.h"
#include "Console.h"
#include "DosCall.h"
#include "FarMemory.h"
#include "Program.h"
#include "XMSCodes.h"
#include "XMSDriver.h"
#include "../cases/KeyEscapes.h"

// Where the hook entry and the EXEC call keep the stack they came with.
extern "C" {
uint16_t hookSavedSs;
uint32_t hookSavedEsp;
alignas(4) uint8_t hookStack[2048];
uint16_t execSavedSs;
uint32_t execSavedEsp;
}

namespace {

constexpr uint16_t screenBytes = 4000;
constexpr uint16_t screenParagraphs = screenBytes / 16;
constexpr int maxSnapshots = 40;
constexpr int maxKeys = 256;
constexpr int maxStatuses = 32;
constexpr int maxPrinterCalls = 200;

constexpr int maxPrograms = 4;

char script[2048];

// The programs of the session, each with its part of the keys.
struct ProgramRun {
    char path[80];
    char commandTail[128];  // length byte, text, CR
    int firstKey, endKey;
};
ProgramRun programs[maxPrograms];
int programCount = 0;

uint16_t keys[maxKeys];
bool typedAhead[maxKeys];
bool nextTypedAhead = false;
int keyCount = 0;
int keysServed = 0;
int keyEnd = 0;  // the end of the running program's keys
bool keysRanOut = false;
uint8_t statuses[maxStatuses];
int statusCount = 0;
int statusesServed = 0;
bool printerOfTheMachine = false;

struct PrinterCall {
    uint8_t ah, al;
    uint16_t dx;
    uint8_t answer;
};
PrinterCall printerCalls[maxPrinterCalls];
int printerCallCount = 0;

uint16_t snapshotSegment = 0;
int snapshotCount = 0;

// To standard error, which stays on the screen under DOS.
void say(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    platform::writeText(platform::Stream::Error, text, n);
}

// A refusal, "harness: " and what is wrong, ends the harness with status 3.
[[noreturn]] void fail(const char* what) {
    say("harness: ");
    say(what);
    say("\n");
    dos::terminate(3);
}

// --- files --------------------------------------------------------------

int openRead(const char* name) {
    dos::CallRegisters r = dos::dosFunction(0x3D00);
    r.edx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
    dos::raise<0x21>(r);
    return r.carry() ? -1 : r.ax();
}

int create(const char* name) {
    dos::CallRegisters r = dos::dosFunction(0x3C00);
    r.ecx = 0;
    r.edx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
    dos::raise<0x21>(r);
    if (r.carry()) fail("cannot create an output file");
    return r.ax();
}

long transfer(uint8_t function, int handle, uint16_t segment, uint16_t offset, uint16_t count) {
    // Functions 3Fh and 40h take the buffer as DS:DX; DS is switched for
    // the one call when the buffer lies elsewhere.
    uint32_t eax = static_cast<uint32_t>(function) << 8;
    uint32_t ebx = static_cast<uint32_t>(handle);
    uint32_t ecx = count;
    uint32_t edx = offset;
    uint16_t flags;
    asm volatile(
        "pushw %%ds\n\t"
        "movw %w[seg], %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds\n\t"
        "pushfw\n\t"
        "popw %w[flags]"
        : "+a"(eax), "+b"(ebx), "+c"(ecx), "+d"(edx), [flags] "=r"(flags)
        : [seg] "r"(static_cast<uint32_t>(segment))
        : "memory", "cc");
    if (flags & 1u) return -1;
    return static_cast<uint16_t>(eax);
}

void writeFile(int handle, const char* bytes, uint16_t count) {
    transfer(0x40, handle, dos::dataSegment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(bytes)), count);
}

void closeFile(int handle) {
    dos::CallRegisters r = dos::dosFunction(0x3E00);
    r.ebx = static_cast<uint16_t>(handle);
    dos::raise<0x21>(r);
}

// --- script -------------------------------------------------------------

bool startsWith(const char* line, const char* word) {
    while (*word != '\0') {
        if (*line++ != *word++) return false;
    }
    return *line == ' ' || *line == '\0';
}

uint8_t scanCodeFor(char c) {
    switch (c) {
    case '\r': return 0x1C;
    case '\b': return 0x0E;
    case 0x1B: return 0x01;
    case ' ': return 0x39;
    default: return 0x02;
    }
}

void addKey(uint16_t key) {
    if (keyCount == maxKeys) fail("too many keys");
    if (programCount == 0) fail("keys before a run line");
    typedAhead[keyCount] = nextTypedAhead;
    nextTypedAhead = false;
    keys[keyCount++] = key;
    programs[programCount - 1].endKey = keyCount;
}

void parseKeys(const char* p) {
    keyescapes::Fault fault = keyescapes::parse(p, [](bool extended, unsigned char code, bool ahead) {
        nextTypedAhead = ahead;
        addKey(static_cast<uint16_t>(extended ? code << 8 : (scanCodeFor(static_cast<char>(code)) << 8) | code));
    });
    if (fault != keyescapes::Fault::none) fail("bad key escape");
}

void parseStatuses(const char* p) {
    for (;;) {
        while (*p == ' ') ++p;
        if (*p == '\0') return;
        int value = keyescapes::hexPair(p);
        if (value < 0 || statusCount == maxStatuses) fail("bad status");
        statuses[statusCount++] = static_cast<uint8_t>(value);
        p += 2;
    }
}

// The hole below a block of the harness's own (the script's hole line).
uint16_t holeKB = 0;
uint16_t holeBlock = 0;

void parseHole(const char* p) {
    while (*p == ' ') ++p;
    uint32_t kb = 0;
    for (; *p >= '0' && *p <= '9'; ++p) kb = kb * 10 + static_cast<uint32_t>(*p - '0');
    if (*p != '\0' || kb == 0 || kb > 0xFFFF) fail("bad hole");
    holeKB = static_cast<uint16_t>(kb);
}

void parseRun(const char* p) {
    if (programCount == maxPrograms) fail("too many run lines");
    ProgramRun& run = programs[programCount++];
    run.firstKey = run.endKey = keyCount;
    size_t n = 0;
    while (*p == ' ') ++p;
    while (*p != '\0' && *p != ' ' && n + 1 < sizeof run.path) run.path[n++] = *p++;
    run.path[n] = '\0';
    if (n == 0) fail("a run line names no program");
    size_t t = 0;
    while (*p != '\0' && t < 126) run.commandTail[1 + t++] = *p++;
    run.commandTail[0] = static_cast<char>(t);
    run.commandTail[1 + t] = '\r';
}

// The slot of the keyboard buffer that it starts empty at, or -1: as the
// machine left it.
int bufferSlot = -1;

void parseBufferSlot(const char* p) {
    while (*p == ' ') ++p;
    int slot = 0;
    for (; *p >= '0' && *p <= '9'; ++p) slot = slot * 10 + (*p - '0');
    if (*p != '\0' || slot > 15) fail("buffer takes a slot from 0 to 15");
    bufferSlot = slot;
}

void readScript(const char* name) {
    int handle = openRead(name);
    if (handle < 0) fail("cannot open the script");
    long got = transfer(0x3F, handle, dos::dataSegment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(script)),
                        sizeof script - 1);
    closeFile(handle);
    if (got < 0) fail("cannot read the script");
    script[got] = '\0';

    char* line = script;
    while (*line != '\0') {
        char* end = line;
        while (*end != '\0' && *end != '\r' && *end != '\n') ++end;
        char* next = end;
        while (*next == '\r' || *next == '\n') ++next;
        *end = '\0';
        if (startsWith(line, "run")) parseRun(line + 3);
        else if (startsWith(line, "keys")) parseKeys(line[4] == ' ' ? line + 5 : line + 4);
        else if (startsWith(line, "status")) parseStatuses(line + 6);
        else if (startsWith(line, "printer") && line[7] == ' ' && startsWith(line + 8, "bios")) printerOfTheMachine = true;
        else if (startsWith(line, "buffer")) parseBufferSlot(line + 6);
        else if (startsWith(line, "hole")) parseHole(line + 4);
        else if (*line != '\0' && *line != '#') fail("unknown script line");
        line = next;
    }
    if (programCount == 0) fail("no run line");
}

// --- the hooks ------------------------------------------------------------

extern "C" uint32_t oldKeyboardVector;
uint32_t oldKeyboardVector;
extern "C" uint32_t oldPrinterVector;
uint32_t oldPrinterVector;

// The machine's own printer service: AH in AX's high byte, as it answers.
uint16_t biosPrinter(uint16_t ax, uint16_t dx) {
    uint32_t eax = ax;
    uint32_t edx = dx;
    asm volatile(
        "pushl %%ebp\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "pushfw\n\t"
        "lcallw *%%cs:oldPrinterVector\n\t"
        "popw %%es\n\t"
        "popw %%ds\n\t"
        "popl %%ebp"
        : "+a"(eax), "+d"(edx)
        :
        : "ebx", "ecx", "esi", "edi", "memory", "cc");
    return static_cast<uint16_t>(eax);
}

// The machine's own keyboard service, called as an interrupt would call it.
uint16_t biosKeyboard(uint16_t ax, uint16_t& flags, uint16_t cx = 0) {
    uint32_t eax = ax;
    uint32_t ecx = cx;
    asm volatile(
        "pushl %%ebp\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "pushfw\n\t"
        "lcallw *%%cs:oldKeyboardVector\n\t"
        "pushfw\n\t"
        "popw %%cs:dosCallFlags\n\t"
        "popw %%es\n\t"
        "popw %%ds\n\t"
        "popl %%ebp"
        : "+a"(eax), "+c"(ecx)
        :
        : "ebx", "edx", "esi", "edi", "memory", "cc");
    flags = dos::dosCallFlags;
    return static_cast<uint16_t>(eax);
}

// Ctrl-Break as the BIOS's keyboard interrupt meets it: it empties the
// keyboard buffer, calls INT 1Bh, then puts key 0000h into the buffer, after
// whatever the handler put there.
void pressCtrlBreak() {
    dos::setBiosDataWord(dos::keyboardHead, dos::biosDataWord(dos::keyboardTail));
    asm volatile("int $0x1B" : : : "memory");
    uint16_t flags;
    biosKeyboard(0x0500, flags, 0x0000);
}

// Keys typed ahead of the next read go into the BIOS buffer (function 05h).
void typeAhead() {
    while (keysServed < keyEnd && typedAhead[keysServed]) {
        uint16_t key = keys[keysServed++];
        uint16_t flags;
        if (key == 0x0000) pressCtrlBreak();
        else biosKeyboard(0x0500, flags, key);
    }
}

// What the hook entry saved on the interrupted program's stack: PUSHAD under
// ES and DS, under the interrupt's own IP, CS and FLAGS.
struct [[gnu::packed]] HookFrame {
    uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;
    uint16_t es, ds, ip, cs, flags;
};

// The last slot is kept for the screen as the program left it.
void snapshot(bool final = false) {
    if (snapshotSegment == 0 || snapshotCount >= maxSnapshots + (final ? 1 : 0)) return;
    FarPointer slot(static_cast<uint16_t>(snapshotSegment + snapshotCount * screenParagraphs), 0);
    for (uint16_t i = 0; i < screenBytes; ++i) {
        platform::farWriteByte(slot.plus(i), platform::farReadByte(platform::textScreen.plus(i)));
    }
    ++snapshotCount;
}

}

// The DOS function that the program has called and DOS is carrying out (see
// dosHook): 100h + AH, or 0 while the program runs outside DOS.
extern "C" uint16_t dosFunctionInProgress;
uint16_t dosFunctionInProgress;

namespace {

// Whether DOS, calling the keyboard service, is reading or waiting for a key
// for the program. DOS also asks whether a key is waiting while it writes,
// to catch Ctrl-C (on every call with BREAK=ON): such a check is not a key
// wait. A read of a file (3Fh) counts as input, since the console may stand
// behind the handle.
bool dosReadsKeys() {
    if ((dosFunctionInProgress & 0x100u) == 0) return false;
    switch (static_cast<uint8_t>(dosFunctionInProgress)) {
    case 0x01: case 0x06: case 0x07: case 0x08: case 0x0A: case 0x0B: case 0x0C: case 0x3F: return true;
    default: return false;
    }
}

// Whether the program, not DOS on its behalf, made the call: a tiny-model
// program's code segment is its stack's segment, and DOS is not reading
// keys for it (a program that takes the keyboard service while
// DOS reads for it passes DOS's calls on from its own code).
bool calledByProgram(const HookFrame& f) { return f.cs == hookSavedSs && !dosReadsKeys(); }

// The BIOS timer tick count at 0040:006Ch (about 18.2 a second); its low word
// is enough to measure short waits.
uint16_t timerTicks() {
    FarPointer ticks(0x0040, 0x006C);
    return static_cast<uint16_t>(platform::farReadByte(ticks) | (platform::farReadByte(ticks.plus(1)) << 8));
}

// A person types the next key only once the program has been waiting for it.
// The program waits when it asks whether a key is waiting and none is: from
// the first such peek after a key read, two timer ticks must pass before the
// next scripted key shows. A loop that discards type-ahead runs within a tick
// and finds nothing; a program that polls for a key, as DOSBox-X's console
// does before each read, gets it.
bool waiting = false;
uint16_t waitingSince = 0;

bool waitedLongEnough() {
    uint16_t now = timerTicks();
    if (!waiting) {
        waiting = true;
        waitingSince = now;
        return false;
    }
    return static_cast<uint16_t>(now - waitingSince) >= 2;
}

// What a read that DOS makes gets once the script has run dry: Ctrl-C, which
// ends the program at once where DOS acts on it, then Enter, which ends a
// line of buffered input where DOS takes Ctrl-C as a character, and so on.
int dryReads = 0;

uint16_t dryKey() { return dryReads % 2 == 0 ? 0x2E03 : 0x1C0D; }

void keyboard(HookFrame& f) {
    uint8_t function = static_cast<uint8_t>(f.eax >> 8);
    switch (function) {
    case 0x00:
    case 0x10:
    {
        snapshot();
        waiting = false;
        uint16_t flags;
        biosKeyboard(0x0100, flags);
        if ((flags & 0x0040u) == 0) {
            f.eax = (f.eax & 0xFFFF0000u) | biosKeyboard(0x0000, flags);
            return;
        }
        if (keysServed == keyEnd) {
            keysRanOut = true;
            // A read that DOS makes for the program (standard input,
            // function 0Ch) gets Ctrl-C (see dryKey): ending the program
            // from in here would leave DOS in the middle of a call. A
            // program that asks the BIOS itself is ended at once.
            if (!calledByProgram(f)) {
                f.eax = (f.eax & 0xFFFF0000u) | dryKey();
                ++dryReads;
                return;
            }
            dos::terminate(0xFE);
        }
        // Key 0000h is Ctrl-Break: the read takes the first key of the
        // buffer as the BIOS's keyboard interrupt leaves it.
        if (keys[keysServed] == 0x0000) {
            ++keysServed;
            pressCtrlBreak();
            f.eax = (f.eax & 0xFFFF0000u) | biosKeyboard(0x0000, flags);
        } else {
            f.eax = (f.eax & 0xFFFF0000u) | keys[keysServed++];
        }
        typeAhead();
        return;
    }
    case 0x01:
    case 0x11: {
        uint16_t flags;
        uint16_t key = biosKeyboard(0x0100, flags);
        if ((flags & 0x0040u) == 0) {
            f.eax = (f.eax & 0xFFFF0000u) | key;
            f.flags &= static_cast<uint16_t>(~0x0040u);
            return;
        }
        // DOS's Ctrl-C check sees what is really typed, the keys typed
        // ahead, and nothing of the script: no one waits for a key then.
        if ((!calledByProgram(f) && !dosReadsKeys()) || !waitedLongEnough()) {
            f.flags |= 0x0040u;  // ZF: nothing waiting
            return;
        }
        if (keysServed < keyEnd && keys[keysServed] == 0x0000) {
            // Ctrl-Break is typed now: the keyboard interrupt meets it
            // before anyone can see a key, and the peek sees what it left.
            ++keysServed;
            pressCtrlBreak();
            typeAhead();
            key = biosKeyboard(0x0100, flags);
        } else if (keysServed < keyEnd) {
            key = keys[keysServed];
        } else if (!calledByProgram(f)) {
            key = dryKey();  // the read that follows runs dry
        } else {
            keysRanOut = true;
            dos::terminate(0xFE);
        }
        f.eax = (f.eax & 0xFFFF0000u) | key;
        f.flags &= static_cast<uint16_t>(~0x0040u);
        return;
    }
    case 0x02:
    case 0x12:
        f.eax &= 0xFFFF0000u;  // no shift key held
        return;
    default:
        return;
    }
}

void printer(HookFrame& f) {
    uint8_t status = 0x90;
    if (printerOfTheMachine) {
        status = static_cast<uint8_t>(biosPrinter(static_cast<uint16_t>(f.eax), static_cast<uint16_t>(f.edx)) >> 8);
    } else if (statusCount > 0) {
        status = statuses[statusesServed < statusCount ? statusesServed : statusCount - 1];
        ++statusesServed;
    }
    if (printerCallCount < maxPrinterCalls) {
        PrinterCall& call = printerCalls[printerCallCount++];
        call.ah = static_cast<uint8_t>(f.eax >> 8);
        call.al = static_cast<uint8_t>(f.eax);
        call.dx = static_cast<uint16_t>(f.edx);
        call.answer = status;
    }
    f.eax = (f.eax & 0xFFFF00FFu) | (static_cast<uint32_t>(status) << 8);
}

}

extern "C" {
void onHook(uint32_t vector) {
    HookFrame frame;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&frame);
    FarPointer at(hookSavedSs, static_cast<uint16_t>(hookSavedEsp));
    for (uint16_t i = 0; i < sizeof frame; ++i) bytes[i] = platform::farReadByte(at.plus(i));
    if (vector == 0x16) keyboard(frame);
    else printer(frame);
    for (uint16_t i = 0; i < sizeof frame; ++i) platform::farWriteByte(at.plus(i), bytes[i]);
}
}

// The hooks run on the harness's own stack with its own segments, so that
// compiled code can serve them.
#define XMSKIT_HOOK_ENTRY(name, vector)               \
    asm(".text\n"                                     \
        ".globl " #name "\n" #name ":\n"              \
        "    pushw %ds\n"                             \
        "    pushw %es\n"                             \
        "    pushal\n"                                \
        "    movw %ss, %cs:hookSavedSs\n"             \
        "    movl %esp, %cs:hookSavedEsp\n"           \
        "    movw %cs, %ax\n"                         \
        "    movw %ax, %ds\n"                         \
        "    movw %ax, %es\n"                         \
        "    movw %ax, %ss\n"                         \
        "    movl $hookStack+2048, %esp\n"            \
        "    cld\n"                                   \
        "    pushl $" #vector "\n"                    \
        "    calll onHook\n"                          \
        "    movw %cs:hookSavedSs, %ss\n"             \
        "    movl %cs:hookSavedEsp, %esp\n"           \
        "    popal\n"                                 \
        "    popw %es\n"                              \
        "    popw %ds\n"                              \
        "    iretw\n")

XMSKIT_HOOK_ENTRY(keyboardHook, 0x16);
XMSKIT_HOOK_ENTRY(printerHook, 0x17);

// Every DOS call passes through here on its way to DOS, so that the keyboard
// hook knows which function DOS is carrying out (dosFunctionInProgress). The
// call reaches DOS with the caller's own flags, and the caller gets back the
// flags that DOS returns. A call that does not return (the program's end)
// leaves its function behind; the EXEC call that ran the program puts back
// what was there before it.
extern "C" uint32_t oldDosVector;
uint32_t oldDosVector;
extern "C" uint16_t dosHookScratch;
uint16_t dosHookScratch;
// What the program writes to the standard printer handle (function 40h,
// handle 4) is kept as it reaches DOS, whatever the machine's PRN device
// then does with it: the bytes on the printer stream, as the host's prn=
// file has them. Past the buffer's end the rest is dropped.
constexpr uint16_t maxPrinted = 1024;
extern "C" uint8_t printedBytes[maxPrinted];
uint8_t printedBytes[maxPrinted];
extern "C" uint16_t printedCount;
uint16_t printedCount;
static_assert(maxPrinted == 1024, "dosHook bounds the copy by this figure");
asm(".text\n"
    ".globl dosHook\n"
    "dosHook:\n"
    "    cmpb $0x40, %ah\n"
    "    jne 2f\n"
    "    cmpw $4, %bx\n"
    "    jne 2f\n"
    "    pushfw\n"
    "    pushaw\n"
    "    pushw %es\n"
    "    movw %cs, %ax\n"
    "    movw %ax, %es\n"
    "    movw $1024, %ax\n"
    "    subw %cs:printedCount, %ax\n"
    "    cmpw %ax, %cx\n"
    "    jbe 1f\n"
    "    movw %ax, %cx\n"
    "1:\n"
    "    movw %cs:printedCount, %di\n"
    "    addw %cx, %cs:printedCount\n"
    "    addw $printedBytes, %di\n"
    "    movw %dx, %si\n"
    "    cld\n"
    "    rep movsb\n"
    "    popw %es\n"
    "    popaw\n"
    "    popfw\n"
    "2:\n"
    "    pushw %cs:dosFunctionInProgress\n"
    "    movb %ah, %cs:dosFunctionInProgress\n"
    "    movb $1, %cs:dosFunctionInProgress+1\n"
    "    pushw %bp\n"
    "    movw %sp, %bp\n"
    // Under BP: the saved function, IP, CS, FLAGS of the caller.
    "    pushw 8(%bp)\n"
    "    movw (%bp), %bp\n"
    "    lcallw *%cs:oldDosVector\n"
    "    popw %cs:dosHookScratch\n"
    "    popw %cs:dosFunctionInProgress\n"
    "    lretw $2\n");

extern "C" void keyboardHook();
extern "C" void printerHook();
extern "C" void dosHook();

namespace {

uint32_t ourHandler(void (*entry)()) {
    return (static_cast<uint32_t>(dos::dataSegment()) << 16) | static_cast<uint16_t>(reinterpret_cast<uintptr_t>(entry));
}

struct [[gnu::packed]] ExecBlock {
    uint16_t environment;
    uint32_t commandTail;
    uint32_t fcb1;
    uint32_t fcb2;
};

// Function 4Bh may leave every register changed but CS and IP; SS:SP come
// back from memory.
bool execute(const char* path, ExecBlock* block) {
    uint32_t eax = 0x4B00;
    uint32_t ebx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(block));
    uint32_t edx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(path));
    asm volatile(
        "pushl %%ebp\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %%ss, %%cs:execSavedSs\n\t"
        "movl %%esp, %%cs:execSavedEsp\n\t"
        "int $0x21\n\t"
        "cli\n\t"
        "movw %%cs:execSavedSs, %%ss\n\t"
        "movl %%cs:execSavedEsp, %%esp\n\t"
        "sti\n\t"
        "pushfw\n\t"
        "popw %%cs:dosCallFlags\n\t"
        "popw %%es\n\t"
        "popw %%ds\n\t"
        "popl %%ebp"
        : "+a"(eax), "+b"(ebx), "+d"(edx)
        :
        : "ecx", "esi", "edi", "memory", "cc");
    return (dos::dosCallFlags & 1u) == 0;
}

char* appendHex(char* p, uint32_t value, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) *p++ = hex[(value >> (4 * i)) & 0xFu];
    return p;
}

char* appendText(char* p, const char* text) {
    while (*text != '\0') *p++ = *text++;
    return p;
}

char* appendDecimal(char* p, uint32_t value) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *p++ = digits[--n];
    return p;
}

// What a program can leave behind at the XMS driver: blocks (less free
// memory), the HMA, the A20 line. The HMA is tried with a request that is
// given back at once. Past 64 MB 08h tells 65535 KB however much a program
// leaks: a driver of XMS 3.0 tells the true figures through 88h.
char* appendXmsState(char* p) {
    static int driver = -1;
    static bool wide = false;
    if (driver < 0) {
        driver = xmsDetect();
        if (driver != 0 && xmsGetVersion(nullptr, nullptr) >= xmsVersion::v3) {
            xmsQueryAnyFree(nullptr, nullptr);
            wide = xmsErrorBL != xmsError::notImplemented;
        }
    }
    if (driver == 0) return appendText(p, "no driver");
    uint32_t largest = 0, total = 0;
    if (wide) {
        largest = xmsQueryAnyFree(&total, nullptr);
    } else {
        largest = xmsQueryFree(1);
        total = xmsQueryFree(2);
    }
    p = appendText(p, "free ");
    p = appendDecimal(p, largest);
    *p++ = ' ';
    p = appendDecimal(p, total);
    bool hmaFree = xmsRequestHMA() != 0;
    if (hmaFree) xmsReleaseHMA();
    p = appendText(p, hmaFree ? " hma free" : " hma held");
    return appendText(p, xmsQueryA20() != 0 ? " a20 on" : " a20 off");
}

// The driver before the first program and after the last (XMS.TXT).
char xmsLines[2 * 64];
char* xmsEnd = xmsLines;

// One line for each program of the session (EXIT.TXT, KEYS.TXT, LEFT.TXT).
char exitLines[maxPrograms * 20];
char* exitEnd = exitLines;
char keysLines[maxPrograms * 20];
char* keysEnd = keysLines;
char leftLines[maxPrograms * 120];
char* leftEnd = leftLines;

// What a program could leave behind for the next one: the vectors of the
// break, DOS's break setting (function 33h) and keys in the BIOS buffer.
struct MachineState {
    uint32_t ctrlBreakVector, ctrlCVector;
    uint8_t breakSetting;
};

uint8_t breakSetting() {
    dos::CallRegisters r = dos::dosFunction(0x3300);
    dos::raise<0x21>(r);
    return static_cast<uint8_t>(r.edx);
}

MachineState machineState() {
    return MachineState{dos::interruptVector(0x1B), dos::interruptVector(0x23), breakSetting()};
}

void noteLeftBehind(const MachineState& before, bool keyboardKept) {
    MachineState after = machineState();
    char* p = appendText(leftEnd, "left");
    char* start = p;
    // The buffer's bounds at 0040:0080h and 0082h; the keys from head to tail.
    uint16_t first = dos::biosDataWord(dos::keyboardStart), last = dos::biosDataWord(dos::keyboardEnd);
    if (first == 0 || last <= first) {
        first = 0x1E;
        last = 0x3E;
    }
    uint16_t at = dos::biosDataWord(dos::keyboardHead);
    for (int n = 0; at != dos::biosDataWord(dos::keyboardTail) && n < 16; ++n) {
        p = appendHex(appendText(p, n == 0 ? " keys " : " "), dos::biosDataWord(at), 4);
        at = static_cast<uint16_t>(at + 2);
        if (at >= last) at = first;
    }
    if (!keyboardKept) p = appendText(p, " INT 16h");
    if (after.ctrlBreakVector != before.ctrlBreakVector) p = appendText(p, " INT 1Bh");
    if (after.ctrlCVector != before.ctrlCVector) p = appendText(p, " INT 23h");
    if (after.breakSetting != before.breakSetting) p = appendText(p, after.breakSetting != 0 ? " break on" : " break off");
    if (p == start) p = appendText(p, " nothing");
    leftEnd = appendText(p, "\r\n");
    dos::setInterruptVector(0x1B, before.ctrlBreakVector);
    dos::setInterruptVector(0x23, before.ctrlCVector);
    if (after.breakSetting != before.breakSetting) {
        dos::CallRegisters r = dos::dosFunction(0x3301);
        r.edx = before.breakSetting;
        dos::raise<0x21>(r);
    }
}

void noteEnd(const ProgramRun& run, bool started, unsigned status) {
    if (!started) exitEnd = appendText(exitEnd, "exec failed");
    else if (keysRanOut) exitEnd = appendText(exitEnd, "keys ran out");
    else exitEnd = appendDecimal(appendText(exitEnd, "exit "), status);
    exitEnd = appendText(exitEnd, "\r\n");
    keysEnd = appendDecimal(keysEnd, static_cast<unsigned>(keysServed - run.firstKey));
    keysEnd = appendText(keysEnd, " of ");
    keysEnd = appendDecimal(keysEnd, static_cast<unsigned>(run.endKey - run.firstKey));
    keysEnd = appendText(keysEnd, "\r\n");
}

// The XMS.TXT line of the driver's state, after its word ("before", "after").
void noteXmsState(const char* word) { xmsEnd = appendText(appendXmsState(appendText(xmsEnd, word)), "\r\n"); }

void writeOutput(const char* name, const char* bytes, const char* end) {
    int file = create(name);
    writeFile(file, bytes, static_cast<uint16_t>(end - bytes));
    closeFile(file);
}

void writeResults() {
    writeOutput("EXIT.TXT", exitLines, exitEnd);
    writeOutput("KEYS.TXT", keysLines, keysEnd);
    writeOutput("LEFT.TXT", leftLines, leftEnd);

    int file = create("PRNLOG.TXT");
    for (int i = 0; i < printerCallCount; ++i) {
        const PrinterCall& call = printerCalls[i];
        char line[16];
        char* p = line;
        p = appendHex(p, call.ah, 2);
        *p++ = ' ';
        p = appendHex(p, call.al, 2);
        *p++ = ' ';
        p = appendHex(p, call.dx, 4);
        *p++ = ' ';
        p = appendHex(p, call.answer, 2);
        p = appendText(p, "\r\n");
        writeFile(file, line, static_cast<uint16_t>(p - line));
    }
    closeFile(file);

    const char* printed = reinterpret_cast<const char*>(printedBytes);
    writeOutput("PRINTED.BIN", printed, printed + printedCount);
    noteXmsState("after ");
    writeOutput("XMS.TXT", xmsLines, xmsEnd);

    file = create("SCREENS.BIN");
    for (int i = 0; i < snapshotCount; ++i) {
        transfer(0x40, file, static_cast<uint16_t>(snapshotSegment + i * screenParagraphs), 0, screenBytes);
    }
    closeFile(file);
}

}

int programMain(int argc, char** argv) {
    if (argc != 2) {
        say("usage: HARNESS SCRIPT\n");
        dos::terminate(3);
    }
    readScript(argv[1]);

    // Keep only the harness's own 64 KB, then take room for the snapshots
    // (one more for the final screen).
    dos::CallRegisters r = dos::dosFunction(0x4A00);
    r.ebx = 0x1000;
    dos::raise<0x21>(r);
    if (r.carry()) fail("cannot shrink its memory");
    r = dos::dosFunction(0x4800);
    r.ebx = static_cast<uint32_t>(maxSnapshots + 1) * screenParagraphs;
    dos::raise<0x21>(r);
    if (r.carry()) fail("no memory for snapshots");
    snapshotSegment = r.ax();

    uint32_t oldKeyboard = dos::interruptVector(0x16);
    uint32_t oldPrinter = dos::interruptVector(0x17);
    uint32_t oldDos = dos::interruptVector(0x21);
    oldKeyboardVector = oldKeyboard;
    oldPrinterVector = oldPrinter;
    oldDosVector = oldDos;
    if (holeKB != 0) {
        // A program that keeps what a hole can hold leaves the largest free
        // block as it was: only the total shows it.
        if (xmsDetect() == 0) fail("no XMS driver for the hole");
        uint16_t below = xmsAlloc(holeKB);
        holeBlock = xmsAlloc(1);
        if (below == 0 || holeBlock == 0 || xmsFree(below) == 0) fail("no hole");
    }
    noteXmsState("before ");
    for (int i = 0; i < programCount; ++i) {
        ProgramRun& run = programs[i];
        static ExecBlock block;
        block.environment = 0;
        block.commandTail = ourHandler(nullptr) | static_cast<uint16_t>(reinterpret_cast<uintptr_t>(run.commandTail));
        block.fcb1 = ourHandler(nullptr) | 0x5Cu;
        block.fcb2 = ourHandler(nullptr) | 0x6Cu;
        keysServed = run.firstKey;
        keyEnd = run.endKey;
        keysRanOut = false;
        waiting = false;
        dryReads = 0;
        MachineState before = machineState();
        if (bufferSlot >= 0) {
            uint16_t first = dos::biosDataWord(dos::keyboardStart) == 0 ? 0x1E : dos::biosDataWord(dos::keyboardStart);
            dos::setBiosDataWord(dos::keyboardHead, static_cast<uint16_t>(first + 2 * bufferSlot));
            dos::setBiosDataWord(dos::keyboardTail, static_cast<uint16_t>(first + 2 * bufferSlot));
        }
        typeAhead();
        dos::setInterruptVector(0x16, ourHandler(keyboardHook));
        dos::setInterruptVector(0x17, ourHandler(printerHook));
        dos::setInterruptVector(0x21, ourHandler(dosHook));
        bool started = execute(run.path, &block);
        bool keyboardKept = dos::interruptVector(0x16) == ourHandler(keyboardHook);
        dos::setInterruptVector(0x21, oldDos);
        dos::setInterruptVector(0x16, oldKeyboard);
        dos::setInterruptVector(0x17, oldPrinter);
        unsigned status = 0;
        if (started) {
            r = dos::dosFunction(0x4D00);
            dos::raise<0x21>(r);
            status = r.al();
        }
        noteEnd(run, started, status);
        noteLeftBehind(before, keyboardKept);
    }
    snapshot(true);
    writeResults();
    if (holeBlock != 0) xmsFree(holeBlock);
    return 0;
}
