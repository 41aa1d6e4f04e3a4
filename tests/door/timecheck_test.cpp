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
void Read(Int32 timeLimit = 0) { GetInput(0, timeLimit, 10, 0, 1, "", 15, 0, 0, 0, 1); }

TEST(SecondsBetween, WrapsAtMidnightAndTakesASetBackClockAsNoTime) {
  struct Case {
    Int32 from, to, seconds;
  } cases[] = {
      {10, 20, 10},
      {86390, 5, 15},         // past midnight
      {86399, 0, 1},
      {100, 100, 0},
      {0, 43199, 43199},      // up to half a day forward
      {100, 99, 0},           // the clock went back a second
      {7200, 3600, 0},        // an hour back (daylight saving ends)
      {0, 86400 + 30, 30},    // a due second counted past the day's end
  };
  for (const Case& c : cases)
    EXPECT_EQ(SecondsBetween(c.from, c.to), c.seconds) << c.from << " -> " << c.to;
}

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

// Daylight saving ends at 02:00 and the clock goes back to 01:00: the caller
// is neither timed out at once nor left idle for an extra hour.
TEST(ClockSetBack, InactivityCountsFromTheStep) {
  fake::Platform fp;
  fp.clock.Set(2026, 10, 25, 1, 59, 0);
  fake::StartLocalSession(fp);
  Door.DoorStartMinute = Door.LogonMinute = 30;  // started at 00:30
  bool stepped = false;
  fp.waiter.onWait = [&] {
    if (!stepped && fp.clock.NowMillis() >= DaySecond(1, 59, 30) * 1000) {
      fp.clock.Set(2026, 10, 25, 1, 0, 0);
      stepped = true;
    }
  };
  EXPECT_THROW(Read(), plat::ProgramEnd);
  ASSERT_TRUE(stepped);
  EXPECT_NE(ScreenText(fp).find("Keyboard timeout after 5.0 minutes"), std::string::npos);
  // The step came during a 30-second sleep; the door's first look after it
  // was at 01:00:30, and 301 s idle from there ends the visit.
  EXPECT_EQ(fp.clock.NowMillis() / 1000, DaySecond(1, 5, 31) + 2);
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

}  // namespace
