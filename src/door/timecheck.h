// Time limit, inactivity and carrier supervision.
#pragma once

#include "door/session/session.h"

// The second of the day.
Int32 SecondsNow();
// Minute of the day (hours x 60 + minutes).
Int16 MinuteNow();
// Seconds from one second of the day to a later one; the clock may have
// passed midnight in between.  A `to` up to half a day before `from` means
// the clock was set back (daylight saving, a time server), not that almost
// a day went by: that counts as 0.
Int32 SecondsBetween(Int32 from, Int32 to);
// Seconds elapsed since a second of the day, by the same rule.
Int32 SecondsSince(Int32 then);
// Recomputes NowMinute, MinutesInDoor, MinutesOnline and TimeLeft.
void UpdateTimeAccounting();
// Run on every pass of the key reader: inactivity, time left, port refresh.
void CheckTime(Int32& lastKeyTime);
// Ends the session after the caller hung up; does not return.
[[noreturn]] void CarrierLost();
// Opens the caller's link with the start-up parameters.
void OpenCallerPort();
