#ifndef XMSKIT_HOST_CODEPAGE437_H
#define XMSKIT_HOST_CODEPAGE437_H

#include <stdint.h>

#include <string>

// The PC's characters, code page 437, and the terminal's, UTF-8: the screen
// shows each byte as its glyph, and a character typed on the terminal reaches
// the program as the byte that the PC's keyboard would give for it.
namespace host {

// The glyph of byte as a Unicode code point.
uint16_t codePage437Glyph(uint8_t byte);

// The byte for a character typed on the terminal: its byte in code page 437,
// or '?' for a character that the code page has not.
uint8_t codePage437Byte(uint32_t codePoint);

// How many bytes follow lead in a UTF-8 character: 1 to 3, or 0 when lead
// starts no character of several bytes.
int utf8Continuations(uint8_t lead);

// Whether byte goes on with a UTF-8 character (10xxxxxxb).
bool utf8Continuation(int byte);

// A glyph's UTF-8 bytes, appended to out.
void appendUtf8(std::string& out, uint16_t codePoint);

// Typed text with each UTF-8 character of several bytes made its byte in
// code page 437 (codePage437Byte); a byte that starts no whole character
// stays as it is.
std::string typedAsCodePage437(const std::string& text);

}

#endif
