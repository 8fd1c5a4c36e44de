#ifndef XMSKIT_HOST_TEXTSCREEN_H
#define XMSKIT_HOST_TEXTSCREEN_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "Teletype.h"
#include "TextScreenView.h"

namespace host {

// The console's text screen, as the PC keeps it: text that a program writes
// to a standard stream that is the terminal enters the screen memory through
// the teletype, and so does the line input that the terminal echoes; clearing
// blanks it and homes the cursor. The terminal shows the program's text as
// plain scrolling text, as written, until the program writes the screen
// memory itself (the memory then differs from what the teletype left there).
// From then on the terminal shows the screen: its 80 x 25 cells and its
// cursor, so that later text lands where it lands on the PC.
class TextScreen {
public:
    // cells: the screen memory; whatever in it is not blank in attribute 07h
    // counts as written by the program itself. terminalFd and snapshotPath
    // as for TextScreenView.
    TextScreen(uint8_t* cells, int terminalFd, std::string snapshotPath);

    TextScreen(const TextScreen&) = delete;
    TextScreen& operator=(const TextScreen&) = delete;

    // Text for fd, a standard stream that is the terminal.
    void write(int fd, const char* bytes, size_t count);
    // A key's character echoed to fd, a standard stream that is the
    // terminal: as write, but the terminal shows a character of the upper
    // half of the code page as its glyph, as the screen does (the program's
    // own texts go to it as written, in the terminal's UTF-8).
    void echoKey(int fd, uint8_t character);
    // Line input that the terminal has echoed.
    void enterEchoed(const char* bytes, size_t count);
    // Line input that nobody has echoed yet (typed ahead while the keys were
    // read without echo): shown on the terminal and entered, as DOS echoes a
    // typed-ahead line when its read takes it.
    void echo(const char* bytes, size_t count);
    void clear();
    // Shows the screen (and takes its snapshot) before a key wait.
    void beforeKeyWait();
    // Brings the terminal up to date with the screen memory.
    void follow();
    // The terminal's contents are lost (the program was stopped and the
    // shell wrote on it) or its size changed: draws the whole screen again
    // when the terminal shows it or the program had cleared it (the
    // terminal then held the screen from its top-left corner), and shows the
    // screen from then on.
    void redraw();

    const Teletype& teletype() const { return teletype_; }
    const TextScreenView& view() const { return view_; }

private:
    uint8_t* cells_;
    Teletype teletype_;
    TextScreenView view_;
    uint8_t written_[screenBytes];  // the memory as console text left it
    bool cleared_ = false;
};

}

#endif
