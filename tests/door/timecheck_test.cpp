#include "door/timecheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>

#include "door/input.h"
#include "door/session/session.h"
#include "platform/runerror.h"
#include "serial/link.h"
#include "support/fake_platform.h"

namespace {

constexpr long long kHour = 3600;

long long DaySecond(int h, int m, int s) { return h * kHour + m * 60 + s; }

std::string ScreenText(fake::Platform& fp) {
  std::string all;
  for (int r = 1; r <= 25; ++r) all += fp.screen().RowText(r) + "\n";
  return all;
}

// A read as the game's prompts do it, with an optional time limit.
void Read(Int32 timeLimit = 0) { GetInput(0, {.promptFg = 15, .timeLimit = timeLimit}); }

// A reader that sleeps from mark to mark still does what one passing every
// instant would: the status line and TimeLeft follow the clock, and the time
// limit ends the visit while the caller waits, well before the keyboard
// timeout would.
TEST(IdleReader, KeepsTheStatusLineAndTimeLeftCurrentAndEndsWhenTimeIsUp) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "caller on the line" : "local");
    auto fp = std::make_unique<fake::Platform>();
    fp->clock.Set(2026, 12, 13, 10, 0, 5);
    if (remote) fake::StartRemoteSession(*fp);
    else fake::StartLocalSession(*fp);
    Door.DropFileKind = 9;  // nothing to write back
    Door.MinutesAllowed = 5;
    Door.TimeLeft = 5;

    struct Sample {
      long long second;
      int timeLeft;
      std::string statusClock;
    };
    std::vector<Sample> samples;
    fp->waiter.onWait = [&] {
      samples.push_back({fp->clock.NowMillis() / 1000, Door.TimeLeft,
                         fp->screen().RowText(25).substr(74, 5)});
    };
    EXPECT_THROW(Read(), plat::ProgramEnd);

    EXPECT_NE(ScreenText(*fp).find("Sorry, but your time has expired!"), std::string::npos);
    EXPECT_EQ(fp->clock.NowMillis() / 1000, DaySecond(10, 4, 0)) << "expired at the refresh";
    std::set<std::string> shown;
    for (const Sample& s : samples) {
      if (s.second < DaySecond(10, 0, 30)) continue;  // before the first mark
      char hhmm[16];
      std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", static_cast<int>(s.second / kHour),
                    static_cast<int>(s.second / 60 % 60));
      EXPECT_EQ(s.statusClock, hhmm) << "at second " << s.second;
      EXPECT_EQ(s.timeLeft, 5 - (s.second / 60 - 600)) << "at second " << s.second;
      shown.insert(s.statusClock);
    }
    EXPECT_EQ(shown, (std::set<std::string>{"10:00", "10:01", "10:02", "10:03"}));
  }
}

class MidnightTest : public ::testing::Test {
 protected:
  void Start(int h, int m, int s) {
    fp.clock.Set(2026, 12, 13, h, m, s);
    fake::StartRemoteSession(fp);
    Door.DropFileKind = 9;
    // A reader that never sees the time pass would sleep on forever.
    long long limit = fp.clock.NowMillis() + 2 * kHour * 1000;
    fp.waiter.onWait = [this, limit] {
      if (fp.clock.NowMillis() > limit) throw std::runtime_error("still waiting two hours on");
    };
  }
  long long Now() const { return fp.clock.NowMillis() / 1000; }
  long long Later(double seconds) {
    return fp.clock.NowMillis() + static_cast<long long>(seconds * 1000);
  }
  fake::Platform fp;
};

TEST_F(MidnightTest, InactivityCountsOnPastMidnight) {
  Start(23, 58, 0);
  EXPECT_THROW(Read(), plat::ProgramEnd);
  EXPECT_NE(fp.link.sent.find("Keyboard timeout after 5.0 minutes . . ."), std::string::npos);
  // 301 s idle from 23:58:00 is 00:03:01 the next day; then the 3-second pause.
  EXPECT_EQ(fp.clock.Now().day, 14);
  EXPECT_EQ(Now(), 24 * kHour + DaySecond(0, 3, 1) + 2);
}

TEST_F(MidnightTest, ReadTimeLimitCountsOnPastMidnight) {
  Start(23, 59, 50);
  Read(30);
  EXPECT_EQ(Door.InputLine, "-1");
  EXPECT_EQ(Now(), 24 * kHour + DaySecond(0, 0, 21)) << "more than 30 s after 23:59:50";
}

