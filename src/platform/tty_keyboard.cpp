#include "platform/tty_keyboard.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix_clock.h"

namespace plat {

namespace {
// One read's worth; keys are taken in only when the last ones are used up,
// so a flood of input cannot grow the queue without bound.
constexpr std::size_t kReadChunk = 256;
}  // namespace

TtyKeyboard::TtyKeyboard(int fd, long long escapeTimeMillis)
    : fd_(fd), ended_(fd < 0), keys_(escapeTimeMillis) {}

void TtyKeyboard::Pump() {
  if (!ended_ && keys_.Size() < kReadChunk) {
    // poll, then read: the descriptor is shared with the terminal code and
    // keeps its blocking mode.
    pollfd p{fd_, POLLIN, 0};
    int r;
    do r = poll(&p, 1, 0);
    while (r < 0 && errno == EINTR);
    if (r > 0 && (p.revents & POLLIN) != 0) {
      char buf[kReadChunk];
      ssize_t n;
      do n = read(fd_, buf, sizeof buf);
      while (n < 0 && errno == EINTR);
      if (n > 0)
        keys_.Decoder().Feed(std::string_view(buf, static_cast<std::size_t>(n)), MonotonicMillis());
      else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
        ended_ = true;
    } else if (r > 0) {
      ended_ = true;  // hang-up or a descriptor that is not there
    }
  }
  keys_.Collect(MonotonicMillis());
}

std::string TtyKeyboard::ReadKey() {
  if (keys_.Empty()) Pump();
  return keys_.Pop();
}

long TtyKeyboard::MillisUntilResolved() const { return keys_.MillisUntilResolved(MonotonicMillis()); }

}  // namespace plat
