#include "game/leave.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "bulletin/bulletin.h"
#include "door/prompts.h"
#include "game/play.h"
#include "game/state.h"
#include "platform/dos.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures";

plat::LocalTime Date(int year, int month, int day) {
  plat::LocalTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = 12;
  return t;
}

class LeaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fp.clock.Set(2026, 12, 13, 9, 30, 0);
    fake::StartRemoteSession(fp);
    Door.DropFileKind = 9;
    Door.UserName = "OLD TIMER";
    SubmitScore(3000);
    Door.UserName = "ANN LEE";
  }
  bool OldTimerListed() { return fake::ReadFile("QUILLO.BUL").find("Old Timer") != std::string::npos; }

  fake::TempWorkDir dir;
  fake::Platform fp;
};

TEST_F(LeaveTest, FirstLeaveCreatesResetDatAndKeepsTheList) {
  CheckListReset();
  EXPECT_EQ(fake::ReadFile("reset.dat"), " 13 \r\n");
  EXPECT_TRUE(OldTimerListed());
}

// reset.dat is rewritten with today's day on every leave; the list is
// emptied when today's day is smaller than the stored one, or when the file
// was last written in an earlier month (a month without visitors).
TEST_F(LeaveTest, NewPeriodEmptiesTheList) {
  struct Case {
    std::string stored;
    plat::LocalTime written;
    Int32 lastScore;
    bool emptied;
  } cases[] = {
      {" 15 \r\n", Date(2026, 12, 1), 0, true},
      {" 15 \r\n", Date(2026, 12, 1), 2500, true},
      {" 13 \r\n", Date(2026, 12, 13), 0, false},
      {" 1 \r\n", Date(2026, 12, 1), 0, false},
      {" 1 \r\n", Date(2026, 11, 30), 0, true},   // no visitor since November
      {" 13 \r\n", Date(2025, 12, 13), 0, true},  // nor for a year
      {" 20 \r\n", Date(2027, 1, 20), 0, true},   // a clock set back: the day still counts
      {" 5 \r\n", Date(2027, 1, 5), 0, false},
      {"junk\r\n", Date(2026, 12, 1), 0, false},  // reads as 0
      {"junk\r\n", Date(2026, 11, 1), 0, true},
      {"", Date(2026, 11, 1), 0, false},          // no line at all: as if missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.stored) + " written " + std::to_string(c.written.year) +
                 "-" + std::to_string(c.written.month));
    Door.UserName = "OLD TIMER";
    SubmitScore(3000);
    Door.UserName = "ANN LEE";
    fake::WriteFile("reset.dat", c.stored);
    dos::SetFileModified("reset.dat", c.written);
    LastScore = c.lastScore;
    CheckListReset();
    EXPECT_EQ(OldTimerListed(), !c.emptied);
    EXPECT_EQ(fake::ReadFile("reset.dat"), " 13 \r\n");
    plat::LocalTime stamp = dos::FileModified("reset.dat");
    EXPECT_EQ(stamp.month * 100 + stamp.day, 1213) << "stamped with the door's clock";
    std::string list = fake::ReadFile("QUILLO.BUL");
    if (c.emptied && c.lastScore > 0) {
      EXPECT_EQ(list.substr(0, 28), "QUILLO.BLT\r\n 2500 ,Ann Lee\r\n");
    } else if (c.emptied) {
      EXPECT_EQ(list.substr(12, 12), " 0 ,NO NAME\r");
    }
  }
  EXPECT_FALSE(fs::exists("TRELLIS.ERR"));
}

// The old rule stored only ever smaller days and stopped resetting after a
// few months; now every month starts afresh, visited or not.
TEST_F(LeaveTest, ResetKeepsWorkingMonthAfterMonth) {
  struct Leave {
    int year, month, day;
    bool emptied;
  } leaves[] = {
      {2026, 12, 13, false},  // first leave ever: creates reset.dat
      {2026, 12, 20, false}, {2027, 1, 5, true},  {2027, 1, 31, false}, {2027, 2, 1, true},
      {2027, 2, 1, false},   {2027, 3, 15, true}, {2027, 3, 16, false}, {2027, 5, 20, true},
      {2027, 6, 1, true},    {2027, 7, 1, true},
  };
  for (const Leave& l : leaves) {
    SCOPED_TRACE(std::to_string(l.year) + "-" + std::to_string(l.month) + "-" + std::to_string(l.day));
    fp.clock.Set(l.year, l.month, l.day, 9, 30, 0);
    Door.UserName = "OLD TIMER";
    SubmitScore(3000);
    Door.UserName = "ANN LEE";
    LastScore = 0;
    CheckListReset();
    EXPECT_EQ(OldTimerListed(), !l.emptied);
    EXPECT_EQ(fake::ReadFile("reset.dat"), " " + std::to_string(l.day) + " \r\n");
  }
}

