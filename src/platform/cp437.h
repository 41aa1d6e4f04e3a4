// Code page 437, the PC's character set, as Unicode, and UTF-8 encoding:
// what the sysop's terminal needs to show the local screen's cells.
#pragma once

#include <string>

namespace plat {

// The Unicode character the PC shows for a CP437 code.  Code 0 is a blank;
// the control codes 1-31 and 127 are the PC's glyphs (smileys, card suits,
// arrows, the house), not control functions.
char32_t Cp437ToUnicode(unsigned char code);

// The code 128-255 whose glyph is this Unicode character, or -1 when the
// upper half of code page 437 has none.  The lower half is left out on
// purpose: its glyphs share their codes with control keys.
int UnicodeToCp437High(char32_t ch);

// Appends the UTF-8 form of a Unicode character (U+0000..U+10FFFF; anything
// else, surrogates included, becomes U+FFFD).
void AppendUtf8(std::string& out, char32_t ch);

// A string of CP437 bytes as UTF-8.
std::string Cp437ToUtf8(const std::string& cp437);

}  // namespace plat
