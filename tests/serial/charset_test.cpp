#include "serial/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

using namespace std::string_literals;
using serial::Charset;

std::string Decode(const std::string& utf8) {
  serial::Utf8Decoder decoder;
  std::string out;
  decoder.Feed(utf8, out);
  return out;
}

bool IsControl(unsigned char c) { return c < 32 || c == 127; }

TEST(Charset, NamedByTheEnvironment) {
  struct {
    const char* value;
    Charset charset;
  } cases[] = {
      {nullptr, Charset::kCp437}, {"", Charset::kCp437},       {"cp437", Charset::kCp437},
      {"CP437", Charset::kCp437}, {"utf-8", Charset::kUtf8},   {"UTF-8", Charset::kUtf8},
      {"Utf8", Charset::kUtf8},   {"utf-8 ", Charset::kCp437}, {"utf-16", Charset::kCp437},
      {"latin1", Charset::kCp437}, {"utf-8utf-8", Charset::kCp437},
  };
  for (const auto& c : cases)
    EXPECT_EQ(serial::CharsetNamed(c.value), c.charset) << (c.value ? c.value : "(unset)");
}

TEST(Charset, Cp437LineOnlyLoses255) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::string sent = serial::EncodeForCaller(all, Charset::kCp437);
  EXPECT_EQ(sent.substr(0, 255), all.substr(0, 255));
  EXPECT_EQ(sent.substr(255), " ");
}

// A frame that needs no encoding is sent as it is: the shortcut must agree
// with the encoding on every code, alone and inside a longer frame.
TEST(Charset, NeedsEncodingExactlyWhenTheBytesChange) {
  for (Charset charset : {Charset::kCp437, Charset::kUtf8}) {
    for (int code = 0; code < 256; ++code) {
      const std::string frame = "\x1b[1;31mA" + std::string(1, static_cast<char>(code)) + "z";
      EXPECT_EQ(serial::NeedsEncoding(frame, charset), serial::EncodeForCaller(frame, charset) != frame)
          << code << (charset == Charset::kUtf8 ? " utf-8" : " cp437");
    }
  }
}

TEST(Charset, Utf8OutputOfSomeScreenBytes) {
  struct {
    std::string cp437;
    std::string utf8;
  } cases[] = {
      {"\x1b[1;31mA\r\n\a\f", "\x1b[1;31mA\r\n\a\f"},
      {"\xdb\xdc\xdf", "\u2588\u2584\u2580"},  // the board's blocks
      {"\xc9\xcd\xbb", "\u2554\u2550\u2557"},
      {"\x82t\xe9", "\u00e9t\u0398"},
      {"\xff", " "},
      {"\x01\x7f", "\x01\x7f"},  // controls are not the PC's glyphs here
  };
  for (const auto& c : cases) EXPECT_EQ(serial::EncodeForCaller(c.cp437, Charset::kUtf8), c.utf8);
}

// Every code goes out and comes back as itself; 255 is sent as a blank and
// comes back as one.
TEST(Charset, EveryCodeRoundTrips) {
  for (int code = 0; code < 256; ++code) {
    const std::string byte(1, static_cast<char>(code));
    const std::string sent = serial::EncodeForCaller(byte, Charset::kUtf8);
    EXPECT_EQ(Decode(sent), code == 255 ? " " : byte) << code;
    if (code >= 128 && code < 255) {
      EXPECT_EQ(sent, plat::Cp437ToUtf8(byte)) << "the console's table, not another";
    }
  }
}

TEST(Charset, MalformedInputGivesNothing) {
  struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"overlong ESC", "a\xc0\x9b" "b", "ab"},
      {"overlong CR in three bytes", "a\xe0\x80\x8d" "b", "ab"},
      {"overlong NUL", "a\xc0\x80" "b", "ab"},
      {"overlong slash in four bytes", "a\xf0\x80\x80\xaf" "b", "ab"},
      {"C1 control CSI", "a\xc2\x9b" "b", "ab"},
      {"C1 control NEL", "a\xc2\x85" "b", "ab"},
      {"surrogate", "a\xed\xa0\x80" "b", "ab"},
      {"beyond U+10FFFF", "a\xf4\x90\x80\x80" "b", "ab"},
      {"lead bytes F5-FF", "a\xf5\xf8\xfc\xfe\xff" "b", "ab"},
      {"stray continuation bytes", "a\x80\xbf" "b", "ab"},
      {"truncated then ASCII", "a\xe2\x96" "b", "ab"},
      {"truncated then ESC", "\xe2\x1b[A", "\x1b[A"},
      {"truncated then CR", "\xc3\r", "\r"},
      {"truncated then a whole character", "\xe2\x96\xc3\xa9", "\x82"},
      {"a character CP437 lacks", "a\xe2\x82\xac" "b", "ab"},  // the euro sign
      {"an emoji", "a\xf0\x9f\x98\x80" "b", "ab"},
      {"a PC glyph of a control code is no control", "\xe2\x98\xba\xe2\x8c\x82", ""},
      {"accents", "\xc3\xa9\xc3\x87", "\x82\x80"},
      {"non-breaking space", "\xc2\xa0", "\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.name;
}

// Whatever bytes come in, a control byte or ESC comes out only where the
// caller sent that very byte: never out of a multibyte sequence.
TEST(Charset, NoControlByteFromAnyTwoOrThreeBytes) {
  for (int a = 0x80; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (int c : {0x80, 0x9b, 0xbf, int{'x'}}) {
        std::string in{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        std::string out = Decode(in);
        int controlsIn = 0, controlsOut = 0;
        for (char ch : in) controlsIn += IsControl(static_cast<unsigned char>(ch));
        for (char ch : out) controlsOut += IsControl(static_cast<unsigned char>(ch));
        ASSERT_LE(controlsOut, controlsIn) << a << " " << b << " " << c;
        ASSERT_LE(out.size(), in.size());
      }
    }
  }
}

// A character split over reads is put together; the decoder's state is
// kept between them.
TEST(Charset, SplitSequencesAreJoined) {
  const std::string in = "\xe2\x96\x88x\xc3\xa9\xf0\x9f\x98\x80\xe2\x95\x94";
  const std::string want = "\xdbx\x82\xc9";
  for (std::size_t i = 0; i <= in.size(); ++i) {
    for (std::size_t j = i; j <= in.size(); ++j) {
      serial::Utf8Decoder decoder;
      std::string out;
      decoder.Feed(in.substr(0, i), out);
      decoder.Feed(in.substr(i, j - i), out);
      decoder.Feed(in.substr(j), out);
      ASSERT_EQ(out, want) << i << " " << j;
    }
  }
  // Reset drops a partial character.
  serial::Utf8Decoder decoder;
  std::string out;
  decoder.Feed("\xe2\x96", out);
  decoder.Reset();
  decoder.Feed("\x88z", out);
  EXPECT_EQ(out, "z");
}

}  // namespace
