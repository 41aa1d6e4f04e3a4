#include "platform/posix_waiter.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "platform/posix_clock.h"
#include "platform/signals.h"

namespace plat {

namespace {
constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;
}

void PosixWaiter::Wait(long timeoutMillis) { WaitFor(timeoutMillis, true, true, -1, pollFds_); }

void PosixWaiter::WaitKeyboard(long timeoutMillis) {
  WaitFor(timeoutMillis, true, false, -1, pollFds_);
}

void PosixWaiter::WaitLink(long timeoutMillis) {
  WaitFor(timeoutMillis, false, true, -1, pollFds_);
}

void PosixWaiter::WaitOutput(int fd, long timeoutMillis) {
  WaitFor(timeoutMillis, true, false, fd, outputPollFds_);
}

void PosixWaiter::WaitFor(long timeoutMillis, bool includeKeyboard, bool includeLink, int outFd,
                          std::vector<pollfd>& fds) {
  BeforeSleep();
  FlushScreen();
  LinkSource* link = includeLink ? link_ : nullptr;
  if (link != nullptr && !link->IsOpen()) link = nullptr;
  TtyKeyboard* keyboard = includeKeyboard ? keyboard_ : nullptr;

  NodeConsole* console = console_;
  if (keyboard != nullptr && keyboard->Buffered()) return;
  if (includeKeyboard && console != nullptr && console->KeyWaiting()) return;
  if (link != nullptr && link->HasBuffered()) return;
  if (HangupRequested()) return;

  long long timeout = std::clamp<long long>(timeoutMillis, 0, INT_MAX);
  fds.assign(4, pollfd{});
  int count = 0;
  int keyIndex = -1, linkIndex = -1, signalIndex = -1;
  if (outFd >= 0) fds[count++] = {outFd, POLLOUT, 0};
  if (SignalFd() >= 0) {
    signalIndex = count;
    fds[count++] = {SignalFd(), POLLIN, 0};
  }
  if (keyboard != nullptr) {
    const long resolve = keyboard->MillisUntilResolved();
    if (resolve >= 0) timeout = std::min<long long>(timeout, resolve);
    if (!keyboardGone_ && keyboard->Fd() >= 0) {
      keyIndex = count;
      fds[count++] = {keyboard->Fd(), POLLIN, 0};
    }
  }
  // A link whose carrier is lost is not polled.  Lost since the door last
  // looked, the wait ends at once so that the door sees it now, not when
  // the wait times out; once reported, later waits sleep their time.  A
  // caller who hangs up after this look wakes the poll below by itself.
  if (link != nullptr) {
    if (link->NoCarrier()) {
      if (!linkLossReported_) {
        linkLossReported_ = true;
        return;
      }
    } else if (link->PollFd() >= 0) {
      linkLossReported_ = false;
      linkIndex = count;
      fds[count++] = {link->PollFd(), POLLIN, 0};
    }
  }

  if (includeKeyboard && console != nullptr) {
    const long resolve = console->MillisUntilResolved();
    if (resolve >= 0) timeout = std::min<long long>(timeout, resolve);
  }

  long long deadline = MonotonicMillis() + timeout;
  int r;
  for (;;) {
    // The console's sockets come last; which of them poll depends on
    // what it has to send, so they are gathered anew each round.
    fds.resize(static_cast<std::size_t>(count));
    if (console != nullptr) console->AddPollFds(fds);
    const long long left = std::max(0LL, deadline - MonotonicMillis());
    // A console connection due to be dropped ends the sleep early, only
    // to be served: the wait itself goes on.
    const long due = console != nullptr ? console->MillisUntilDue() : -1;
    const bool consoleDue = due >= 0 && due < left;
    r = poll(fds.data(), static_cast<nfds_t>(fds.size()), static_cast<int>(consoleDue ? due : left));
    if (r < 0 && errno == EINTR) continue;
    // The link learns what the poll found on its line, so that it reads
    // without looking first and knows a hang-up without asking.
    if (r >= 0 && linkIndex >= 0) {
      const short got = fds[linkIndex].revents;
      link->Polled((got & POLLIN) != 0, (got & kGone) != 0);
    }
    if (r < 0 || (r == 0 && !consoleDue)) return;
    int consoleWoke = 0;
    for (std::size_t i = static_cast<std::size_t>(count); i < fds.size(); ++i)
      if (fds[i].revents != 0) ++consoleWoke;
    if (consoleWoke > 0 || r == 0) {
      const unsigned long attaches = console->Attaches();
      console->Service();
      if (includeKeyboard && console->KeyWaiting()) break;
      // A watcher who just attached sees the status line brought up to
      // date: a key wait or a write's wait ends for the door to draw it.
      if (console->Attaches() != attaches && includeKeyboard && (includeLink || outFd >= 0))
        break;
      // A lone ESC that came during the wait resolves by itself later:
      // the wait ends then, not at its own timeout.
      if (includeKeyboard) {
        const long resolve = console->MillisUntilResolved();
        if (resolve >= 0) deadline = std::min(deadline, MonotonicMillis() + resolve);
      }
      // Only the console woke the wait: the door has nothing to do.
      if (consoleWoke == r) continue;
      r -= consoleWoke;
    }
    if (signalIndex >= 0 && fds[signalIndex].revents != 0) {
      DrainSignalFd();
      // A hang-up: the caller of the wait looks at it next.
      if (HangupRequested() || r > 1) break;
      // A resize: the sysop's terminal is drawn anew and the wait goes on.
      FlushScreen();
      continue;
    }
    if (linkIndex < 0 || fds[linkIndex].revents == 0 ||
        (keyIndex >= 0 && fds[keyIndex].revents != 0))
      break;
    // Only the caller's line woke the wait.  Bytes that were all telnet
    // (a negotiation, a subnegotiation) leave no key: the wait goes on.
    if (link->CharWaiting()) return;
    if (link->NoCarrier()) {
      linkLossReported_ = true;
      return;
    }
  }

  if (keyIndex >= 0 && fds[keyIndex].revents != 0) {
    if ((fds[keyIndex].revents & kGone) != 0) keyboardGone_ = true;
    keyboard->Pump();
  }
  // Taking the bytes in lets the link see an end of file now, rather than
  // have the descriptor wake every later wait.
  if (linkIndex >= 0 && fds[linkIndex].revents != 0) {
    link->CharWaiting();
    if (link->NoCarrier()) linkLossReported_ = true;
  }
}

}  // namespace plat
