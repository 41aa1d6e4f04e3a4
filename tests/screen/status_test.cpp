/*
 * Draws the two status rows, 24 and 25, with StatusLine and checks fixed column ranges of them on
 * the fake local screen. SetUp pins the clock at 14:05 and fills the session with a caller who
 * logged on at 13:50, so every field has a known value. Cases call SetUp again to put those fields
 * back before changing one through a lambda. Only the columns owned by the changed field and its
 * neighbours are compared.
 */
#include "screen/status.h"

#include <gtest/gtest.h>

#include <functional>

#include "door/session/session.h"
#include "support/fake_platform.h"

namespace {

class StatusTest : public ::testing::Test {
 protected:
  // Logon at 13:50 against a 14:05 clock gives 15 minutes online. The drop-file level 100 differs
  // from the adjusted 110, so both show.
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
    // Takes columns first to last, counted from 1 and inclusive: Cols(25, 1, 2) is the first two
    // characters of row 25.
    return Row(r).substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
  }
  fake::Platform fp;
};

TEST_F(StatusTest, SecShowsTheLevelTheDropFileGaveBesideTheAdjustedOne) {
  StatusLine();
  // The drop-file level is in parentheses and the adjusted level comes after the '='. SecurityText
  // shows whatever level it is given beside the same original.
  EXPECT_EQ(Cols(25, 15, 26), "Sec(100)=110");
  EXPECT_EQ(SecurityText(7), "Sec(100)=7");
}

// A notice stays on row 25 for its minute, counted on a clock that never
// steps; then the caller's fields come back.
TEST_F(StatusTest, ANoticeLastsItsMinuteThroughAClockStep) {
  // The clock is stepped by nothing, by an hour back and by an hour forward. Each time the notice
  // still shows one second before kNoticeSeconds have passed, and the usual row comes back on the
  // next second.
  for (long long step : {0LL, -3600 * 1000LL, 3600 * 1000LL}) {
    SCOPED_TRACE(step);
    SetUp();
    StatusNotice("the list is locked");
    fp.clock.Step(step, fp.clock.NowMillis() + 10 * 1000);
    fp.clock.Advance((kNoticeSeconds - 1) * 1000);
    StatusLine();
    EXPECT_EQ(Cols(25, 1, 18), "the list is locked");
    fp.clock.Advance(1000);
    StatusLine();
    EXPECT_EQ(Cols(25, 1, 13), "G (12-01-26) ");
  }
}

// The information page's cells for a caller, field by field.
TEST_F(StatusTest, CallerFieldsInTheirCells) {
  struct Case {
    const char* what;
    std::function<void()> set;
    int row, first, last;
    std::string want;
  } cases[] = {
      {"node below 10 takes a blank", [] { Door.NodeNumber = 7; }, 24, 1, 3, "7 ("},
      {"node 12 takes none", [] { Door.NodeNumber = 12; }, 24, 1, 3, "12("},
      {"error correction marked", [] { Door.ErrorCorrecting = 1; }, 24, 1, 18,
       "1 (38400E) ANN LEE"},
      {"any non-zero value marks it", [] { Door.ErrorCorrecting = -1; }, 24, 3, 10,
       "(38400E)"},
      {"never in a local session",
       [] {
         Door.ErrorCorrecting = 1;
         Door.LocalMode = 1;
       },
       24, 3, 9, "(38400)"},
      {"the door's name centred", [] {}, 24, 33, 46, " Quillo v2.3  "},
      {"a name reaching its column pushes it two on",
       [] { Door.UserName = std::string(24, 'N'); }, 24, 33, 48, "NN  Quillo v2.3 "},
      {"a name ending just before it leaves it", [] { Door.UserName = std::string(23, 'N'); },
       24, 33, 45, "NQuillo v2.3 "},
      {"minutes online and logon time", [] {}, 24, 70, 80, "  15 13:50 "},
      {"no sysop-next flag but for PCBoard", [] { Door.SysopNextFlag = "X"; }, 24, 73, 75,
       "5 1"},
      {"the PCBoard sysop-next flag",
       [] {
         Door.DropFileKind = 1;
         Door.SysopNextFlag = "X";
       },
       24, 73, 75, "5X1"},
      {"ANSI caller", [] { Door.AnsiMode = -1; }, 25, 1, 2, "G "},
      {"plain caller", [] { Door.AnsiMode = 0; }, 25, 1, 2, "A "},
      {"times on 5", [] { Door.TimesOn = 5; }, 25, 27, 45, "Times On= 5   Up:Dn"},
      {"times on 12", [] { Door.TimesOn = 12; }, 25, 27, 44, "Times On=12  Up:Dn"},
      {"times on 123", [] { Door.TimesOn = 123; }, 25, 27, 45, "Times On=123  Up:Dn"},
      {"times on 1234", [] { Door.TimesOn = 1234; }, 25, 27, 47, "Times On=1,234  Up:Dn"},
      {"times on 12345", [] { Door.TimesOn = 12345; }, 25, 27, 48, "Times On=12,345  Up:Dn"},
      {"transfers", [] {
         Door.TotalUploads = 3;
         Door.TotalDownloads = 40;
       },
       25, 38, 51, "  Up:Dn=3:40  "},
      {"time left and the clock", [] {}, 25, 60, 80, "HOME=Help   45 14:05 "},
  };
  for (const Case& c : cases) {
    // Both resets run, so a field one case sets, such as LocalMode or DropFileKind, cannot leak
    // into the next case.
    ResetDoorSession();
    SetUp();
    Door.MinutesAllowed = 60;  // 15 minutes in the door: 45 left
    Door.DoorStartMinute = 13 * 60 + 50;
    c.set();
    StatusLine();
    EXPECT_EQ(Cols(c.row, c.first, c.last), c.want) << c.what;
  }
}

// Whatever a field holds, it stays inside its own columns: the fields after
// it are drawn whole.  A number too wide for its field shows as "*"s.
TEST_F(StatusTest, EveryFieldStaysInItsColumns) {
  // Time left is right-aligned ending at column 73 and minutes online ending at column 73 of row
  // 24. A value too wide for its field is shown as '*'s, and a text field is cut at the column
  // where the next field starts.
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
  // Only SetUp runs between cases here, so each case must change just fields that SetUp puts back.
  for (const Case& c : cases) {
    SetUp();
    c.set();
    StatusLine();
    EXPECT_EQ(Cols(c.row, c.first, c.last), c.want) << c.what;
  }
}

}  // namespace
