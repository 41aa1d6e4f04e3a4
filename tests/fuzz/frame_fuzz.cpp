// The door's output through the filter that sends only what changes the
// caller's screen: any bytes, fed in pieces the fuzzer chooses, must leave
// a reference terminal showing what the unfiltered bytes show, at every
// piece's end (cells and cursor) and after the held colour is let go
// (the colour too), and the filter never sends more than it was given.
//
// Input: one byte that seeds the piece sizes, then the door's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "serial/frame.h"
#include "support/ansi_terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  unsigned state = data[0] | 1u;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  testterm::Terminal raw, filtered;
  serial::AnsiFilter filter;
  std::size_t sent = 0;
  for (std::size_t fed = 0; fed < bytes.size();) {
    state = state * 1103515245u + 12345u;
    std::size_t chunk = (state >> 16) % 24;
    if (chunk > bytes.size() - fed) chunk = bytes.size() - fed;
    const std::string_view piece = bytes.substr(fed, chunk);
    fed += chunk;
    std::string out;
    filter.Feed(piece, out);
    raw.Write(piece);
    filtered.Write(out);
    sent += out.size();
    if (!raw.SamePicture(filtered)) __builtin_trap();
  }
  std::string out;
  filter.Release(out);
  filtered.Write(out);
  sent += out.size();
  if (!raw.SameState(filtered)) __builtin_trap();
  if (sent > bytes.size()) __builtin_trap();
  return 0;
}
