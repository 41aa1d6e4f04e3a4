// The session's clock and time accounting.
//
// The door measures time on a clock that never steps, anchored to the
// local time of day at its first reading (start-up): until the local clock
// steps, both read the same.  What is shown or stored reads the local clock
// (TimeText, DateText).
#pragma once

#include "door/session/session.h"

// Milliseconds since midnight of the day of the anchor, on that clock; past
// midnight it counts on (86 400 000 and more).
long long SteadyMillis();
// The second of the day.
Int32 SecondsNow();
// Minute of the day (hours x 60 + minutes).
Int16 MinuteNow();
// Seconds from one second of the day to a later one; the clock may have
// passed midnight in between.  A `to` up to half a day before `from` is no
// later second (a second of the day kept from elsewhere): that counts as 0.
Int32 SecondsBetween(Int32 from, Int32 to);
// Seconds elapsed since a second of the day, by the same rule.
Int32 SecondsSince(Int32 then);
// Recomputes NowMinute, MinutesInDoor, MinutesOnline and TimeLeft.
// The minute of a steady-clock reading as the time accounting counts it:
// 1440 and on past midnight (the count never wraps, however long the
// visit); a start minute above it was taken before a midnight.
long long CountedMinute(long long steadyMillis);
void UpdateTimeAccounting();
