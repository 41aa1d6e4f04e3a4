// The print primitive's colour markup on any text: Display with markup on,
// to the local screen and to a remote caller, and the strip routine.
//
// Input: two bytes of options, then the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/session/session.h"
#include "platform/runerror.h"
#include "platform/screen_model.h"
#include "screen/display.h"
#include "support/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned a = data[0], b = data[1];
  std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);

  fake::Platform fp;
  if (a & 1) {
    fake::StartLocalSession(fp);
  } else {
    fake::StartRemoteSession(fp);
  }
  Door.AnsiMode = (a & 2) ? 0 : -1;
  Door.ColorMode = (a & 4) ? 0 : -1;
  Door.NoMarkupOnce = (a & 8) ? 1 : 0;
  const int fg = static_cast<int>(b % 32), bg = static_cast<int>(b / 32);
  const int row = static_cast<int>(a >> 4) * 2 - 2;  // -2..28: outside the screen too
  const int column = static_cast<int>(b % 90) - 3;
  try {
    Display(text, {.fg = fg,
                   .bg = bg,
                   .row = row,
                   .column = column,
                   .blink = (a & 16) != 0,
                   .bell = (a & 32) != 0,
                   .newLine = (b & 1) != 0,
                   .centre = ((b >> 1) & 1) != 0,
                   .letterCase = static_cast<int>(b % 3) - 1,
                   .markup = true});
  } catch (const plat::ProgramEnd&) {
    // A hang-up reported by the link ends the visit: a regular way out.
  }
  if (Door.CursorRow < 1 || Door.CursorRow > 23 || Door.CursorCol < 1 || Door.CursorCol > 80)
    __builtin_trap();

  // What the caller received must stay readable by a terminal.
  plat::ScreenModel caller;
  caller.Write(fp.link.sent);

  std::string stripped = text;
  StripMarkup(stripped);
  if (stripped.size() > text.size()) __builtin_trap();
  return 0;
}
