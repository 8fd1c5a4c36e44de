/*
 * Keeps the terminal in step with the screen memory in two modes. While the terminal scrolls plain
 * text, each text call also runs its bytes through the teletype and copies the resulting cells to
 * written_. A later difference between the cells and that copy means the program stored to the
 * memory directly, and follow() then has the view show the screen. Once it does, updates come from
 * the cells and written_ is no longer consulted.
 */
#include "TextScreen.h"

#include <string.h>
#include <unistd.h>

#include <utility>

#include "Files.h"

namespace host {

TextScreen::TextScreen(uint8_t* cells, int terminalFd, std::string snapshotPath)
    : cells_(cells), teletype_(cells), view_(terminalFd, std::move(snapshotPath)) {
    blankCells(written_, screenColumns * screenRows);
}

void TextScreen::write(int fd, const char* bytes, size_t count) {
    // Must come before the teletype touches the cells: the copy at the end would otherwise absorb
    // a direct store unnoticed.
    follow();
    if (view_.showsScreen()) {
        for (size_t i = 0; i < count; ++i) {
            if (teletype_.put(static_cast<uint8_t>(bytes[i]))) view_.ring();
        }
        view_.update(cells_, teletype_.row(), teletype_.column());
        return;
    }
    writeAll(fd, bytes, count);
    for (size_t i = 0; i < count; ++i) teletype_.put(static_cast<uint8_t>(bytes[i]));
    memcpy(written_, cells_, screenBytes);
}

void TextScreen::echoKey(int fd, uint8_t character) {
    const char byte = static_cast<char>(character);
    follow();
    // Below 80h the byte is the same in UTF-8. Above it, 82h alone would be invalid there, so
    // plain mode sends the glyph é while the teletype still gets 82h.
    if (character < 0x80 || view_.showsScreen()) return write(fd, &byte, 1);
    std::string glyph = screenGlyph(character);
    writeAll(fd, glyph.data(), glyph.size());
    teletype_.put(character);
    memcpy(written_, cells_, screenBytes);
}

void TextScreen::enterEchoed(const char* bytes, size_t count) {
    follow();
    for (size_t i = 0; i < count; ++i) teletype_.put(static_cast<uint8_t>(bytes[i]));
    // The terminal has shown the line already; when it shows the screen, a
    // line end there may have scrolled it differently: the update mends that.
    if (view_.showsScreen()) {
        view_.update(cells_, teletype_.row(), teletype_.column());
    } else {
        memcpy(written_, cells_, screenBytes);
    }
}

void TextScreen::echo(const char* bytes, size_t count) {
    follow();
    if (!view_.showsScreen() && view_.terminal() >= 0) writeAll(view_.terminal(), bytes, count);
    enterEchoed(bytes, count);
}

void TextScreen::clear() {
    // Never reset, so a redraw after any clear shows the screen even if the terminal was in plain
    // mode.
    cleared_ = true;
    teletype_.clear();
    view_.clear();
    memcpy(written_, cells_, screenBytes);
}

void TextScreen::beforeKeyWait() {
    follow();
    view_.snapshot(cells_);
}

void TextScreen::follow() {
    if (view_.showsScreen()) {
        view_.update(cells_, teletype_.row(), teletype_.column());
    } else if (memcmp(cells_, written_, screenBytes) != 0) {
        // The program wrote the screen memory itself.
        view_.show(cells_, teletype_.row(), teletype_.column());
    }
}

void TextScreen::redraw() {
    if (view_.showsScreen() || cleared_) view_.show(cells_, teletype_.row(), teletype_.column());
}

}
