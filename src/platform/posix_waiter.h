// Waiting for the caller's link or the sysop's keyboard with poll(): the
// door sleeps in the kernel between key presses instead of spinning.
#pragma once

#include <poll.h>

#include <vector>

#include "platform/link_source.h"
#include "platform/node_console.h"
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
  void WaitOutput(int fd, long timeoutMillis) override;

  // The node's console: its sockets join every wait, and a watcher's key
  // ends a wait that a local key would end.  May stay null.
  void SetConsole(NodeConsole* console) { console_ = console; }
  // The caller's link, whose input ends a wait; null (the default) for none.
  void SetLink(LinkSource* link) {
    link_ = link;
    linkLossReported_ = false;
  }

 private:
  // outFd: a descriptor whose room for output ends the wait, -1 for none.
  void WaitFor(long timeoutMillis, bool includeKeyboard, bool includeLink, int outFd,
               std::vector<pollfd>& fds);

  TtyKeyboard* keyboard_;
  NodeConsole* console_ = nullptr;
  LinkSource* link_ = nullptr;
  // The poll sets, kept between waits so that a wait allocates nothing.  A
  // write's wait has its own: it may run inside a read's wait (a telnet
  // answer to a caller who takes nothing).
  std::vector<pollfd> pollFds_;
  std::vector<pollfd> outputPollFds_;
  // Set once the keyboard's descriptor reported a hang-up: a terminal that
  // went away keeps reporting it, and polling it again would spin.
  bool keyboardGone_ = false;
  // The link's lost carrier has ended a wait once: later waits sleep.
  bool linkLossReported_ = false;
};

}  // namespace plat
