#include "screen/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "door/session/session.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"
#include "screen/display.h"
#include "screen/local.h"
#include "serial/serial.h"
#include "support/temp_dir.h"

namespace {

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fp.clock.Set(2026, 3, 7, 8, 9, 10);
    fake::StartRemoteSession(fp);
  }
  fake::TempWorkDir dir;
  fake::Platform fp;
};

TEST_F(ReportTest, ShowsTheErrorLogsOneLineAndEnds) {
  fake::WriteFile("TRELLIS.ERR", "earlier line\r\n");
  EXPECT_THROW(ReportError(53, 30), plat::ProgramEnd);
  EXPECT_EQ(fake::ReadFile("TRELLIS.ERR"),
            "earlier line\r\nTrellis: ERROR #  53  in Line 30  ON 03-07-2026 AT 08:09:11\r\n");  // after the pause
  EXPECT_EQ(Door.LocalMode, 1) << "a configuration section switches to local";
  EXPECT_EQ(fp.link.sent, "") << "the caller gets nothing";
  const plat::ScreenModel& screen = fp.screen();
  EXPECT_EQ(screen.RowText(20).substr(19), "File not found  Aborting......." + std::string(30, ' '));
  EXPECT_EQ(screen.At(20, 20).attr, 140);
  EXPECT_EQ(screen.At(20, 36).attr, 15);
  int hashes = 0;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      if (screen.At(r, c).ch == '#') {
        ++hashes;
        EXPECT_TRUE(r >= 8 && r <= 15 && c >= 20 && c <= 67) << r << "," << c;
        EXPECT_EQ(screen.At(r, c).attr, 207);
      }
  EXPECT_GT(hashes, 40);
}

TEST_F(ReportTest, OtherSectionsStayRemoteAndUnknownNumbersAreUndefined) {
  struct Case {
    int number, line;
    std::string text, logged;
  } cases[] = {
      {62, 45, "Input Past End", "Trellis: ERROR #  62  in Line 45 "},
      {8, 0, "Undefined error", "Trellis: ERROR #  8  in Line 0 "},
      {-3, 71, "Undefined error", "Trellis: ERROR # -3  in Line 71 "},
  };
  for (const Case& c : cases) {
    std::remove("TRELLIS.ERR");
    EXPECT_THROW(ReportError(c.number, c.line), plat::ProgramEnd);
    EXPECT_EQ(Door.LocalMode, 0);
    EXPECT_EQ(fp.screen().RowText(20).substr(19, c.text.size()), c.text);
    EXPECT_EQ(fake::ReadFile("TRELLIS.ERR").substr(0, c.logged.size()), c.logged);
  }
}

TEST_F(ReportTest, AKeyEndsTheWaitEarly) {
  fp.keyboard.Type("x", fp.clock.NowMillis() + 500);
  EXPECT_THROW(ReportError(61, 0), plat::ProgramEnd);
  EXPECT_EQ(fp.clock.NowMillis() - ((8 * 3600 + 9 * 60 + 10) * 1000LL), 500);
}

