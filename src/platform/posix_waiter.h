// Waiting for the caller's link or the sysop's keyboard with poll(): the
// door sleeps in the kernel between key presses instead of spinning.
#pragma once

#include "platform/platform.h"
#include "platform/tty_keyboard.h"

namespace plat {

class PosixWaiter : public Waiter {
 public:
  // keyboard may be null: no local keyboard (headless).
  explicit PosixWaiter(TtyKeyboard* keyboard) : keyboard_(keyboard) {}

  // Returns when a key or a byte from the caller waits, the link hangs up,
  // a pending escape sequence resolves, or the timeout passes.
  void Wait(long timeoutMillis) override;
  void WaitKeyboard(long timeoutMillis) override;
  void WaitLink(long timeoutMillis) override;

 private:
  void WaitFor(long timeoutMillis, bool includeKeyboard, bool includeLink);

  TtyKeyboard* keyboard_;
  // Set once the keyboard's descriptor reported a hang-up: a terminal that
  // went away keeps reporting it, and polling it again would spin.
  bool keyboardGone_ = false;
};

}  // namespace plat
