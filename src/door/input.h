// The key reader: every input of the door, from the caller and from the
// sysop's keyboard, merged into one edited line, and the loop that keeps
// time, carrier and the sysop's hot keys served while the door waits.
#pragma once

#include <string>

#include "door/session/session.h"
#include "platform/screen_model.h"

// How GetInput reads.  The defaults are the common case: no prompt text
// in light cyan at the print position, a read that ends by itself at its
// length, no time limit, and the keys echoed in light green on black.
struct InputOptions {
  std::string prompt{};    // shown first, with colour markup
  int promptFg = 11;       // the prompt's colours go to the caller
  int promptBg = 0;        // even when it has no text
  int promptRow = 0;       // 0: the current row
  int promptColumn = 0;    // 0: the current column
  bool autoFinish = true;  // ends at maxLength characters; else more are refused with the bell
  Int32 timeLimit = 0;     // seconds for the whole read, 0 none, a negative value as positive
  bool echo = true;        // accepted characters are shown
  int echoFg = 10;         // the colours they are shown in
  int echoBg = 0;
};

// Reads one line of at most maxLength characters (0 or less: no limit)
// into InputLine ("-1" when the time limit ran out, the escape character
// when the sysop ended a chat).
void GetInput(int maxLength, const InputOptions& options = {});
// Sets LastKeyCode: the character code, or scan code x 256 for an extended key.
void KeyCode(const std::string& key);
// The door's side of a write that waits for a caller who takes nothing
// (installed as the link's write-wait hook): sleeps at most `millis` until
// `fd` takes output or a sysop key comes, then supervises the visit as the
// key wait does (time, inactivity, carrier, hang-up).  F8, the time and
// level keys and Alt-X/Alt-N act at once; other sysop keys are held for
// the next key wait.  May end the visit.
void ServeStalledWrite(int fd, long millis);
// Repaints rows 1-23 of a saved screen on both sides.
void RestoreScreen(const plat::ScreenModel::Image& image);
