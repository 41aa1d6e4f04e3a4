// The door's clock: the local time of day, and sleeping.
#pragma once

#include "platform/platform.h"

namespace plat {

class PosixClock : public Clock {
 public:
  LocalTime Now() override;
  // Shows the local screen first, so that what the door printed before a
  // pause is seen during it.
  void Sleep(long millis) override;
};

}  // namespace plat
