#include "screen/status.h"

#include <gtest/gtest.h>

#include <functional>

#include "door/session/session.h"
#include "support/fake_platform.h"

namespace {

class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fp.clock.Set(2026, 12, 13, 14, 5, 0);
    fake::StartRemoteSession(fp);
    Door.LogonTimeText = "13:50";
    Door.LogonMinute = 13 * 60 + 50;
    Door.LastCallDate = "12-01-26";
    Door.TimesOn = 12;
    Door.OriginalSecurityLevel = 100;
    Door.SecurityLevel = 110;
  }
  std::string Row(int r) { return fp.screen().RowText(r); }
  // Columns first..last (1-based) of a status row.
  std::string Cols(int r, int first, int last) {
    return Row(r).substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
  }
  fake::Platform fp;
};

TEST_F(StatusTest, SecShowsTheLevelTheDropFileGaveBesideTheAdjustedOne) {
  StatusLine();
  EXPECT_EQ(Cols(25, 15, 26), "Sec(100)=110");
  EXPECT_EQ(SecurityText(7), "Sec(100)=7");
}

// Whatever a field holds, it stays inside its own columns: the fields after
// it are drawn whole.  A number too wide for its field shows as "*"s.
TEST_F(StatusTest, EveryFieldStaysInItsColumns) {
  struct Case {
    const char* what;
    std::function<void()> set;
    int row, first, last;
    std::string want;
  } cases[] = {
      {"time left above 9999", [] { Door.MinutesAllowed = 32767; }, 25, 70, 80,
       "**** 14:05 "},
      {"time left 1000 from column 70", [] { Door.MinutesAllowed = 1000; }, 25, 69, 74,
       " 1000 "},
      {"time left 999 from column 71", [] { Door.MinutesAllowed = 999; }, 25, 69, 74,
       "  999 "},
      {"minutes online far off", [] { Door.LogonMinute = 9999; }, 24, 70, 80,
       " *** 13:50 "},
      {"a long name stops before the minutes online",
       [] { Door.UserName = std::string(90, 'N'); }, 24, 68, 80, "NN  15 13:50 "},
      {"a long last-call date stops before Sec", [] { Door.LastCallDate = "12-01-2026xyz"; },
       25, 3, 15, "(12-01-2026xS"},
      {"a wide level from the drop file stops before Times On",
       [] { Door.OriginalSecurityLevel = Door.SecurityLevel = 2147483647; }, 25, 15, 36,
       "Sec(21474836Times On=1"},
      {"huge transfer counts stop before HOME=Help",
       [] { Door.TotalUploads = Door.TotalDownloads = -2147483647 - 1; }, 25, 58, 69,
       "-2HOME=Help "},
  };
  for (const Case& c : cases) {
    SetUp();
    c.set();
    StatusLine();
    EXPECT_EQ(Cols(c.row, c.first, c.last), c.want) << c.what;
  }
}

}  // namespace
