#include "game/leave.h"

#include <gtest/gtest.h>

#include "bulletin/bulletin.h"
#include "game/play.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace {

class LeaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fp.clock.Set(2026, 12, 13, 9, 30, 0);
    fake::StartRemoteSession(fp);
    Door.DropFileKind = 9;
    LastScore = 0;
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

TEST_F(LeaveTest, EarlierDayOfTheMonthEmptiesTheList) {
  struct Case {
    std::string stored;
    Int32 lastScore;
    bool emptied;
    std::string afterwards;
  } cases[] = {
      {" 15 \r\n", 0, true, " 13 \r\n"},
      {" 15 \r\n", 2500, true, " 13 \r\n"},
      {" 13 \r\n", 0, false, " 13 \r\n"},
      {" 1 \r\n", 0, false, " 1 \r\n"},
      {"junk\r\n", 0, false, "junk\r\n"},  // reads as 0: never emptied
      {"", 0, false, " 13 \r\n"},          // no line at all: as if missing
  };
  for (const Case& c : cases) {
    Door.UserName = "OLD TIMER";
    SubmitScore(3000);
    Door.UserName = "ANN LEE";
    fake::WriteFile("reset.dat", c.stored);
    LastScore = c.lastScore;
    CheckListReset();
    EXPECT_EQ(OldTimerListed(), !c.emptied) << c.stored;
    EXPECT_EQ(fake::ReadFile("reset.dat"), c.afterwards) << c.stored;
    std::string list = fake::ReadFile("QUILLO.BUL");
    if (c.emptied && c.lastScore > 0) {
      EXPECT_EQ(list.substr(0, 28), "QUILLO.BLT\r\n 2500 ,Ann Lee\r\n");
    } else if (c.emptied) {
      EXPECT_EQ(list.substr(12, 12), " 0 ,NO NAME\r");
    }
  }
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
