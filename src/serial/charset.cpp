#include "serial/charset.h"

#include <cctype>

#include "platform/cp437.h"
#include "serial/telnet.h"

namespace serial {

Charset CharsetNamed(const char* value) {
  if (value == nullptr) return Charset::kCp437;
  std::string name;
  for (const char* p = value; *p != '\0' && name.size() < 8; ++p)
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return name == "utf-8" || name == "utf8" ? Charset::kUtf8 : Charset::kCp437;
}

std::string EncodeForCaller(std::string_view cp437, Charset charset) {
  if (charset == Charset::kCp437) return WithoutIac(cp437);
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 2);
  for (char ch : cp437) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 128) out += ch;  // controls, ASCII and the ANSI sequences
    else if (c == telnet::kIac) out += ' ';
    else plat::AppendUtf8(out, plat::Cp437ToUnicode(c));
  }
  return out;
}

bool NeedsEncoding(std::string_view cp437, Charset charset) {
  for (char ch : cp437) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == telnet::kIac || (c >= 128 && charset == Charset::kUtf8)) return true;
  }
  return false;
}

void Utf8Decoder::Finish(std::string& out) {
  // Overlong forms and surrogates are malformed; a character beyond the
  // lead byte's reach cannot occur (the lead byte limits it).
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (ch_ < kLeast[length_] || (ch_ >= 0xD800 && ch_ <= 0xDFFF) || ch_ > 0x10FFFF) return;
  const int code = plat::UnicodeToCp437High(ch_);
  if (code >= 0) out += static_cast<char>(code);
}

void Utf8Decoder::Feed(unsigned char c, std::string& out) {
  if (need_ > 0) {
    if ((c & 0xC0) == 0x80) {
      ch_ = (ch_ << 6) | (c & 0x3F);
      if (--need_ == 0) Finish(out);
      return;
    }
    need_ = 0;  // truncated: dropped, and c starts afresh
  }
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c >= 0xC2 && c <= 0xDF) {
    ch_ = c & 0x1F;
    need_ = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    ch_ = c & 0x0F;
    need_ = 2;
  } else if (c >= 0xF0 && c <= 0xF4) {
    ch_ = c & 0x07;
    need_ = 3;
  }
  // else a stray continuation byte, 0xC0, 0xC1 or 0xF5-0xFF: dropped.
  length_ = need_ + 1;
}

}  // namespace serial
