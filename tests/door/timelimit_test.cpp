// The caller's time: the accounting across midnight, and the limits that
// a time check applies on their edges.
#include <gtest/gtest.h>

#include <string>

#include "door/session/clock.h"
#include "door/session/session.h"
#include "door/timecheck.h"
#include "platform/runerror.h"
#include "screen/status.h"
#include "serial/serial.h"
#include "support/fake_platform.h"

namespace {

// The time accounting, minute by minute, for a door started at 23:50 for a
// caller who logged on at 23:20 with 30 minutes left.
TEST(TimeAccounting, CountsOnPastMidnight) {
  struct Case {
    int hour, minute, timeAdjust;
    int nowMinute, minutesInDoor, minutesOnline, timeLeft;
  } cases[] = {
      {23, 50, 0, 1430, 0, 30, 30},
      {23, 59, 0, 1439, 9, 39, 21},
      {0, 0, 0, 1440, 10, 40, 20},
      {0, 5, -5, 1445, 15, 45, 20},    // the sysop gave five minutes
      {0, 19, 0, 1459, 29, 59, 1},
      {0, 20, 0, 1460, 30, 60, 0},
      {1, 0, 0, 1500, 70, 100, 0},     // never below 0
      {0, 10, 32767, 1450, 20, 50, 0}, // whatever TimeAdjust holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute));
    fake::Platform fp;
    fp.clock.Set(2026, 12, 13, c.hour, c.minute, 30);
    Door.DoorStartMinute = 23 * 60 + 50;
    Door.LogonMinute = 23 * 60 + 20;
    Door.MinutesAllowed = 30;
    Door.TimeAdjust = static_cast<Int16>(c.timeAdjust);
    UpdateTimeAccounting();
    EXPECT_EQ(Door.NowMinute, c.nowMinute);
    EXPECT_EQ(Door.MinutesInDoor, c.minutesInDoor);
    EXPECT_EQ(Door.MinutesOnline, c.minutesOnline);
    EXPECT_EQ(Door.TimeLeft, c.timeLeft);
  }
}

// The minutes a visit uses count on a clock that never steps: a step of the
// local clock (a daylight-saving night, a time server) changes the time of
// day on the status line, never the caller's minutes.  A door started at
// 23:50 for a caller who logged on then, the step 5 minutes into the visit.
TEST(TimeAccounting, CountsOnAClockThatNeverSteps) {
  struct Case {
    const char* what;
    int stepMinutes, minutesLater, minutesAllowed;
    int nowMinute, timeLeft;
    const char* shownClock;
  } cases[] = {
      {"no step", 0, 8, 30, 1438, 22, "23:58"},
      {"set back an hour", -60, 8, 30, 1438, 22, "22:58"},
      {"put forward an hour", 60, 8, 30, 1438, 22, "00:58"},
      {"midnight", 0, 15, 30, 1445, 15, "00:05"},
      {"set back an hour, then midnight", -60, 15, 30, 1445, 15, "23:05"},
      {"put forward an hour across midnight", 60, 15, 30, 1445, 15, "01:05"},
      {"a second midnight", 0, 25 * 60, 2000, 1430 + 25 * 60, 500, "00:50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::Platform fp;
    fp.clock.Set(2026, 12, 13, 23, 50, 0);
    fake::StartLocalSession(fp);
    Door.MinutesAllowed = static_cast<Int16>(c.minutesAllowed);
    fp.clock.Step(c.stepMinutes * 60000LL, fp.clock.NowMillis() + 5 * 60000);
    fp.clock.Advance(c.minutesLater * 60000L);
    StatusLine();
    EXPECT_EQ(Door.NowMinute, c.nowMinute);
    EXPECT_EQ(Door.MinutesInDoor, c.nowMinute - 1430);
    EXPECT_EQ(Door.MinutesOnline, c.nowMinute - 1430);
    EXPECT_EQ(Door.TimeLeft, c.timeLeft);
    EXPECT_EQ(fp.screen().RowText(25).substr(74, 5), c.shownClock);
  }
}

// The limits a time check applies to a caller, on their edges: idle for
// more than 300 seconds, fewer than 2 minutes left.
TEST(CheckTimeLimits, EndTheVisitJustPastTheirEdges) {
  struct Case {
    const char* what;
    int idleSeconds, timeLeft;
    std::string message;  // "" : the visit goes on
  } cases[] = {
      {"idle 300 s", 300, 60, ""},
      {"idle 301 s", 301, 60, "Keyboard timeout after 5.0 minutes . . ."},
      {"2 minutes left", 10, 2, ""},
      {"1 minute left", 10, 1, "Sorry, but your time has expired!"},
      {"none left", 10, 0, "Sorry, but your time has expired!"},
      {"idle and out of time: the timeout is told", 400, 0,
       "Keyboard timeout after 5.0 minutes . . ."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::Platform fp;
    fp.clock.Set(2026, 12, 13, 12, 0, 0);
    fake::StartRemoteSession(fp);
    Door.DropFileKind = 9;  // nothing to write back
    Door.TimeLeft = static_cast<Int16>(c.timeLeft);
    Int32 lastKey = SecondsNow() - c.idleSeconds;
    const long long before = fp.clock.NowMillis();
    if (c.message.empty()) {
      CheckTime(lastKey);
      EXPECT_TRUE(fp.link.IsOpen());
      EXPECT_EQ(fp.link.sent.find("Thank you"), std::string::npos);
      continue;
    }
    EXPECT_THROW(CheckTime(lastKey), plat::ProgramEnd);
    const std::string& sent = fp.link.sent;
    size_t at = sent.find(c.message);
    ASSERT_NE(at, std::string::npos) << sent;
    EXPECT_EQ(sent.substr(at + c.message.size(), 7), "\x1b[0m\a\r\n") << "with the bell";
    EXPECT_NE(sent.find("Thank you for using ", at), std::string::npos);
    EXPECT_FALSE(fp.link.IsOpen());
    // The timeout pauses three seconds before the thanks; the expiry ends at once.
    bool timeout = c.message.rfind("Keyboard", 0) == 0;
    EXPECT_EQ(fp.clock.NowMillis() - before, timeout ? DelayMillis(3) : 0);
  }
}

// A limit other than 300 seconds reads as minutes and hundredths.
TEST(CheckTimeLimits, TimeoutMessageShowsTheLimitInMinutes) {
  struct Case {
    Int16 limit;
    std::string text;
  } cases[] = {
      {0, "Keyboard timeout after 5.0 minutes"},   // the first check makes it 300
      {59, "Keyboard timeout after 5.0 minutes"},  // so does anything below 60
      {330, "Keyboard timeout after 5.50 minutes"},
      {61, "Keyboard timeout after 1.1 minutes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    fake::Platform fp;
    fp.clock.Set(2026, 12, 13, 12, 0, 0);
    fake::StartRemoteSession(fp);
    Door.DropFileKind = 9;
    Door.InactivityLimit = c.limit;
    Int32 lastKey = SecondsNow() - 1000;
    EXPECT_THROW(CheckTime(lastKey), plat::ProgramEnd);
    EXPECT_NE(fp.link.sent.find(c.text + " . . ."), std::string::npos) << fp.link.sent;
  }
}

}  // namespace
