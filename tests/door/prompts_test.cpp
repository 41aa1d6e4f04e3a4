// The top-ten viewer when the files are not as they should be: the caller
// always gets a list (or the apology), never the error screen, and the
// visit goes on.
#include "door/prompts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "bulletin/bulletin.h"
#include "platform/dos.h"
#include "platform/runerror.h"
#include "platform/signals.h"
#include "support/fake_platform.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class TopTenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fp.clock.Set(2026, 12, 13, 21, 0, 0);
    fake::StartRemoteSession(fp);
    Door.DropFileKind = 9;
  }
  static void Submit(const std::string& user, Int32 score) {
    Door.UserName = user;
    SubmitScore(score);
  }
  // Shows the list at once; the caller presses Enter at the pause.
  void View() {
    fp.link.CallerTypes("\r", fp.clock.NowMillis() + 1000);
    OfferTopTen("N");  // returns: the visit goes on
  }
  std::string Row(int row) { return fp.screen().RowText(row); }
  std::vector<std::string> Log() {
    return fs::exists("TRELLIS.ERR") ? dos::ReadLines("TRELLIS.ERR", 10) : std::vector<std::string>{};
  }

  fake::TempWorkDir dir;
  fake::Platform fp;
};

TEST_F(TopTenTest, BulletinThatCannotBeShownGivesTheListInMemory) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
    int number;
  } cases[] = {
      {"missing", [] { fs::remove("QUILLO.BLT"); }, 53},
      {"short", [] { fake::WriteFile("QUILLO.BLT", "one\r\ntwo\r\n"); }, 62},
      {"a FIFO", [] { fs::remove("QUILLO.BLT"); ASSERT_EQ(mkfifo("QUILLO.BLT", 0644), 0); }, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("QUILLO.BLT");
    fs::remove("TRELLIS.ERR");
    Submit("ANN LEE", 700);
    ASSERT_TRUE(BulletinUpToDate);
    c.spoil();
    View();
    EXPECT_EQ(Row(1).substr(0, 50), std::string(29, ' ') + "Quillo Top Ten Scores");
    EXPECT_EQ(Row(4).substr(0, 66), "           1. Ann Lee" + std::string(42, ' ') + "700");
    EXPECT_EQ(Row(14).substr(0, 79), std::string(79, '='));
    std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(0, 33), "Trellis: ERROR #  " + std::to_string(c.number) + "  in Line 91 ");
    EXPECT_NE(Door.StatusNoticeText.find(") on QUILLO.BLT"), std::string::npos);
  }
}

// When this visit's score could not be written, the bulletin on disk is
// out of date: the caller sees the list in memory, with the score.
TEST_F(TopTenTest, UnwrittenScoreIsShownFromMemory) {
  Submit("OLD TIMER", 500);
  {
    fake::LockHolder holder("QUILLO.LCK");
    ASSERT_TRUE(holder.Holding());
    dos::SetLockWait(50);
    Submit("ANN LEE", 700);
    dos::SetLockWait(dos::kLockWaitMillis);
  }
  ASSERT_FALSE(BulletinUpToDate);

  View();
  EXPECT_EQ(Row(4).substr(0, 21), "           1. Ann Lee");
  EXPECT_EQ(Row(5).substr(0, 23), "           2. Old Timer");
  EXPECT_EQ(fake::ReadFile("QUILLO.BLT").find("Ann Lee"), std::string::npos);
}

TEST_F(TopTenTest, NothingToShowGivesTheApology) {
  View();
  EXPECT_NE(fp.link.sent.find("Sorry, couldn't find the Top Ten List!"), std::string::npos);
  EXPECT_EQ(fp.link.sent.find("ERROR"), std::string::npos);
}

// A bulletin edited by hand (or an old list's name) may hold control
// characters: they are not sent to the caller.
TEST_F(TopTenTest, ControlCharactersAreNotSent) {
  Submit("ANN LEE", 700);
  std::vector<std::string> lines = dos::ReadLines("QUILLO.BLT", 14);
  lines[4] = "           2. Eve\x1b[2J\x1b[1;1HMallory\a";
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  fake::WriteFile("QUILLO.BLT", bytes);
  fp.link.sent.clear();
  View();
  EXPECT_NE(fp.link.sent.find("2. Eve[2J[1;1HMallory"), std::string::npos);
  EXPECT_EQ(fp.link.sent.find("Eve\x1b"), std::string::npos);
  EXPECT_EQ(fp.link.sent.find("Mallory\a"), std::string::npos);
  EXPECT_EQ(Row(5).substr(0, 35), "           2. Eve[2J[1;1HMallory   ");
}

TEST_F(TopTenTest, ListFileTroubleAtViewingTime) {
  Submit("ANN LEE", 700);
  // Shorter than 10 bytes: deleted, and the apology.
  fake::WriteFile("QUILLO.BUL", "X\r\n");
  View();
  EXPECT_FALSE(fs::exists("QUILLO.BUL"));
  EXPECT_NE(fp.link.sent.find("Sorry, couldn't find the Top Ten List!"), std::string::npos);

  // A FIFO in its place is neither read nor deleted: reported, and the
  // bulletin is shown.
  ASSERT_EQ(mkfifo("QUILLO.BUL", 0644), 0);
  View();
  EXPECT_TRUE(fs::is_fifo("QUILLO.BUL"));
  EXPECT_EQ(Row(4).substr(0, 21), "           1. Ann Lee");
  std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].substr(0, 33), "Trellis: ERROR #  75  in Line 90 ");
}

// The BBS closing the node while the door waits for the terminal's answer
// ends the visit at once: the wait no longer sleeps after a hang-up signal,
// so a probe that waited on would spin out its two seconds twice.
TEST(DetectTerminal, AHangupEndsTheProbeAtOnce) {
  fake::Platform fp;
  fp.clock.Set(2026, 12, 13, 21, 0, 0);
  fake::StartRemoteSession(fp);
  Door.DropFileKind = 9;
  Door.AnsiMode = 0;
  int waits = 0;
  fp.waiter.onWait = [&] {
    if (++waits > 100) throw std::runtime_error("the probe spins after the hang-up");
  };
  plat::SimulateHangup();
  EXPECT_THROW(DetectTerminal(), plat::ProgramEnd);
  plat::ClearHangupForTest();
  EXPECT_NE(fp.screen().RowText(10).find("Carrier lost"), std::string::npos);
}

// The probe's two-second wait counts on a clock that never steps: a step
// of the local clock while the terminal answers neither cuts it short nor
// stretches it.  The answer comes in two pieces, 1 and 1.5 s after the
// question, the clock stepping before the first.
TEST(DetectTerminal, TheWaitForTheAnswerIgnoresAClockStep) {
  for (long long step : {-3600 * 1000LL, 3600 * 1000LL}) {
    SCOPED_TRACE(step);
    fake::Platform fp;
    fp.clock.Set(2026, 12, 13, 21, 0, 0);
    fake::StartRemoteSession(fp);
    Door.AnsiMode = 0;
    const long long start = fp.clock.NowMillis();
    fp.clock.Step(step, start + 500);
    fp.link.CallerTypes("\x1b", start + 1000);
    fp.link.CallerTypes("[1;1R", start + 1500);
    DetectTerminal();
    EXPECT_EQ(Door.AnsiMode, -1);
    EXPECT_EQ(fp.link.sent, "\x1b[6n") << "asked once";
    EXPECT_EQ(fp.clock.NowMillis() - start, 1500);
  }
}

}  // namespace