TEST_F(MidnightTest, PortRefreshWindowsCountOnPastMidnight) {
  Start(23, 59, 30);
  fp.link.CallerTypes("\r", Later(60));
  Read();
  EXPECT_EQ(fp.link.refreshes, 1) << "refreshed 50 to 55 s idle, at 00:00:20";
}

// What a read left behind when the visit ended (or the read returned).
struct Outcome {
  bool ended = false;         // the visit ended (else the read returned)
  long long millis = 0;       // on the monotonic clock, from the read's start
  std::string inputLine;
  int timeLeft = 0;
  int refreshes = 0;          // port refreshes
  std::string sent;           // what the caller got
  std::string screen;         // the sysop's screen, status line included
};

struct VisitCase {
  const char* what;
  int hour, minute, second;   // the door's start, on the local clock
  long long stepSeconds;      // the local clock's step (0: none) ...
  long long stepAfter;        // ... this many seconds into the visit
  int minutesAllowed;
  Int32 readLimit;            // the read's own time limit, seconds
};

// An idle caller's read, the local clock stepped as the case says.  With
// `passMillis` the door passes through its loop that often instead of
// sleeping until something is due.
Outcome IdleVisit(const VisitCase& c, long passMillis) {
  fake::Platform fp;
  fp.clock.Set(2026, 10, 25, c.hour, c.minute, c.second);
  fake::StartRemoteSession(fp);
  Door.DropFileKind = 9;  // nothing to write back
  Door.MinutesAllowed = static_cast<Int16>(c.minutesAllowed);
  Door.TimeLeft = Door.MinutesAllowed;
  fp.waiter.passMillis = passMillis;
  const long long start = fp.clock.NowMillis();
  if (c.stepSeconds != 0) fp.clock.Step(c.stepSeconds * 1000, start + c.stepAfter * 1000);
  Outcome out;
  try {
    Read(c.readLimit);
  } catch (const plat::ProgramEnd&) {
    out.ended = true;
  }
  out.millis = fp.clock.NowMillis() - start;
  out.inputLine = Door.InputLine;
  out.timeLeft = Door.TimeLeft;
  out.refreshes = fp.link.refreshes;
  out.sent = fp.link.sent;
  out.screen = ScreenText(fp);
  return out;
}

