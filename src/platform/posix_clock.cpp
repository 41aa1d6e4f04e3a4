#include "platform/posix_clock.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/signals.h"

namespace plat {

LocalTime LocalTimeOf(std::time_t seconds, int millis) {
  tm local{};
  localtime_r(&seconds, &local);
  LocalTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  // A leap second shows as :59 again; the door counts seconds of the day.
  t.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  t.millis = millis;
  return t;
}

long long MonotonicMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

LocalTime PosixClock::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return LocalTimeOf(ts.tv_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

// A hang-up cuts a wait short: the door has to end, not pause.
void PosixClock::Sleep(long millis) {
  BeforeSleep();
  FlushScreen();
  const long long deadline = MonotonicMillis() + std::max(0L, millis);
  for (;;) {
    if (HangupRequested()) return;
    const long long left = deadline - MonotonicMillis();
    if (left <= 0) return;
    pollfd p{SignalFd(), POLLIN, 0};
    int r = poll(&p, SignalFd() >= 0 ? 1 : 0, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (r > 0) {
      DrainSignalFd();
      FlushScreen();  // a resized terminal is drawn anew during the pause
    }
  }
}

}  // namespace plat