// A reset empties the entries but keeps the sysop's bulletin path.
TEST_F(LeaveTest, ResetKeepsTheBulletinPath) {
  fs::create_directory("Bbs");
  fs::remove("QUILLO.BLT");
  fake::WriteFile("QUILLO.BUL", "BBS\\TOPTEN.BLT\r\n 3000 ,Old Timer\r\n" + std::string(
                                    " 0 ,NO NAME\r\n 0 ,NO NAME\r\n 0 ,NO NAME\r\n 0 ,NO NAME\r\n"
                                    " 0 ,NO NAME\r\n 0 ,NO NAME\r\n 0 ,NO NAME\r\n 0 ,NO NAME\r\n"
                                    " 0 ,NO NAME\r\n"));
  fake::WriteFile("reset.dat", " 20 \r\n");
  LastScore = 2500;
  CheckListReset();
  EXPECT_EQ(fake::ReadFile("QUILLO.BUL"), fake::ReadFile((kFixtures / "reset" / "QUILLO.BUL").string()));
  EXPECT_EQ(dos::ReadLines("Bbs/TOPTEN.BLT", 100).at(3).substr(0, 22), "           1. Ann Lee ");
  EXPECT_TRUE(fs::exists("Bbs/TOPTENG.BLT"));
  EXPECT_FALSE(fs::exists("QUILLO.BLT"));
}

// reset.dat that cannot be read or written: the failure is reported, the
// list is not touched (it would otherwise be emptied on every leave), and
// the visit goes on.
TEST_F(LeaveTest, ResetDatFailuresLeaveTheListAlone) {
  fake::WriteFile("TRELLIS.ERR", "");
  struct Case {
    const char* what;
    std::function<void()> make;
    int number;
  } cases[] = {
      {"a FIFO", [] { ASSERT_EQ(mkfifo("reset.dat", 0644), 0); }, 75},
      {"a folder", [] { fs::create_directory("reset.dat"); }, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("reset.dat");
    fs::remove("TRELLIS.ERR");
    c.make();
    CheckListReset();
    EXPECT_TRUE(OldTimerListed());
    std::vector<std::string> log = dos::ReadLines("TRELLIS.ERR", 10);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(0, 33), "Trellis: ERROR #  " + std::to_string(c.number) + "  in Line 93 ");
    EXPECT_NE(Door.StatusNoticeText.find(") on reset.dat"), std::string::npos);
    EXPECT_FALSE(fs::is_regular_file("reset.dat"));
  }
}

// reset.dat is the door's own file: a link in its place (even one of the
// door's user) or another user's file is refused like any failure of
// reset.dat, the file a link leads to stays as it was, and a day planted
// there never empties the list.
TEST_F(LeaveTest, ResetDatOfAnotherOwnerOrALinkIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's files";
  const std::string planted = " 20 \r\n";  // a later day: the list would be emptied
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"another user's link",
       [] {
         ASSERT_EQ(symlink("Victim", "reset.dat"), 0);
         ASSERT_EQ(lchown("reset.dat", 65534, 65534), 0);
       }},
      {"the door user's link", [] { ASSERT_EQ(symlink("Victim", "reset.dat"), 0); }},
      {"another user's file",
       [&] {
         fake::WriteFile("reset.dat", planted);
         ASSERT_EQ(chown("reset.dat", 65534, 65534), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("reset.dat");
    fs::remove("TRELLIS.ERR");
    fake::WriteFile("Victim", planted);
    c.make();
    CheckListReset();
    EXPECT_TRUE(OldTimerListed());
    EXPECT_EQ(fake::ReadFile("Victim"), planted);
    EXPECT_EQ(fake::ReadFile("reset.dat"), planted);
    std::vector<std::string> log = dos::ReadLines("TRELLIS.ERR", 10);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(0, 33), "Trellis: ERROR #  70  in Line 93 ");
    EXPECT_NE(Door.StatusNoticeText.find("(70) on reset.dat"), std::string::npos);
  }
}

// Every reader of the leave (reset.dat, the list, the bulletin in the
// viewer) reads only the lines it uses: huge files cost no memory.
TEST_F(LeaveTest, HugeFilesCostNoMemory) {
  fake::WriteFile("reset.dat", " 13 \r\n");
  for (const char* name : {"reset.dat", "QUILLO.BUL", "QUILLO.BLT"})
    fs::resize_file(name, 200LL << 20);  // a hole of NUL bytes after the lines used
  fp.link.CallerTypes("\r", fp.clock.NowMillis() + 1000);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    int rc = 0;
    try {
      CheckListReset();
      OfferTopTen("N");
    } catch (...) {
      rc = 2;
    }
    getrusage(RUSAGE_SELF, &after);
    bool shown = fp.screen().RowText(4).find("Old Timer") != std::string::npos;
    _exit(rc != 0 ? rc : after.ru_maxrss - before.ru_maxrss < 16 * 1024 && shown ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists("TRELLIS.ERR"));
}

TEST_F(LeaveTest, LeavingOffersTheFreshListAndEndsTheVisit) {
  fake::WriteFile("reset.dat", " 20 \r\n");
  LastScore = 1200;
  fp.link.CallerTypes("\r");            // yes, show the list
  fp.link.CallerTypes("\r", fp.clock.NowMillis() + 2000);  // the pause after it
  EXPECT_THROW(LeaveGame(), plat::ProgramEnd);
  const std::string& sent = fp.link.sent;
  size_t offer = sent.find("Would you like to see the Top Ten List? [Y/n] > ");
  ASSERT_NE(offer, std::string::npos);
  size_t shown = sent.find("Ann Lee", offer);
  ASSERT_NE(shown, std::string::npos);
  EXPECT_EQ(sent.find("Old Timer", offer), std::string::npos);
  size_t closing = sent.find("Another of the Ravenhall Collection of Multi-BBS doors, supporting");
  EXPECT_GT(closing, shown);
  EXPECT_NE(sent.find("Thank you for using ", closing), std::string::npos);
}

}  // namespace
