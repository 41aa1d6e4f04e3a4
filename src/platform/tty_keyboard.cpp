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
    : fd_(fd), ended_(fd < 0), decoder_(escapeTimeMillis) {}

void TtyKeyboard::Pump() {
  if (!ended_ && keys_.size() < kReadChunk) {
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
        decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), MonotonicMillis());
      else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
        ended_ = true;
    } else if (r > 0) {
      ended_ = true;  // hang-up or a descriptor that is not there
    }
  }
  const long long now = MonotonicMillis();
  for (std::string key = decoder_.Next(now); !key.empty(); key = decoder_.Next(now))
    keys_.push_back(std::move(key));
}

std::string TtyKeyboard::ReadKey() {
  if (keys_.empty()) Pump();
  if (keys_.empty()) return "";
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

long TtyKeyboard::MillisUntilResolved() const {
  const long long deadline = decoder_.PendingDeadline();
  if (deadline < 0) return -1;
  return static_cast<long>(std::max(0LL, deadline - MonotonicMillis()));
}

}  // namespace plat
