#include "Console.h"

#include "BreakEnd.h"
#include "DosCall.h"

namespace {

constexpr uint16_t standardInput = 0;
constexpr uint16_t standardOutput = 1;
constexpr uint16_t standardError = 2;
constexpr uint16_t standardPrinter = 4;

// Function 40h: write to a handle. The number written, or -1 on an error.
long writeHandle(uint16_t handle, const char* bytes, uint16_t count) {
    dos::CallRegisters r = dos::dosFunction(0x4000);
    r.ebx = handle;
    r.ecx = count;
    r.edx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(bytes));
    dos::raise<0x21>(r);
    dos::endIfBroken();
    if (r.carry()) return -1;
    return r.ax();
}

constexpr char ctrlC = 0x03;

// One byte of a standard input that is not the console, or -1 at its end (or
// at Ctrl-Z, which ends a DOS text stream).
int readRedirected() {
    char byte;
    dos::CallRegisters r = dos::dosFunction(0x3F00);
    r.ebx = standardInput;
    r.ecx = 1;
    r.edx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&byte));
    dos::raise<0x21>(r);
    dos::endIfBroken();
    if (r.carry() || r.ax() != 1 || byte == 0x1A) return -1;
    return static_cast<unsigned char>(byte);
}

// The keys of a key read from a file: each byte is one key, but a line end
// CR LF is the one key Return (CR), as the host's line feed is. Whether the
// last key was a CR, whose LF is then passed over.
bool afterCarriageReturn = false;

int readRedirectedKey() {
    int c = readRedirected();
    if (afterCarriageReturn && c == '\n') c = readRedirected();
    afterCarriageReturn = c == '\r';
    return c;
}

// A function key or an arrow comes from the BIOS as 0 and a scan code; the
// scan code is kept here for the next read.
int pendingScanCode = -1;

// Function 4400h: whether a handle is the console, that is a device with the
// bit of the console input (01h) or output (02h) set.
bool isConsole(uint16_t handle, uint16_t bit) {
    dos::CallRegisters r = dos::dosFunction(0x4400);
    r.ebx = handle;
    dos::raise<0x21>(r);
    return !r.carry() && (r.edx & (0x80u | bit)) == (0x80u | bit);
}

bool inputIsConsole() {
    static int console = -1;
    if (console < 0) console = isConsole(standardInput, 0x01) ? 1 : 0;
    return console == 1;
}

// Functions 45h and 46h; -1 on an error. Function 46h is only ever given a
// closed handle to duplicate onto: onto an open one it would first close
// that itself, and DOSBox-X (the suite's second machine) can crash when it
// pauses inside that close of a file that has been written to (a
// redirected standard output), as it does in the close at a program's end
// (see dos::terminate). A close of our own (3Eh) first never crashed it.
int duplicate(uint16_t handle) {
    dos::CallRegisters r = dos::dosFunction(0x4500);
    r.ebx = handle;
    dos::raise<0x21>(r);
    return r.carry() ? -1 : r.ax();
}

void duplicateOnto(uint16_t handle, uint16_t onto) {
    dos::CallRegisters r = dos::dosFunction(0x4600);
    r.ebx = handle;
    r.ecx = onto;
    dos::raise<0x21>(r);
}

void close(uint16_t handle) {
    dos::CallRegisters r = dos::dosFunction(0x3E00);
    r.ebx = handle;
    dos::raise<0x21>(r);
}

// Standard output is made the console for a while, and put back after; -1
// when it is the console already (or cannot be changed). Handle 1 is closed
// before each 46h onto it (see duplicate).
int outputToConsole() {
    if (isConsole(standardOutput, 0x02)) return -1;
    static const char console[] = "CON";
    dos::CallRegisters r = dos::dosFunction(0x3D01);
    r.edx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(console));
    dos::raise<0x21>(r);
    if (r.carry()) return -1;
    uint16_t opened = r.ax();
    int saved = duplicate(standardOutput);
    if (saved >= 0) {
        close(standardOutput);
        duplicateOnto(opened, standardOutput);
    }
    close(opened);
    return saved;
}

void outputBack(int saved) {
    if (saved < 0) return;
    close(standardOutput);
    duplicateOnto(static_cast<uint16_t>(saved), standardOutput);
    close(static_cast<uint16_t>(saved));
}

// A line typed on the console, as DOS's buffered input (function 0Ah) gives
// it: the room for the text and its CR, the length typed, the text and CR.
struct [[gnu::packed]] TypedLine {
    uint8_t room = 255;
    uint8_t length = 0;
    char text[256];
};
TypedLine typedLine;
uint16_t lineBytes = 0;  // the text with its line end, CR LF
uint16_t lineAt = 0;

// The person types a whole line, echoed and corrected with Backspace, before
// any of it reaches the program. Function 0Ah echoes to standard output; when
// that is redirected, the echo belongs on the screen all the same, not in the
// file. At the Enter key it moves the cursor back to the start of the line,
// not down: the line feed follows.
void typeLine() {
    int saved = outputToConsole();
    dos::CallRegisters r = dos::dosFunction(0x0A00);
    r.edx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&typedLine));
    dos::readingLine(true);
    dos::raise<0x21>(r);
    dos::readingLine(false);
    writeHandle(standardOutput, "\n", 1);
    outputBack(saved);
    // A DOS that acts on Ctrl-C in a typed line has called INT 23h (Break.h);
    // one that takes it into the line as a character (DOSBox 0.74) gives it
    // to us here.
    dos::endIfBroken();
    for (uint8_t i = 0; i < typedLine.length; ++i) {
        if (typedLine.text[i] == ctrlC) dos::endByBreak();
    }
    lineBytes = static_cast<uint16_t>(typedLine.length + 2);
    typedLine.text[typedLine.length] = '\r';
    typedLine.text[typedLine.length + 1] = '\n';
    lineAt = 0;
}

}

