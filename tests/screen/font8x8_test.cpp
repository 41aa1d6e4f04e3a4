#include "screen/font8x8.h"

#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <string>

namespace {

int Dots(const Glyph8& g) {
  int n = 0;
  for (std::uint8_t row : g) n += std::popcount(row);
  return n;
}

TEST(Font8x8, BlanksAreEmpty) {
  for (int code : {0, 32, 31, 128, 255}) EXPECT_EQ(Dots(Glyph8x8(static_cast<unsigned char>(code))), 0) << code;
}

// The banner letters must be legible, so every printable character has dots
// and no two share a bitmap.
TEST(Font8x8, PrintableGlyphsAreDrawnAndDistinct) {
  std::set<Glyph8> seen;
  for (int code = 33; code <= 126; ++code) {
    const Glyph8& g = Glyph8x8(static_cast<unsigned char>(code));
    EXPECT_GE(Dots(g), 4) << static_cast<char>(code);
    EXPECT_TRUE(seen.insert(g).second) << static_cast<char>(code) << " repeats another glyph";
  }
}

// "ERROR!" is drawn 8 columns per letter: letters must not touch (column 8
// stays free) and must sit in the top seven rows.
TEST(Font8x8, BannerLettersLeaveGaps) {
  for (char c : std::string("ERROR!")) {
    const Glyph8& g = Glyph8x8(static_cast<unsigned char>(c));
    for (int r = 0; r < 8; ++r) EXPECT_EQ(g[r] & 0x01, 0) << c << " row " << r;
    EXPECT_EQ(g[7], 0) << c;
  }
}

TEST(Font8x8, BitOrderLeftmostDotIsHighBit) {
  // "_" is a full bottom row; "|" sits in the middle; "/" leans right.
  EXPECT_EQ(Glyph8x8('_')[7], 0xFF);
  EXPECT_EQ(Glyph8x8('|')[0], 0x18);
  EXPECT_LT(Glyph8x8('/')[0], Glyph8x8('/')[6]);
}

}  // namespace
