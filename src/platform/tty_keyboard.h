// The sysop's keyboard over an input descriptor (normally the terminal the
// door runs in, put into raw mode by the local terminal code).  Bytes are
// read without blocking and decoded into PC keys.
#pragma once

#include <deque>
#include <string>

#include "platform/key_decoder.h"
#include "platform/platform.h"

namespace plat {

class TtyKeyboard : public Keyboard {
 public:
  explicit TtyKeyboard(int fd, long long escapeTimeMillis = kEscapeTimeMillis);

  std::string ReadKey() override;

  // Takes in what the terminal has sent so far, without blocking.
  void Pump();
  // Descriptor to poll; -1 once the input has ended (end of file, hang-up).
  int Fd() const { return ended_ ? -1 : fd_; }
  // True when a decoded key waits.
  bool Buffered() const { return !keys_.Empty(); }
  // Milliseconds until a pending partial escape sequence resolves by itself
  // (0: already due); -1 when none is pending.
  long MillisUntilResolved() const;

 private:
  int fd_;
  bool ended_ = false;
  KeyQueue keys_;
};

}  // namespace plat
