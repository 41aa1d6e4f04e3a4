// The door's clock: the local time of day, the monotonic clock, and sleeping.
#pragma once

#include <ctime>

#include "platform/platform.h"

namespace plat {

// A moment of the system clock as the door's local time of day.
LocalTime LocalTimeOf(std::time_t seconds, int millis);

// Milliseconds of the monotonic clock (async-signal-safe: only
// clock_gettime).
long long MonotonicMillis();

class PosixClock : public Clock {
 public:
  LocalTime Now() override;
  long long Monotonic() override { return MonotonicMillis(); }
  // Shows the local screen first, so that what the door printed before a
  // pause is seen during it.
  void Sleep(long millis) override;
};

}  // namespace plat