namespace platform {

// Each line feed goes out as CR LF; the text is sent in pieces through a small
// buffer, and each piece is written at once.
void writeText(Stream stream, const char* bytes, size_t count) {
    uint16_t handle = stream == Stream::Error ? standardError : standardOutput;
    char buffer[128];
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        if (used + 2 > sizeof buffer) {
            writeHandle(handle, buffer, static_cast<uint16_t>(used));
            used = 0;
        }
        if (bytes[i] == '\n') buffer[used++] = '\r';
        buffer[used++] = bytes[i];
    }
    if (used != 0) writeHandle(handle, buffer, static_cast<uint16_t>(used));
}

// A character device in cooked mode may act on control bytes (Ctrl-Z, Ctrl-C)
// in what it is given; PRN is put in raw mode once, so that every byte goes
// out as it stands.
void makePrinterRaw() {
    static bool done = false;
    if (done) return;
    done = true;
    dos::CallRegisters r = dos::dosFunction(0x4400);
    r.ebx = standardPrinter;
    dos::raise<0x21>(r);
    if (r.carry() || (r.edx & 0x80u) == 0) return;  // not a device
    uint16_t info = static_cast<uint16_t>(r.edx);
    r = dos::dosFunction(0x4401);
    r.ebx = standardPrinter;
    r.edx = (info & 0x00FFu) | 0x20u;
    dos::raise<0x21>(r);
}

long writePrinter(const char* bytes, size_t count) {
    makePrinterRaw();
    long total = 0;
    while (count != 0) {
        uint16_t piece = count > 0x8000u ? 0x8000u : static_cast<uint16_t>(count);
        long written = writeHandle(standardPrinter, bytes, piece);
        if (written < 0) return -1;
        total += written;
        if (written < piece) break;
        bytes += piece;
        count -= piece;
    }
    return total;
}

// DOS tells no more than that the write failed.
const char* printerFault() { return ""; }

// Redirected input is read a byte at a time, so that nothing beyond what the
// program takes is read from the file. Ctrl-Z ends a DOS text stream, as the
// end of the file or of the console's input does.
int readInput() {
    if (inputIsConsole()) {
        if (lineAt == lineBytes) typeLine();
        char byte = typedLine.text[lineAt++];
        return byte == 0x1A ? -1 : static_cast<unsigned char>(byte);
    }
    return readRedirected();
}

// The BIOS scrolls the whole 80 x 25 window blank (attribute 7) and puts the
// cursor of page 0 home.
void clearScreen() {
    dos::CallRegisters r;
    r.eax = 0x0600;
    r.ebx = 0x0700;
    r.ecx = 0x0000;
    r.edx = ((textRows - 1) << 8) | (textColumns - 1);
    dos::raise<0x10>(r);
    r = dos::CallRegisters();
    r.eax = 0x0200;
    dos::raise<0x10>(r);
}

// The keyboard itself, through the BIOS, whatever standard input is.
bool keyWaiting() {
    if (pendingScanCode >= 0) return true;
    dos::CallRegisters r;
    r.eax = 0x0100;
    dos::raise<0x16>(r);
    return !r.zero();
}

int readKey() {
    if (pendingScanCode >= 0) {
        int scan = pendingScanCode;
        pendingScanCode = -1;
        return scan;
    }
    dos::CallRegisters r;
    r.eax = 0x0000;
    dos::raise<0x16>(r);
    // The BIOS reads Ctrl-Break as key 0000h, Ctrl-C as character 03h: both
    // are a break, not a key, as they are at a DOS read.
    if (r.ax() == 0x0000 || r.al() == ctrlC) dos::endByBreak();
    if (r.al() == 0 || (r.al() == 0xE0 && r.ah() != 0)) {
        pendingScanCode = r.ah();
        return 0;
    }
    return r.al();
}

// From a file there are no keys typed ahead to discard, and function 0Ch
// cannot be asked: DOSBox 0.74 discards input while function 0Bh says that a
// character is waiting, which it says of a file even at its end, and never
// returns. The key is read from the file and echoed as DOS would; at the
// file's end the program goes on as with keys run out on the host.
int flushAndReadEchoed() {
    pendingScanCode = -1;
    if (!inputIsConsole()) {
        int c = readRedirectedKey();
        if (c >= 0) {
            char echo = static_cast<char>(c);
            writeHandle(standardOutput, &echo, 1);
        }
        return c;
    }
    // The keys typed ahead are discarded here first: a break among them is
    // a break, which DOS's own flush would throw away with them, the program
    // then waiting for a key all the same. The loop leaves no scan code
    // pending: keyWaiting counts one as a key.
    while (keyWaiting()) readKey();
    dos::CallRegisters r = dos::dosFunction(0x0C01);
    dos::readingLine(true);
    dos::raise<0x21>(r);
    dos::readingLine(false);
    dos::endIfBroken();
    // As in a typed line: a DOS that does not act on Ctrl-C hands it over.
    if (r.al() == ctrlC) dos::endByBreak();
    return r.al();
}

}