// The local clock stepped in the middle of a visit (a daylight-saving
// night, a time server) changes the time of day the sysop sees, never the
// time the door counts: the inactivity limit, the caller's time limit and a
// read's own limit end it at the same moment as without the step, and the
// minutes left stay right.  A door that sleeps until something is due does
// exactly what one passing through its loop every quarter second does.
TEST(ClockStep, LimitsEndTheVisitAsWithoutTheStep) {
  constexpr long long kPause = 2967;  // the keyboard timeout's 3-second pause
  constexpr long long kHourBack = -kHour, kHourOn = kHour;
  struct Case {
    VisitCase visit;
    const char* message;  // what ends the visit; "" : the read returns "-1"
    long long millis;     // when, from the start
    int timeLeft;
    const char* shownClock;  // the status line's time of day at the end
  } cases[] = {
      // 301 s idle from 10:00:05; the last refresh, at 10:05:00, counted 5 minutes.
      {{"idle", 10, 0, 5, 0, 0, 60, 0}, "Keyboard timeout after 5.0 minutes", 301000 + kPause,
       55, "10:05"},
      {{"idle, set back an hour", 10, 0, 5, kHourBack, 30, 60, 0},
       "Keyboard timeout after 5.0 minutes", 301000 + kPause, 55, "09:05"},
      {{"idle, put forward an hour", 10, 0, 5, kHourOn, 30, 60, 0},
       "Keyboard timeout after 5.0 minutes", 301000 + kPause, 55, "11:05"},
      {{"idle, set back 02:00 to 01:00", 1, 59, 0, kHourBack, 30, 60, 0},
       "Keyboard timeout after 5.0 minutes", 301000 + kPause, 55, "01:04"},
      {{"idle past midnight", 23, 58, 0, 0, 0, 60, 0}, "Keyboard timeout after 5.0 minutes",
       301000 + kPause, 55, "00:03"},
      {{"idle, set back across midnight", 23, 59, 30, kHourBack, 60, 60, 0},
       "Keyboard timeout after 5.0 minutes", 301000 + kPause, 55, "23:04"},
      // 3 minutes from 10:00:05: at the 10:02:00 refresh 1 is left.
      {{"time up", 10, 0, 5, 0, 0, 3, 0}, "Sorry, but your time has expired!", 115000, 1,
       "10:02"},
      {{"time up, set back an hour", 10, 0, 5, kHourBack, 45, 3, 0},
       "Sorry, but your time has expired!", 115000, 1, "09:02"},
      {{"time up, put forward an hour", 10, 0, 5, kHourOn, 45, 3, 0},
       "Sorry, but your time has expired!", 115000, 1, "11:02"},
      // From 23:59:10, 1 is left at the 00:01:00 refresh.
      {{"time up past midnight, put forward", 23, 59, 10, kHourOn, 30, 3, 0},
       "Sorry, but your time has expired!", 110000, 1, "01:01"},
      // A read of at most 30 seconds returns "-1" after 31.
      {{"read limit, set back an hour", 10, 0, 5, kHourBack, 10, 60, 30}, "", 31000, 60,
       "09:00"},
      {{"read limit, put forward an hour", 10, 0, 5, kHourOn, 10, 60, 30}, "", 31000, 60,
       "11:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.visit.what);
    const Outcome slept = IdleVisit(c.visit, 0);
    EXPECT_EQ(slept.ended, *c.message != '\0');
    if (*c.message != '\0') EXPECT_NE(slept.sent.find(c.message), std::string::npos) << slept.sent;
    else EXPECT_EQ(slept.inputLine, "-1");
    EXPECT_EQ(slept.millis, c.millis);
    EXPECT_EQ(slept.timeLeft, c.timeLeft);
    EXPECT_EQ(slept.screen.substr(25 * 81 - 7, 5), c.shownClock) << slept.screen;

    const Outcome passed = IdleVisit(c.visit, 250);
    EXPECT_EQ(passed.ended, slept.ended);
    EXPECT_EQ(passed.millis / 1000, slept.millis / 1000);
    EXPECT_EQ(passed.inputLine, slept.inputLine);
    EXPECT_EQ(passed.timeLeft, slept.timeLeft);
    EXPECT_EQ(passed.refreshes, slept.refreshes);
    EXPECT_EQ(passed.sent, slept.sent);
    EXPECT_EQ(passed.screen, slept.screen);
  }
}

// The idle-window port refresh puts the link's settings back and looks at
// the carrier, once per window (50 to 55 and 110 to 115 seconds idle),
// never closing the link (on Linux that could hang the caller up or let the
// terminal echo their keys) and without a pause of its own.
TEST(PortRefresh, OncePerWindowWithoutClosingTheLink) {
  constexpr long long kStart = 10 * kHour + 5;  // 10:00:05
  struct Case {
    const char* name;
    std::function<void(fake::Platform&)> setUp;
    int refreshes, opens;  // during the read
    long long endsAt;      // second of the day the keyboard timeout ends it
  } cases[] = {
      {"idle caller", [](fake::Platform&) {}, 2, 0, kStart + 301 + 2},
      {"a key at 80 s starts new windows",
       [](fake::Platform& fp) { fp.link.CallerTypes("x", (kStart + 80) * 1000); },
       3, 0, kStart + 80 + 301 + 2},
      {"/FD with a drop file saying local",
       [](fake::Platform&) {
         Door.UseFossil = 1;
         Door.BaudRate = "LOCAL";
       },
       2, 0, kStart + 301 + 2},
      {"local session", [](fake::Platform& fp) { fake::StartLocalSession(fp); }, 0, 0,
       kStart + 301 + 2},
      // The refresh of a link that never opened tries to open it, and says
      // so when that fails, with its 5-second pause: still once per window.
      {"/FD without standard input and output",
       [](fake::Platform& fp) {
         Door.UseFossil = 1;
         fp.link.fossilPresent = false;
         fp.link.Close();
       },
       0, 2, kStart + 301 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform fp;
    fp.clock.Set(2026, 12, 13, 10, 0, 5);
    fake::StartRemoteSession(fp);
    Door.DropFileKind = 9;  // nothing to write back
    c.setUp(fp);
    const int opens = fp.link.opens, closes = fp.link.closes;
    EXPECT_THROW(Read(), plat::ProgramEnd);
    EXPECT_NE(ScreenText(fp).find("Keyboard timeout after 5.0 minutes"), std::string::npos);
    EXPECT_EQ(fp.link.refreshes, c.refreshes);
    EXPECT_EQ(fp.link.opens - opens, c.opens);
    EXPECT_LE(fp.link.closes - closes, 1) << "closed only by the session end";
    EXPECT_EQ(fp.clock.NowMillis() / 1000, c.endsAt);
  }
}

// An idle read on a node nobody watches: no sysop's terminal, no watcher.
struct UnwatchedCase {
  const char* what;
  int hour, minute, second;  // the door's start
  int minutesAllowed;
  Int16 timeAdjust;          // minutes the sysop's keys charged before the read
  Int16 inactivityLimit;     // seconds; 0: the default 300
  Int32 readLimit;           // the read's own time limit, seconds
  bool serialDevice;         // else a socket, a pipe or a pseudo-terminal
  long long keyAfter;        // seconds until the caller presses Enter; -1: never
  int maxWaits;              // the sleeping door's waits, at most
};

struct UnwatchedOutcome {
  Outcome outcome;
  int waits = 0;
  bool statusDrawn = false;  // the sysop's screen changed while the door slept
};

UnwatchedOutcome UnwatchedVisit(const UnwatchedCase& c, long passMillis) {
  fake::Platform fp;
  plat::P().renderer = nullptr;
  fp.link.modemLines = c.serialDevice;
  fp.clock.Set(2026, 12, 13, c.hour, c.minute, c.second);
  fake::StartRemoteSession(fp);
  Door.DropFileKind = 9;  // nothing to write back
  Door.MinutesAllowed = static_cast<Int16>(c.minutesAllowed);
  Door.TimeAdjust = c.timeAdjust;
  Door.TimeLeft = static_cast<Int16>(c.minutesAllowed - c.timeAdjust);
  Door.InactivityLimit = c.inactivityLimit;
  fp.waiter.passMillis = passMillis;
  const long long start = fp.clock.NowMillis();
  if (c.keyAfter >= 0) fp.link.CallerTypes("\r", start + c.keyAfter * 1000);
  UnwatchedOutcome out;
  unsigned long long generation = 0;
  fp.waiter.onWait = [&] {
    if (out.outcome.ended) return;
    if (fp.waiter.waits > 1 && fp.screen().Generation() != generation) out.statusDrawn = true;
    generation = fp.screen().Generation();
  };
  try {
    Read(c.readLimit);
  } catch (const plat::ProgramEnd&) {
    out.outcome.ended = true;
  }
  out.outcome.millis = fp.clock.NowMillis() - start;
  out.outcome.inputLine = Door.InputLine;
  out.outcome.timeLeft = Door.TimeLeft;
  out.outcome.refreshes = fp.link.refreshes;
  out.outcome.sent = fp.link.sent;
  out.outcome.screen = ScreenText(fp);
  out.waits = fp.waiter.waits;
  return out;
}

// A node nobody watches sleeps until something is due: the mark at which
// the time limit ends the visit, the inactivity limit, the read's limit,
// the caller's key, and the port refresh on a serial device only.  It ends
// the visit at the same second as a door passing through its loop every
// quarter second, with the same time left, and draws nothing meanwhile.
TEST(UnwatchedNode, SleepsUntilADeadlineAndEndsAsALoopThatNeverSleeps) {
  const UnwatchedCase cases[] = {
      {"time up", 10, 0, 5, 5, 0, 3600, 0, false, -1, 1},
      {"time up, the sysop charged 2 minutes", 10, 0, 5, 7, 2, 3600, 0, false, -1, 1},
      {"time up, the sysop gave 3 minutes", 10, 0, 5, 2, -3, 3600, 0, false, -1, 1},
      {"time up past midnight", 23, 58, 10, 4, 0, 3600, 0, false, -1, 1},
      {"time up on the minute", 10, 0, 0, 3, 0, 3600, 0, false, -1, 1},
      {"time up within the first minute", 10, 0, 40, 2, 0, 3600, 0, false, -1, 1},
      {"time up on a serial device", 10, 0, 5, 5, 0, 3600, 0, true, -1, 3},
      {"inactivity", 10, 0, 5, 60, 0, 0, 0, false, -1, 1},
      {"inactivity past midnight", 23, 59, 50, 60, 0, 0, 0, false, -1, 1},
      {"inactivity on a serial device", 10, 0, 5, 60, 0, 0, 0, true, -1, 3},
      {"read limit", 10, 0, 5, 60, 0, 0, 200, false, -1, 1},
      {"ten idle minutes, then Enter", 10, 0, 5, 60, 0, 3600, 0, false, 600, 1},
      {"an hour's limit, idle for 50 minutes", 10, 0, 5, 90, 0, 3600, 0, false, 3000, 1},
  };
  for (const UnwatchedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const UnwatchedOutcome slept = UnwatchedVisit(c, 0);
    const UnwatchedOutcome passed = UnwatchedVisit(c, 250);
    EXPECT_EQ(slept.outcome.ended, passed.outcome.ended);
    EXPECT_EQ(slept.outcome.millis / 1000, passed.outcome.millis / 1000);
    EXPECT_EQ(slept.outcome.inputLine, passed.outcome.inputLine);
    EXPECT_EQ(slept.outcome.timeLeft, passed.outcome.timeLeft);
    EXPECT_EQ(slept.outcome.refreshes, passed.outcome.refreshes);
    EXPECT_EQ(slept.outcome.refreshes, c.serialDevice ? 2 : 0);
    EXPECT_EQ(slept.outcome.sent, passed.outcome.sent);
    EXPECT_EQ(slept.outcome.screen, passed.outcome.screen);
    EXPECT_LE(slept.waits, c.maxWaits);
    EXPECT_FALSE(slept.statusDrawn) << "nobody sees the status line";
  }
}

// A link whose caller has gone shows it only when read: a socket that the
// BBS shut down reads end of file, with no hang-up on the descriptor.
class GoneWhenReadLink : public fake::Link {
 public:
  using fake::Link::Link;
  bool CharWaiting() override {
    gone_ = true;
    return false;
  }
  int ReadChar() override {
    gone_ = true;
    return -1;
  }
  bool NoCarrier() override { return gone_; }

 private:
  bool gone_ = false;
};

// The read that finds the caller gone is followed by the carrier loss at
// once, not by a sleep until the next thing due.
TEST(CarrierLoss, FoundByAReadEndsTheVisitAtOnce) {
  fake::Platform fp;
  fp.clock.Set(2026, 12, 13, 10, 0, 5);
  fake::StartRemoteSession(fp);
  Door.DropFileKind = 9;
  GoneWhenReadLink link(fp.clock);
  int irq = 0;
  link.Open(1, irq, false);
  serial::InstallLink(&link);
  const long long before = fp.clock.NowMillis();
  EXPECT_THROW(Read(), plat::ProgramEnd);
  serial::InstallLink(nullptr);
  EXPECT_EQ(fp.clock.NowMillis(), before);
  EXPECT_NE(ScreenText(fp).find("Carrier lost ... Loading Test BBS"), std::string::npos);
}

// A serial device whose DCD drops while the door sleeps in its key wait:
// nothing wakes the wait, so the door looks at the line every second and
// ends the visit within a second of the drop.
class DcdLine : public fake::Link {
 public:
  DcdLine(fake::Clock& clock, long long dropAt)
      : fake::Link(clock), clock_(clock), dropAt_(dropAt) {}
  bool NoCarrier() override { return clock_.NowMillis() >= dropAt_; }
  bool CarrierNeedsPolling() const override { return true; }

 private:
  fake::Clock& clock_;
  long long dropAt_;
};

TEST(CarrierLoss, ADcdDropWhileTheDoorSleepsEndsTheVisitWithinASecond) {
  fake::Platform fp;
  fp.clock.Set(2026, 12, 13, 10, 0, 5);
  fake::StartRemoteSession(fp);
  Door.DropFileKind = 9;
  const long long dropAt = fp.clock.NowMillis() + 42500;
  DcdLine link(fp.clock, dropAt);
  int irq = 0;
  link.Open(1, irq, false);
  serial::InstallLink(&link);
  EXPECT_THROW(Read(), plat::ProgramEnd);
  serial::InstallLink(nullptr);
  EXPECT_EQ(Door.CarrierDropped, 1);
  EXPECT_GE(fp.clock.NowMillis(), dropAt);
  EXPECT_LE(fp.clock.NowMillis(), dropAt + 1000);
}

}  // namespace
