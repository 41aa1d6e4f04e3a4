#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

TEST(Cp437, Utf8Encoding) {
  struct {
    char32_t ch;
    const char* utf8;
  } const cases[] = {
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x2592, "\xE2\x96\x92"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},    // surrogates are not characters
      {0x110000, "\xEF\xBF\xBD"},  // beyond Unicode
  };
  for (const auto& c : cases) {
    std::string out;
    plat::AppendUtf8(out, c.ch);
    EXPECT_EQ(out, c.utf8) << std::hex << static_cast<unsigned>(c.ch);
  }
}

TEST(Cp437, ControlCodesShowAsPcGlyphs) {
  std::string low;
  for (int c = 0; c < 32; ++c) low += static_cast<char>(c);
  EXPECT_EQ(plat::Cp437ToUtf8(low),
            " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼");
  EXPECT_EQ(plat::Cp437ToUtf8("\x7F"), "⌂");
  EXPECT_EQ(plat::Cp437ToUtf8("Az~ "), "Az~ ");
}

TEST(Cp437, TableHasNoDuplicates) {
  std::set<char32_t> seen;
  for (int c = 0; c < 256; ++c) seen.insert(plat::Cp437ToUnicode(static_cast<unsigned char>(c)));
  EXPECT_EQ(seen.size(), 255u);  // 0 and 32 are both a blank
}

// Keys the sysop types come back to the code they show as; nothing maps
// into the lower half, whose codes are control keys.
TEST(Cp437, UpperHalfMapsBack) {
  for (int c = 128; c < 256; ++c)
    EXPECT_EQ(plat::UnicodeToCp437High(plat::Cp437ToUnicode(static_cast<unsigned char>(c))), c);
  for (int c = 0; c < 128; ++c)
    EXPECT_EQ(plat::UnicodeToCp437High(plat::Cp437ToUnicode(static_cast<unsigned char>(c))), -1) << c;
  EXPECT_EQ(plat::UnicodeToCp437High(U'\u20AC'), -1);  // the euro sign is not in the code page
}

// The upper half checked against an independent table: Python's codec.
TEST(Cp437, UpperHalfMatchesPythonCodec) {
  FILE* p = popen(QUILLO_PYTHON3 " -c \"import sys; "
                  "sys.stdout.buffer.write(bytes(range(128, 256)).decode('cp437').encode('utf-8'))\"",
                  "r");
  ASSERT_NE(p, nullptr);
  std::string expected;
  char buf[512];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) expected.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << QUILLO_PYTHON3 " failed";
  ASSERT_FALSE(expected.empty());
  std::string high;
  for (int c = 128; c < 256; ++c) high += static_cast<char>(c);
  EXPECT_EQ(plat::Cp437ToUtf8(high), expected);
}

}  // namespace
