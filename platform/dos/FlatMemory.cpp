// The flat segment of the real machine: GS (and ES for the length of a
// string copy) with base 0 and a 4 GB limit, in real mode.
#include "FlatMemory.h"

#include "DosCall.h"
#include "FlatEnd.h"

namespace {

// The descriptors that the limits are loaded from. A selector is a
// descriptor's offset in the table; 0 is the null descriptor.
constexpr uint16_t flatSelector = 0x08;    // data, base 0, 4 GB in 4 KB pages, writable
constexpr uint16_t normalSelector = 0x10;  // data, base 0, 64 KB: what real mode starts with
const uint64_t descriptors[3] = {0, 0x00CF92000000FFFFull, 0x000092000000FFFFull};

struct __attribute__((packed)) TableRegister {
    uint16_t limit;
    uint32_t base;
};
TableRegister table;

// -1 until asked, then 1 (ready) or 0 (the machine cannot have it).
int8_t state = -1;

// Loads GS and ES from a descriptor: a moment in protected mode, interrupts
// off, since an interrupt would meet a processor in a mode that DOS does not
// know. A driver's move loads a table of its own, so the table is loaded
// every time. Back in real mode GS is 0 (base 0) and ES ours again; both
// keep the limit loaded here until something loads them in protected mode.
void loadLimits(uint16_t selector) {
    asm volatile(
        "pushfw\n\t"
        "cli\n\t"
        "lgdtl %[table]\n\t"
        "movl %%cr0, %%eax\n\t"
        "orb $1, %%al\n\t"
        "movl %%eax, %%cr0\n\t"
        "jmp 1f\n"
        "1:\n\t"
        "movw %w0, %%gs\n\t"
        "movw %w0, %%es\n\t"
        "andb $0xFE, %%al\n\t"
        "movl %%eax, %%cr0\n\t"
        "jmp 2f\n"
        "2:\n\t"
        "xorw %w0, %w0\n\t"
        "movw %w0, %%gs\n\t"
        "movw %%ds, %w0\n\t"
        "movw %w0, %%es\n\t"
        "popfw"
        : "+r"(selector)
        : [table] "m"(table)
        : "eax", "memory", "cc");
}

void giveBackLimits() { loadLimits(normalSelector); }

// count bytes from GS:source to ES:destination, ES as given; ES is ours
// again afterwards. Whole double words first, then what is left.
inline void copyFromGs(uint16_t es, uint32_t destination, uint32_t source, uint32_t count) {
    asm volatile(
        "movw %w[es], %%es\n\t"
        "movl %%ecx, %%edx\n\t"
        "shrl $2, %%ecx\n\t"
        "rep movsl %%gs:(%%esi), %%es:(%%edi)\n\t"
        "movl %%edx, %%ecx\n\t"
        "andl $3, %%ecx\n\t"
        "rep movsb %%gs:(%%esi), %%es:(%%edi)\n\t"
        "movw %%ds, %w[es]\n\t"
        "movw %w[es], %%es"
        : "+D"(destination), "+S"(source), "+c"(count), [es] "+r"(es)
        :
        : "edx", "memory");
}

// count bytes to a linear address through a flat ES, in pieces: each piece
// with interrupts off from the loading of the limits to its last byte, so
// that no interrupt handler's driver move or INT 15h/87h (a disk cache's,
// say) can reset the limit of ES halfway through. A piece of 4 KB keeps
// interrupts waiting for some thousand cycles at most.
void copyThroughFlatEs(uint32_t destination, uint32_t source, uint16_t count) {
    constexpr uint16_t piece = 4096;
    for (;;) {
        uint16_t bytes = count < piece ? count : piece;
        // The flags are kept in a register, not on the stack, which the
        // compiled code between the two statements addresses.
        uint16_t flags;
        asm volatile("pushfw\n\tpopw %0\n\tcli" : "=r"(flags) : : "memory");
        loadLimits(flatSelector);
        copyFromGs(0, destination, source, bytes);
        asm volatile("pushw %0\n\tpopfw" : : "r"(flags) : "memory", "cc");
        count = static_cast<uint16_t>(count - bytes);
        if (count == 0) return;
        destination += bytes;
        source += bytes;
    }
}

}

namespace platform {

// The start-up code has made sure of a 386. Under a V86 monitor the machine
// status word has PE set even though DOS runs in real mode as it sees it:
// loading a descriptor table there traps into the monitor, which stops the
// machine.
int flatMemoryReady() {
    if (state >= 0) return state;
    uint16_t status;
    asm volatile("smsw %0" : "=r"(status));
    if ((status & 1) != 0) {
        state = 0;
        return 0;
    }
    table.limit = sizeof descriptors - 1;
    table.base = (static_cast<uint32_t>(dos::dataSegment()) << 4) +
                 static_cast<uint16_t>(reinterpret_cast<uintptr_t>(descriptors));
    dos::endFlatMemory = giveBackLimits;
    loadLimits(flatSelector);
    state = 1;
    return 1;
}

// The source is read through GS, whose limit the driver's moves leave alone.
// A destination that fits its segment needs no more than real mode's own
// limit of ES, with interrupts on; any other is written through a flat ES.
void flatRead(FarPointer to, LinearAddress from, uint16_t count) {
    if (static_cast<uint32_t>(to.offset()) + count <= 0x10000u) {
        copyFromGs(to.segment(), to.offset(), from.value(), count);
        return;
    }
    copyThroughFlatEs(to.linear(), from.value(), count);
}

// A string write's destination is always ES.
void flatWrite(LinearAddress to, FarPointer from, uint16_t count) {
    copyThroughFlatEs(to.value(), from.linear(), count);
}

}
