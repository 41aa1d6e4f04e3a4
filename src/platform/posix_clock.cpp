#include "platform/posix_clock.h"

#include <time.h>

#include <cerrno>

namespace plat {

LocalTime PosixClock::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const time_t secs = ts.tv_sec;
  tm local{};
  localtime_r(&secs, &local);
  LocalTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  // A leap second shows as :59 again; the door counts seconds of the day.
  t.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  t.millis = static_cast<int>(ts.tv_nsec / 1000000);
  return t;
}

void PosixClock::Sleep(long millis) {
  FlushScreen();
  if (millis <= 0) return;
  timespec left{millis / 1000, (millis % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace plat
