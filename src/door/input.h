// The key reader: every input of the door, from the caller and from the
// sysop's keyboard, merged into one edited line, and the loop that keeps
// time, carrier and the sysop's hot keys served while the door waits.
#pragma once

#include <string>

#include "door/session/session.h"
#include "platform/screen_model.h"

// Reads one line into InputLine ("-1" when the time limit ran out, the
// escape character when the sysop ended a chat).
void GetInput(int maxLength, Int32 timeLimit, int echoFg, int echoBg, int autoFinish,
              const std::string& prompt, int promptFg, int promptBg, int promptRow,
              int promptColumn, int echo);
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
