// Any bytes from the caller's line, arriving in pieces at any times, through
// the door's reads over the fake platform: the terminal probe, then one read
// after another until the caller goes quiet or hangs up.  Besides not
// crashing and not hanging, every finished read holds only characters 32 to
// 127 and no more than its limit, and the caller's cursor stays on the
// caller's 80 x 23 screen.
//
// Input: byte 0 chooses the reads (bits 0-2 the length limit, bit 3
// autoFinish, bit 4 echo, bit 5 the /FD link, bit 6 a hang-up after the
// last byte, bit 7 the probe first); byte 1 seeds the piece sizes and the
// pauses between them; the rest is what the caller sends.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "door/input.h"
#include "door/prompts.h"
#include "door/session/session.h"
#include "door/timecheck.h"
#include "platform/runerror.h"
#include "serial/serial.h"
#include "support/fake_platform.h"

namespace {

// The door writes nothing here (no drop file is written back), but an
// error would go to TRELLIS.ERR: keep that out of the build tree.
void EnterWorkDir() {
  static bool entered = false;
  if (entered) return;
  char dir[] = "/tmp/caller_fuzz.XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) abort();
  entered = true;
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr int kLimits[] = {0, 1, 2, 3, 5, 80, 200, 255};
constexpr int kUnlimited = 255;  // what a read without a limit takes at most
constexpr int kMaxReads = 5000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  EnterWorkDir();
  const unsigned options = data[0];
  unsigned state = data[1] | 1u;
  const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const int maxLength = kLimits[options & 7];
  const int autoFinish = (options & 8) != 0 ? 1 : 0;
  const int echo = (options & 16) != 0 ? 1 : 0;

  fake::Platform fp;
  fp.clock.Set(2026, 12, 13, 23, 58, 30);  // the reads run past midnight
  fake::StartRemoteSession(fp);
  Door.DropFileKind = 9;  // nothing to write back
  Door.UseFossil = (options & 32) != 0 ? 1 : 0;
  ArmCarrierEvent(CarrierLost);  // as start-up leaves it

  long long at = fp.clock.NowMillis();
  for (std::size_t sent = 0; sent < bytes.size();) {
    state = state * 1103515245u + 12345u;
    std::size_t piece = 1 + (state >> 16) % 16;
    if (piece > bytes.size() - sent) piece = bytes.size() - sent;
    fp.link.CallerTypes(bytes.substr(sent, piece), at);
    sent += piece;
    // Mostly at once, sometimes across a status mark or a refresh window.
    at += (state >> 8) % 4 == 0 ? static_cast<long long>((state >> 4) % 70'000) : 0;
  }
  if ((options & 64) != 0) fp.link.HangUpAt(at + 1);

  try {
    if ((options & 128) != 0) DetectTerminal();
    for (int reads = 0; reads < kMaxReads; ++reads) {
      GetInput(maxLength, {.promptFg = 15, .autoFinish = autoFinish == 1, .echo = echo == 1});
      const std::string& line = Door.InputLine;
      Check(line.size() <= static_cast<std::size_t>(maxLength > 0 ? maxLength : kUnlimited));
      for (char c : line) {
        const auto code = static_cast<unsigned char>(c);
        Check(code >= 32 && code <= 127);
        Check(!(Door.UseFossil == 1 && c == '*'));
      }
      Check(Door.CursorRow >= 1 && Door.CursorRow <= 23);
      Check(Door.CursorCol >= 1 && Door.CursorCol <= 80);
    }
    // Every byte is taken by some read long before this many.
    __builtin_trap();
  } catch (const plat::ProgramEnd&) {
    // The caller went quiet (keyboard timeout) or hung up: the regular end.
  }
  return 0;
}