// The two ends of an error screen that comes before the door ends.  A
// screen followed by the reporter's gives way to a key, which the
// reporter's own pause does not see; a screen that ends the door quietly
// stays its whole time and logs nothing.
TEST_F(ReportTest, PausesBeforeTheEnd) {
  struct Case {
    const char* what;
    std::function<void()> end;
    long long elapsed;
    const char* logged;
  } cases[] = {
      {"reported", [] { ReportErrorAfterPause(3, 52, 131); }, 500 + DelayMillis(2),
       "Trellis: ERROR #  52  in Line 131 "},
      {"quiet", [] { EndAfterPause(3); }, DelayMillis(3), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("TRELLIS.ERR");
    fp.keyboard.Type("x", fp.clock.NowMillis() + 500);
    const long long start = fp.clock.NowMillis();
    EXPECT_THROW(c.end(), plat::ProgramEnd);
    EXPECT_EQ(fp.clock.NowMillis() - start, c.elapsed);
    const std::string log =
        std::filesystem::exists("TRELLIS.ERR") ? fake::ReadFile("TRELLIS.ERR") : "";
    EXPECT_EQ(log.substr(0, std::string(c.logged).size()), c.logged);
    EXPECT_EQ(log.empty(), std::string(c.logged).empty());
    while (!fp.keyboard.ReadKey().empty()) {
    }
  }
}

TEST_F(ReportTest, AnUnwritableLogStillEndsTheProgram) {
  std::filesystem::create_directory("TRELLIS.ERR");
  EXPECT_THROW(ReportError(53, 0), plat::ProgramEnd);
}

// A file the door gets over (the score list, say): the sysop reads which
// file failed on row 25 for a minute, whatever redraws the status line in
// between; the log gets the usual line; the caller sees nothing of it and
// the program goes on.
TEST_F(ReportTest, FileFailureIsLoggedAndShownOnTheStatusLineForAMinute) {
  fp.screen().Write("caller's text");
  ReportFileFailure(plat::RunError{70, 90}, "QUILLO.BUL");
  EXPECT_EQ(fake::ReadFile("TRELLIS.ERR"),
            "Trellis: ERROR #  70  in Line 90  ON 03-07-2026 AT 08:09:10\r\n");
  EXPECT_EQ(fp.link.sent, "");
  const plat::ScreenModel& screen = fp.screen();
  std::string notice = "Permission denied (70) on QUILLO.BUL - see TRELLIS.ERR";
  auto noticeShown = [&] { return screen.RowText(25) == notice + std::string(80 - notice.size(), ' '); };
  EXPECT_TRUE(noticeShown()) << screen.RowText(25);
  EXPECT_EQ(screen.At(25, 1).attr, PackAttr(14, 4));
  EXPECT_EQ(screen.At(25, 80).attr, PackAttr(14, 4));
  EXPECT_EQ(screen.RowText(24).substr(0, 3), "1 (") << "row 24 keeps the caller's data";
  EXPECT_EQ(screen.RowText(1).substr(0, 13), "caller's text");

  fp.clock.Advance(59 * 1000);
  ClearScreen(0);  // redraws the status line
  EXPECT_TRUE(noticeShown());
  fp.clock.Advance(1000);
  ClearScreen(0);
  EXPECT_EQ(screen.RowText(25).substr(0, 2), "G ") << "a minute later the usual row";
}

TEST_F(ReportTest, FileFailureNoticeKeepsTheEndOfALongPath) {
  std::string path = "/srv/bbs/" + std::string(60, 'd') + "/text/QUILLO.BLT";
  ReportFileFailure(plat::RunError{76, 91}, path);
  std::string row = fp.screen().RowText(25);
  EXPECT_EQ(row.substr(0, 30), "Path not found (76) on ...dddd");
  EXPECT_EQ(row.substr(80 - 34), "/text/QUILLO.BLT - see TRELLIS.ERR");
}

TEST_F(ReportTest, FileFailureWithTheDisplayOffOnlyLogs) {
  Door.LocalDisplay = 0;
  plat::ScreenModel::Image before = fp.screen().Copy();
  ReportFileFailure(plat::RunError{61, 92}, "QUILLOG.BLT");
  EXPECT_TRUE(fp.screen().Copy() == before);
  EXPECT_EQ(fake::ReadFile("TRELLIS.ERR").substr(0, 33), "Trellis: ERROR #  61  in Line 92 ");
}

// The log is the door's own file: a link in its place (to /etc/nologin,
// say, or any file the door's user may write) or another user's file is
// never written.  The sysop reads on row 25 that the line was not logged.
TEST_F(ReportTest, ALogThatIsNotTheDoorsOwnIsNeverWritten) {
  fake::WriteFile("Victim", "victim\n");
  ASSERT_EQ(symlink("Victim", "TRELLIS.ERR"), 0);
  ReportFileFailure(plat::RunError{61, 91}, "QUILLO.BLT");
  EXPECT_EQ(Door.StatusNoticeText, "Disk Full (61) on QUILLO.BLT - TRELLIS.ERR: Permission denied");
  EXPECT_THROW(ReportError(53, 0), plat::ProgramEnd);
  EXPECT_EQ(fake::ReadFile("Victim"), "victim\n");
  EXPECT_FALSE(std::filesystem::exists("Nologin"));
  std::filesystem::remove("TRELLIS.ERR");
  ASSERT_EQ(symlink("Nologin", "TRELLIS.ERR"), 0);
  ReportFileFailure(plat::RunError{61, 91}, "QUILLO.BLT");
  EXPECT_FALSE(std::filesystem::exists("Nologin")) << "created where the link points";

  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's file";
  std::filesystem::remove("TRELLIS.ERR");
  fake::WriteFile("TRELLIS.ERR", "theirs\n");
  ASSERT_EQ(chown("TRELLIS.ERR", 65534, 65534), 0);
  ReportFileFailure(plat::RunError{70, 90}, "QUILLO.LCK");
  EXPECT_EQ(fake::ReadFile("TRELLIS.ERR"), "theirs\n");
  EXPECT_EQ(Door.StatusNoticeText, "Permission denied (70) on QUILLO.LCK - TRELLIS.ERR: Permission denied");
}

}  // namespace
