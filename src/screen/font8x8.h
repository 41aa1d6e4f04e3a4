// An 8 x 8 dot font for the codes 0-127, drawn for this program: eight
// bytes per character, one per dot row from the top, the leftmost dot in the
// most significant bit.  The banner letters of the error screens are made
// from it.  Codes 0-31 are blank.
#pragma once

#include <array>
#include <cstdint>

using Glyph8 = std::array<std::uint8_t, 8>;

// The glyph of a code; codes 128-255 are blank.
const Glyph8& Glyph8x8(unsigned char code);
