// The caller's character set.  The door speaks code page 437; a caller
// whose terminal wants UTF-8 (switch /UTF8, or QUILLO_CHARSET=utf-8) gets
// every printable CP437 character as its Unicode character in UTF-8, and
// their UTF-8 keys come back as CP437.
//
// Control bytes (0-31, 127) and the ANSI sequences are ASCII and pass
// unchanged both ways.  Going out, 255 (telnet's IAC) is a blank, as on a
// CP437 line.  Coming in, a character that code page 437 has in its upper
// half becomes that byte; any other character, and every malformed
// sequence (overlong, a surrogate, truncated, a stray continuation byte,
// 0xC0, 0xC1, 0xF5-0xFF), gives nothing: a key the door cannot take is no
// key at all, and no multibyte sequence can ever become a control byte or
// an ESC.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace serial {

enum class Charset { kCp437, kUtf8 };

// The character set a QUILLO_CHARSET value names: "utf-8" or "utf8" in any
// case is UTF-8; anything else (cp437, empty, unset, unknown) is CP437.
Charset CharsetNamed(const char* value);

// The door's CP437 bytes as the caller's line takes them.
std::string EncodeForCaller(std::string_view cp437, Charset charset);
// False when EncodeForCaller would give the bytes back unchanged.
bool NeedsEncoding(std::string_view cp437, Charset charset);

// The caller's UTF-8 as CP437, one byte at a time; keeps a partial sequence
// between reads.
class Utf8Decoder {
 public:
  // Appends the CP437 byte for c, if c completes a character.
  void Feed(unsigned char c, std::string& out);
  void Feed(std::string_view in, std::string& out) {
    for (char c : in) Feed(static_cast<unsigned char>(c), out);
  }
  // Drops a partial sequence (the input was purged).
  void Reset() { need_ = 0; }

 private:
  void Finish(std::string& out);

  char32_t ch_ = 0;
  int need_ = 0;        // continuation bytes still to come
  int length_ = 0;      // bytes of the whole sequence
};

}  // namespace serial
