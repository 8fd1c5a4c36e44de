// The break. DOS calls INT 23h when it meets Ctrl-C or Ctrl-Break in a call
// that checks for it; DOS's own handler ends the program there and then, and
// what the program holds at the XMS driver stays lost until the machine
// restarts. Ours gives the holdings back at once and goes back into DOS, which
// carries on with its call; the program ends by the break as soon as the call
// returns (dos::endIfBroken), through the runtime's one way to end a program.
// Ending it from inside the handler instead is what DOS allows, but DOSBox-X
// runs the handler from inside its own DOS code and never comes back from a
// 4Ch there: the parent program dies with the child.
//
// The console code also calls dos::endByBreak itself when a key read of its
// own meets Ctrl-C or Ctrl-Break, or when a DOS hands it Ctrl-C as a
// character of a typed line.
//
// A break must leave nothing for the next program of the session: no key in
// the keyboard buffer (emptyKeyboardBuffer), no break that DOS has noted and
// acts on later (INT 1Bh passes the break on to no one, and in DOS's reads
// the program answers the keyboard calls itself, dosKeyboardEntry), and the
// vectors as they were (releaseCtrlBreak).
#include <stdint.h>

#include "Break.h"
#include "BiosData.h"
#include "BreakEnd.h"
#include "DosCall.h"
#include "FarMemory.h"

extern "C" {
// Set by INT 23h and INT 1Bh; whether a line or key read is under way.
uint8_t dosBroken;
uint8_t dosInLineRead;
void dosBreak();
void dosBreakEntry();
void dosCtrlBreakEntry();
void dosKeyboardEntry();
uint32_t oldCtrlBreakVector;
uint32_t breakKeyboardVector;
uint16_t ctrlBreakSavedSs;
uint32_t ctrlBreakSavedEsp;
alignas(4) uint8_t ctrlBreakStack[512];
}

// DOS calls the handler with the registers of the call it was in, which it
// needs back, on our own stack (the program's, in the one segment). It notes
// the break and, in a line or key read, puts the Enter key into the BIOS
// keyboard buffer (see pressEnter), in a few instructions of its own and no
// call: DOSBox-X runs it from inside its DOS code, and crashes when it
// pauses there to let its host run (which it does every few milliseconds);
// the longer the handler, the more often it did.
//
// In its reads DOS meets no break but where it judges a key by a peek of the
// keyboard service and then takes it away itself (FreeDOS): the key read that
// takes it away gets the Enter of dosKeyboardEntry, which DOS drops, and the
// read that DOS starts over after the handler gets the Enter of the handler.
asm(".text\n"
    ".globl dosBreakEntry\n"
    "dosBreakEntry:\n"
    "    movb $1, %cs:dosBroken\n"
    "    cmpb $0, %cs:dosInLineRead\n"
    "    je 1f\n"
    "    pushw %ds\n"
    "    pushw %ax\n"
    "    pushw %bx\n"
    "    pushw %cx\n"
    "    pushw %si\n"
    "    movw $0x40, %ax\n"
    "    movw %ax, %ds\n"
    "    movw 0x80, %cx\n"
    "    movw 0x82, %bx\n"
    "    testw %cx, %cx\n"
    "    jz 2f\n"
    "    cmpw %cx, %bx\n"
    "    ja 3f\n"
    "2:  movw $0x1E, %cx\n"
    "    movw $0x3E, %bx\n"
    "3:  movw 0x1C, %si\n"
    "    leaw 2(%si), %ax\n"
    "    cmpw %bx, %ax\n"
    "    jb 4f\n"
    "    movw %cx, %ax\n"
    "4:  cmpw 0x1A, %ax\n"
    "    je 5f\n"
    "    movw $0x1C0D, (%si)\n"
    "    movw %ax, 0x1C\n"
    "5:  popw %si\n"
    "    popw %cx\n"
    "    popw %bx\n"
    "    popw %ax\n"
    "    popw %ds\n"
    "1:  iretw\n");

// Ctrl-Break reaches the program first as INT 1Bh, which the BIOS's keyboard
// interrupt calls at the key, before it puts key 0000h in the buffer. Ours
// notes the break as INT 23h does and, in a line or key read of DOS's, puts
// the Enter key before the key 0000h (FreeDOS takes a peeked 0000h away
// itself; see dosKeyboardEntry for the others). It passes the break on to no
// one: DOS's own handler would note a break for DOS to act on at its next
// check, which the program, ending by itself at the key 0000h, never meets;
// the next program of the session would (FreeDOS and DOSBox-X ended it at its
// first typed line). It runs inside the keyboard interrupt, on whatever stack
// that found: it takes a stack of its own.
asm(".text\n"
    ".globl dosCtrlBreakEntry\n"
    "dosCtrlBreakEntry:\n"
    "    pushw %ds\n"
    "    pushw %es\n"
    "    pushal\n"
    "    movw %ss, %cs:ctrlBreakSavedSs\n"
    "    movl %esp, %cs:ctrlBreakSavedEsp\n"
    "    movw %cs, %ax\n"
    "    movw %ax, %ds\n"
    "    movw %ax, %es\n"
    "    movw %ax, %ss\n"
    "    movl $ctrlBreakStack+512, %esp\n"
    "    cld\n"
    "    calll dosBreak\n"
    "    movw %cs:ctrlBreakSavedSs, %ss\n"
    "    movl %cs:ctrlBreakSavedEsp, %esp\n"
    "    popal\n"
    "    popw %es\n"
    "    popw %ds\n"
    "    iretw\n");

