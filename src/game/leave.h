// What happens when the caller leaves the game.
#pragma once

// The line number the error log gives reset.dat.
constexpr int kResetSection = 93;

// Submits the last score, applies the list reset, offers the top-ten list,
// shows the closing screen and ends the session.
[[noreturn]] void LeaveGame();

// The monthly reset.  "reset.dat" holds the day of the month of the last
// leave and is rewritten with today's day on every leave.  The list is
// emptied (its bulletin name kept, the leaving caller's last score entered)
// when today's day is smaller than the stored one or when reset.dat was
// last written in an earlier calendar month, so that a month without
// visitors still starts a new period.  The first leave ever only creates
// the file.  A file failure is reported and the visit goes on.
void CheckListReset();
