// The sysop's screen mirrors what the caller sees: the caller's bytes, run
// through a terminal of their own, give the same rows 1-23 as the local
// screen.
#include <gtest/gtest.h>

#include "door/prompts.h"
#include "game/board.h"
#include "game/door_main.h"
#include "game/play.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace {

class MirrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fp.clock.Set(2026, 12, 13, 20, 0, 0);
    fake::StartRemoteSession(fp);
    Door.DropFileKind = 9;
    BannerTitle = "Q U I L L O";
    PegGraphic = std::string(4, '\xdb');
    LastScore = 0;
    NewGame();
  }
  void ExpectMirrored(const char* when) {
    caller.Write(fake::TakeSent(fp));
    for (int row = 1; row <= 23; ++row)
      for (int col = 1; col <= 80; ++col)
        ASSERT_EQ(fp.screen().At(row, col), caller.At(row, col))
            << when << ": row " << row << " col " << col << "\nlocal:  "
            << fp.screen().RowText(row) << "\ncaller: " << caller.RowText(row);
  }
  long long Later(double seconds) {
    return fp.clock.NowMillis() + static_cast<long long>(seconds * 1000);
  }

  fake::TempWorkDir dir;
  fake::Platform fp;
  plat::ScreenModel caller;
};

TEST_F(MirrorTest, IntroBoardHelpAndList) {
  fp.link.CallerTypes("\r");
  ShowIntro();
  ExpectMirrored("intro");

  fp.link.CallerTypes("5\r17\r", Later(1));
  fp.link.CallerTypes("h\r", Later(2));
  fp.link.CallerTypes("\r", Later(3));
  fp.link.CallerTypes("12\r", Later(4));
  fp.link.CallerTypes("q\r", Later(5));
  fp.link.CallerTypes("y", Later(6));
  fp.link.CallerTypes("\r", Later(7));
  EXPECT_THROW(PlayGame(), plat::ProgramEnd);
  caller.Write(fake::TakeSent(fp));
  // The last screen, the closing one, is mirrored too (the thanks scroll
  // both sides alike).
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(fp.screen().RowText(row), caller.RowText(row));
}

TEST_F(MirrorTest, PressEnterOnTheLastRowScrollsNeitherSide) {
  DrawBoard();
  ExpectMirrored("board");
  Door.CursorRow = 22;
  Door.CursorCol = 1;
  fp.link.CallerTypes("\r");
  PressEnter();
  ExpectMirrored("after the pause");
  EXPECT_NE(fp.screen().RowText(3).find("\xdb 1\xdb"), std::string::npos);
}

}  // namespace
