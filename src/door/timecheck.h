// Time limit, inactivity and carrier supervision.
#pragma once

#include "door/session/session.h"

// The door measures time on a clock that never steps, anchored to the
// local time of day at its first reading (start-up): until the local clock
// steps, both read the same.  What is shown or stored reads the local clock
// (TimeText, DateText).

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
void UpdateTimeAccounting();
// True when the idle-time port refresh has something to do: on a serial
// device, or a port still to be opened.  On a socket, a pipe or a
// pseudo-terminal there are no settings or modem lines to put back.
bool PortRefreshes();
// Run on every pass of the key reader: inactivity, time left, port refresh.
void CheckTime(Int32& lastKeyTime);
// Ends the session after the caller hung up; does not return.
[[noreturn]] void CarrierLost();
// Opens the caller's link with the start-up parameters.
void OpenCallerPort();