// While DOS reads a line or a key for the program, the keyboard service is
// ours: a key read (INT 16h 00h, 10h) that gets Ctrl-C (character 03h) or
// Ctrl-Break (key 0000h) notes the break and hands DOS the Enter key
// instead, so that the read ends at once on every DOS, DOSBox 0.74 too,
// which takes Ctrl-C into a typed line as a character and waited for the
// Enter key. DOS then never sees the break, nor calls INT 23h for it. Every
// other function goes on to the service as it is. A few instructions and no
// call, as INT 23h's: DOSBox-X calls it from inside its DOS code.
asm(".text\n"
    ".globl dosKeyboardEntry\n"
    "dosKeyboardEntry:\n"
    "    cmpb $0x00, %ah\n"
    "    je 1f\n"
    "    cmpb $0x10, %ah\n"
    "    je 1f\n"
    "    ljmpw *%cs:breakKeyboardVector\n"
    "1:  pushfw\n"
    "    lcallw *%cs:breakKeyboardVector\n"
    "    cmpb $0x03, %al\n"
    "    je 2f\n"
    "    testw %ax, %ax\n"
    "    jnz 3f\n"
    "2:  movb $1, %cs:dosBroken\n"
    "    movw $0x1C0D, %ax\n"
    "3:  iretw\n");

namespace {

void (*giveBackHoldings)() = nullptr;
bool ctrlBreakCaught = false;
bool givenBack = false;

void giveBackOnce() {
    // A second break while the holdings are being given back must not
    // start over.
    if (givenBack) return;
    givenBack = true;
    if (giveBackHoldings != nullptr) giveBackHoldings();
}

// The Enter key into the keyboard buffer, as the keyboard's interrupt puts a
// key there: the line input DOS goes on with ends at once. (INT 16h 05h would
// do the same, but a program that hooks INT 16h may not pass it on.) The
// INT 23h entry does the same in its own instructions.
void pressEnter() {
    uint16_t start = dos::biosDataWord(dos::keyboardStart), end = dos::biosDataWord(dos::keyboardEnd);
    if (start == 0 || end <= start) {
        start = 0x1E;
        end = 0x3E;
    }
    uint16_t tail = dos::biosDataWord(dos::keyboardTail);
    uint16_t next = static_cast<uint16_t>(tail + 2);
    if (next >= end) next = start;
    if (next == dos::biosDataWord(dos::keyboardHead)) return;  // full: a key is there to end the line
    dos::setBiosDataWord(tail, 0x1C0D);
    dos::setBiosDataWord(dos::keyboardTail, next);
}

// What a break leaves in the keyboard buffer is no key of the next program's:
// the Enter that ended a read (where DOS did not take it), the key 0000h that
// the BIOS puts there after INT 1Bh, and whatever was typed after the break.
void emptyKeyboardBuffer() { dos::setBiosDataWord(dos::keyboardHead, dos::biosDataWord(dos::keyboardTail)); }

}

extern "C" void dosBreak() {
    dosBroken = 1;
    if (dosInLineRead != 0) pressEnter();
}

namespace platform {

void atBreak(void (*giveBack)()) { giveBackHoldings = giveBack; }

}

namespace dos {

void catchBreaks() {
    // DOS puts back the vector of INT 23h it had when the program ends (it
    // keeps it in the program's PSP), that of INT 1Bh it does not
    // (releaseCtrlBreak).
    uint32_t ours = static_cast<uint32_t>(dataSegment()) << 16;
    setInterruptVector(0x23, ours | static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&dosBreakEntry)));
    oldCtrlBreakVector = interruptVector(0x1B);
    setInterruptVector(0x1B, ours | static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&dosCtrlBreakEntry)));
    ctrlBreakCaught = true;
}

void releaseCtrlBreak() {
    // The keyboard service too, should the program end inside a read.
    if (dosInLineRead != 0) readingLine(false);
    if (!ctrlBreakCaught) return;
    ctrlBreakCaught = false;
    setInterruptVector(0x1B, oldCtrlBreakVector);
}

void readingLine(bool reading) {
    uint32_t ours = (static_cast<uint32_t>(dataSegment()) << 16) |
                    static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&dosKeyboardEntry));
    if (reading) {
        breakKeyboardVector = interruptVector(0x16);
        setInterruptVector(0x16, ours);
        dosInLineRead = 1;
    } else {
        dosInLineRead = 0;
        setInterruptVector(0x16, breakKeyboardVector);
    }
}

void endIfBroken() {
    if (dosBroken != 0) endByBreak();
}

void endByBreak() {
    giveBackOnce();
    emptyKeyboardBuffer();
    terminate(static_cast<uint8_t>(platform::breakStatus));
}

}
