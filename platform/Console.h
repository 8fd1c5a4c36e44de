#ifndef XMSKIT_PLATFORM_CONSOLE_H
#define XMSKIT_PLATFORM_CONSOLE_H

#include <stddef.h>
#include <stdint.h>

#include "FarPointer.h"

// The console of the machine: the standard streams as raw bytes, the keyboard
// and the text screen. Text formatting lives in ConsoleStream.h.
namespace platform {

enum class Stream { Output, Error };

// Write to standard output or standard error as a text stream (the DOS build
// writes each line feed as carriage return and line feed). Written at once.
void writeText(Stream stream, const char* bytes, size_t count);

// The standard printer stream (DOS handle 4, PRN), untranslated. Returns the
// number of bytes written, or -1 when the stream cannot be written.
long writePrinter(const char* bytes, size_t count);

// After writePrinter failed: the file or device of the printer stream and why
// it failed, as one line without its line feed; "" when the machine has
// nothing more to say than that it failed.
const char* printerFault();

// One byte of standard input, or -1 at its end.
int readInput();

// Clear the text screen and put the cursor at its top-left corner.
void clearScreen();

// Whether a key is waiting to be read.
bool keyWaiting();

// Wait for one key and read it without echo. A key that sends two codes
// (function keys, arrows) is read as two keys. -1 when no key can come any
// more (the end of the host's input; never on DOS).
int readKey();

// DOS function 0Ch with 01h: discard the keys typed ahead, wait for one
// character and echo it to standard output. Returns the character, or -1 as
// readKey does.
int flushAndReadEchoed();

// The colour text screen: 80 x 25 cells of a character and an attribute byte.
constexpr FarPointer textScreen = FarPointer(0xB800, 0x0000);
constexpr unsigned textColumns = 80;
constexpr unsigned textRows = 25;
constexpr unsigned textScreenBytes = textColumns * textRows * 2;

}

#endif
