// The caller's bytes through the telnet filter and the UTF-8 decoder, as
// the link reads them: once whole and once split into reads at points the
// fuzzer chooses.  The door must see the same bytes and the line the same
// answers however the stream was split; the only answers ever sent are
// WONT and DONT; and a control byte reaches the door only where the caller
// sent one, never out of a multibyte sequence.
//
// Input: one byte that seeds the read sizes, then the caller's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "serial/charset.h"
#include "serial/telnet.h"

namespace {

struct Out {
  std::string cleaned;  // after the telnet filter
  std::string door;     // after the decoder too
  std::string answers;
};

void Take(serial::TelnetFilter& filter, serial::Utf8Decoder& decoder, std::string_view read,
          Out& out) {
  std::string cleaned;
  filter.Filter(read, cleaned, out.answers);
  if (cleaned.size() > read.size()) __builtin_trap();
  out.cleaned += cleaned;
  std::string door;
  decoder.Feed(cleaned, door);
  if (door.size() > read.size()) __builtin_trap();  // the ring has room for it
  out.door += door;
}

int Controls(std::string_view s) {
  int n = 0;
  for (char c : s) n += static_cast<unsigned char>(c) < 32 || c == 127;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  unsigned state = data[0] | 1u;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  Out whole;
  {
    serial::TelnetFilter filter;
    serial::Utf8Decoder decoder;
    Take(filter, decoder, bytes, whole);
  }
  Out split;
  {
    serial::TelnetFilter filter;
    serial::Utf8Decoder decoder;
    for (std::size_t fed = 0; fed < bytes.size();) {
      state = state * 1103515245u + 12345u;
      std::size_t chunk = (state >> 16) % 6;  // empty reads too
      if (chunk > bytes.size() - fed) chunk = bytes.size() - fed;
      Take(filter, decoder, bytes.substr(fed, chunk), split);
      fed += chunk;
    }
  }
  if (whole.door != split.door || whole.cleaned != split.cleaned ||
      whole.answers != split.answers)
    __builtin_trap();

  // Refusals only: IAC WONT or IAC DONT and an option, three bytes each.
  const std::string& a = whole.answers;
  if (a.size() % 3 != 0) __builtin_trap();
  for (std::size_t i = 0; i < a.size(); i += 3) {
    const auto verb = static_cast<unsigned char>(a[i + 1]);
    if (static_cast<unsigned char>(a[i]) != serial::telnet::kIac) __builtin_trap();
    if (verb != serial::telnet::kWont && verb != serial::telnet::kDont) __builtin_trap();
  }
  if (a.size() > bytes.size()) __builtin_trap();

  if (Controls(whole.door) > Controls(whole.cleaned)) __builtin_trap();
  // No LF ever reaches the door: every line end is a single CR.
  if (whole.cleaned.find('\n') != std::string::npos) __builtin_trap();
  return 0;
}
