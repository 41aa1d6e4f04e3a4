// The sysop's key decoder on any bytes, split into reads at any points and
// arriving at any times.
//
// Input: one byte that chooses the read sizes and pauses, then the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/key_decoder.h"

namespace {

void CheckKey(const std::string& key) {
  // One character, or code 0 and a scan code.
  if (key.size() > 2 || (key.size() == 2 && key[0] != '\0')) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  unsigned state = data[0] | 1u;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  plat::KeyDecoder decoder;
  long long now = 0;
  std::size_t fed = 0;
  while (fed < bytes.size()) {
    state = state * 1103515245u + 12345u;
    std::size_t chunk = 1 + (state >> 16) % 8;
    if (chunk > bytes.size() - fed) chunk = bytes.size() - fed;
    decoder.Feed(bytes.substr(fed, chunk), now);
    fed += chunk;
    for (std::string key = decoder.Next(now); !key.empty(); key = decoder.Next(now)) CheckKey(key);
    now += (state >> 8) % 80;  // around the escape time
  }
  // Given time, everything resolves: nothing stays pending for good.
  now += 60'000;
  for (std::string key = decoder.Next(now); !key.empty(); key = decoder.Next(now)) CheckKey(key);
  if (decoder.PendingDeadline() != -1) __builtin_trap();
  return 0;
}
