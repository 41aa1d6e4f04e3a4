/*
 * Reads time from a monotonic clock anchored at the first call to the local time of day, so later
 * readings run on past midnight and ignore steps of the local clock. SecondsNow and MinuteNow fold
 * a reading back into one day, SecondsBetween measures forward gaps across midnight, and
 * UpdateTimeAccounting turns the counted minute into the session's minute totals and time left.
 */
#include "door/session/clock.h"

#include <algorithm>
#include <cstdint>

#include "platform/pc.h"
#include "platform/platform.h"

namespace {
constexpr long long kMillisPerMinute = 60 * 1000;
}  // namespace

long long SteadyMillis() {
  plat::Clock& clock = *plat::P().clock;
  const long long monotonic = clock.Monotonic();
  if (!Door.ClockAnchored) {
    const plat::LocalTime t = clock.Now();
    Door.AnchorDayMillis = pc::SecondOfDay(t.hour, t.minute, t.second) * 1000 + t.millis;
    Door.AnchorMonotonic = monotonic;
    Door.ClockAnchored = true;
  }
  return Door.AnchorDayMillis + (monotonic - Door.AnchorMonotonic);
}

Int32 SecondsNow() { return static_cast<Int32>(SteadyMillis() / 1000 % pc::kSecondsPerDay); }

Int16 MinuteNow() { return static_cast<Int16>(SteadyMillis() / kMillisPerMinute % pc::kMinutesPerDay); }

Int32 SecondsBetween(Int32 from, Int32 to) {
  Int32 d = static_cast<Int32>((static_cast<long long>(to) - from) % pc::kSecondsPerDay);
  if (d < 0) d += pc::kSecondsPerDay;
  // A forward gap of half a day or more counts as 0: from 86390 to 10 gives -86380, then 20.
  return d >= pc::kSecondsPerDay / 2 ? 0 : d;
}

Int32 SecondsSince(Int32 then) { return SecondsBetween(then, SecondsNow()); }

long long CountedMinute(long long steadyMillis) {
  const long long minute = steadyMillis / kMillisPerMinute;
  // A minute below the start minute gets 1440 added: start 1430 and minute 5 count as 1445.
  return minute < Door.DoorStartMinute ? minute + pc::kMinutesPerDay : minute;
}

void UpdateTimeAccounting() {
  // Whole minutes as the clock's minute changes.
  const long long now = CountedMinute(SteadyMillis());
  Door.NowMinute = static_cast<Int16>(std::min<long long>(now, INT16_MAX));
  Door.MinutesInDoor = static_cast<Int16>(Door.NowMinute - Door.DoorStartMinute);
  Door.MinutesOnline = static_cast<Int16>(Door.NowMinute - Door.LogonMinute);
  if (Door.MinutesOnline < 0) Door.MinutesOnline += pc::kMinutesPerDay;
  int left = Door.MinutesAllowed - Door.TimeAdjust - Door.MinutesInDoor;
  Door.TimeLeft = static_cast<Int16>(left <= 0 ? 0 : left);
}
