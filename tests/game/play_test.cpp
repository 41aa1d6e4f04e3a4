#include "game/play.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "game/board.h"
#include "game/door_main.h"
#include "game/state.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"
#include "support/new_game.h"
#include "support/temp_dir.h"

namespace {

const std::string E = "\x1b";
const std::string R = "\x1b[0m";

std::string At(int row, int col) {
  return E + "[" + std::to_string(row) + ";" + std::to_string(col) + "f";
}

class PlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartNewGame(fp);
  }
  long long Later(double seconds) {
    return fp.clock.NowMillis() + static_cast<long long>(seconds * 1000);
  }
  // Plays until the caller's script runs out and the door ends the visit.
  void Play() { EXPECT_THROW(PlayGame(), plat::ProgramEnd); }

  fake::TempWorkDir dir;
  fake::Platform fp;
};

TEST_F(PlayTest, FirstMoveOnTheCallersScreen) {
  fp.link.CallerTypes("5\r17\rq\rn");
  Play();
  const std::string& sent = fp.link.sent;
  // The first screen of the game.
  EXPECT_NE(sent.find(At(14, 1) + E + "[1;35;40mMove # 1" + R), std::string::npos);
  EXPECT_NE(sent.find(At(16, 1) + E + "[1;33;40mPegs Left = 32 " + R), std::string::npos);
  EXPECT_NE(sent.find(At(18, 1) + E + "[1;37;40m" + std::string(20, ' ') + R + At(18, 1) + E +
                      "[1;37;40mMove from " + R),
            std::string::npos);
  // The chosen peg blinks, then the jump repaints three holes.
  EXPECT_NE(sent.find(At(6, 35) + E + "[1;37;40m" + E + "[5;37;40m 5" + R), std::string::npos);
  EXPECT_NE(sent.find(At(18, 13) + E + "[1;37;40mto " + R), std::string::npos);
  std::string jump = At(5, 34) + E + "[1;37;40m    " + R + At(6, 34) + E + "[1;37;40m  5 " + R +
                     At(7, 34) + E + "[1;37;40m    " + R + At(8, 34) + E + "[1;37;40m    " + R +
                     At(9, 34) + E + "[1;37;40m 10 " + R + At(10, 34) + E + "[1;37;40m    " + R;
  EXPECT_NE(sent.find(jump), std::string::npos);
  std::string peg = E + "[1;31;40m" + std::string(4, '\xdb') + R;
  EXPECT_NE(sent.find(At(11, 34) + peg + At(12, 34) + peg + At(13, 34) + peg + At(12, 35) + E +
                      "[1;37;40m17" + R),
            std::string::npos);
  EXPECT_NE(sent.find("Move # 2"), std::string::npos);
  EXPECT_NE(sent.find("Pegs Left = 31 "), std::string::npos);
}

TEST_F(PlayTest, InvalidMovesAreRefusedAndAskedAgain) {
  // Centre hole empty; a negative, a huge and a non-number; a bad target
  // after a good source; a diagonal; a jump off the end of a long row.
  fp.link.CallerTypes("17\r");
  fp.link.CallerTypes("-5\r", Later(3));
  fp.link.CallerTypes("99999999999", Later(6));
  fp.link.CallerTypes("\r", Later(7));
  fp.link.CallerTypes("abc\r", Later(9));
  fp.link.CallerTypes("5\rx\r", Later(12));
  fp.link.CallerTypes("q\rn", Later(15));
  Play();
  const std::string& sent = fp.link.sent;
  std::string invalid = At(18, 1) + E + "[1;31;40mInvalid move!          " + R + "\a";
  size_t count = 0;
  for (size_t at = sent.find(invalid); at != std::string::npos; at = sent.find(invalid, at + 1))
    ++count;
  EXPECT_EQ(count, 5u);
  // The second prompt's failure stops the blinking label first.
  size_t unblink = sent.find(At(6, 35) + E + "[1;37;40m 5" + R);
  EXPECT_NE(unblink, std::string::npos);
  EXPECT_LT(unblink, sent.rfind(invalid));
  EXPECT_EQ(sent.find("Move # 2"), std::string::npos);
}

// A move answer is a hole or a letter: a fourth character is refused with
// the caller's bell (one for a whole paste), so a long answer cannot run
// over the board; three characters do not end the answer by themselves.
TEST_F(PlayTest, MoveAnswersTakeAtMostThreeCharacters) {
  fp.link.CallerTypes(std::string(500, '7'));
  fp.link.CallerTypes("\r", Later(1));
  fp.link.CallerTypes("5xy\b\b\r17\rq\rn", Later(3));
  Play();
  const std::string& sent = fp.link.sent;
  for (int col = 11; col <= 13; ++col)
    EXPECT_NE(sent.find(At(18, col) + E + "[1;32;40m7" + R), std::string::npos) << col;
  EXPECT_EQ(sent.find(At(18, 14) + E + "[1;32;40m7" + R), std::string::npos);
  // One bell refuses the paste, one comes with "Invalid move!".
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '\a'), 2);
  EXPECT_NE(sent.find("Invalid move!"), std::string::npos) << "777 is no hole";
  EXPECT_NE(sent.find("Move # 2"), std::string::npos) << "5, then 17";
}

TEST_F(PlayTest, TypedNumbersAreReadLikeTheOriginal) {
  struct Case {
    std::string from;
    bool legal;
  } cases[] = {{" 5", true}, {"5a", true}, {"4.6", true}, {"5.5", false}, {"05", true}};
  for (const Case& c : cases) {
    NewGame();
    fp.link.sent.clear();
    fp.link.CallerTypes(c.from + "\r17\rq\rn", Later(1));
    Play();
    EXPECT_EQ(fp.link.sent.find("Move # 2") != std::string::npos, c.legal) << c.from;
  }
}

TEST_F(PlayTest, HelpAndRedrawKeepTheMoveNumber) {
  fp.link.CallerTypes("5\r17\rh\r");
  fp.link.CallerTypes("\r", Later(2));  // the pause after the instructions
  fp.link.CallerTypes("R\rq\rn", Later(3));
  Play();
  const std::string& sent = fp.link.sent;
  size_t help = sent.find(At(2, 1) + E +
                          "[1;37;40m Quillo is a puzzle with 32 pegs arranged in a cross shape "
                          "with the" + R);
  ASSERT_NE(help, std::string::npos);
  EXPECT_NE(sent.find(" Jumps are made horizontally or vertically but not diagonally.", help),
            std::string::npos);
  EXPECT_NE(sent.find("ENTER", help), std::string::npos);
  EXPECT_EQ(sent.find("Move # 3"), std::string::npos);
  size_t again = sent.find("Move # 2", help);
  ASSERT_NE(again, std::string::npos);
  EXPECT_NE(sent.find("Move # 2", again + 1), std::string::npos) << "after R";
}

TEST_F(PlayTest, StartOverBeginsAFreshBoard) {
  fp.link.CallerTypes("5\r17\rs\rq\rn");
  Play();
  EXPECT_EQ(PegsLeft, 32);
  EXPECT_EQ(HolePeg[17], 0);
  EXPECT_EQ(LastScore, 0);
}

TEST_F(PlayTest, PerfectGameIsShownAndRecordedAs5000) {
  HolePeg.fill(0);
  HolePeg[5] = HolePeg[10] = -1;
  PegsLeft = 2;
  MoveNumber = 30;
  fp.link.CallerTypes("5\r17\rn");
  fp.link.CallerTypes("n", Later(1));   // no top-ten list
  Play();
  const std::string& sent = fp.link.sent;
  EXPECT_NE(sent.find(At(12, 24) + E + "[1;32;40mYour score for this game is 4093" + R),
            std::string::npos);
  EXPECT_NE(sent.find(At(14, 1) + E + "[1;31;40m" + E + "[5;31;40m!!!! A PERFECT Game !!!!" +
                      R + "\a"),
            std::string::npos);
  EXPECT_NE(sent.find(At(20, 21) + E + "[1;33;40mWould you like to play again [y/N] ? " + R),
            std::string::npos);
  EXPECT_EQ(LastScore, 5000);
  EXPECT_EQ(fake::ReadFile("QUILLO.BUL").substr(0, 28), "QUILLO.BLT\r\n 5000 ,Ann Lee\r\n");
}

// The play-again question is centred on row 20 over the credits beside the
// board: nothing of them may show after it.
TEST_F(PlayTest, PlayAgainQuestionLeavesNothingOfTheCreditsBehind) {
  HolePeg.fill(0);
  HolePeg[5] = HolePeg[10] = -1;
  PegsLeft = 2;
  MoveNumber = 30;
  fp.link.CallerTypes("5\r17\rn");
  fp.link.CallerTypes("n", Later(1));
  Play();
  const std::string question = "Would you like to play again [y/N] ? ";
  const std::string& sent = fp.link.sent;
  size_t asked = sent.find(question);
  ASSERT_NE(asked, std::string::npos);
  plat::ScreenModel caller;
  caller.Write(sent.substr(0, sent.find(R, asked) + R.size()));
  EXPECT_EQ(caller.RowText(20), std::string(20, ' ') + question + std::string(23, ' '));
  EXPECT_EQ(caller.CursorCol(), 58);
}

TEST_F(PlayTest, StuckGameClearsTheScreenAndScores) {
  HolePeg.fill(0);
  HolePeg[1] = HolePeg[2] = HolePeg[31] = -1;
  PegsLeft = 3;
  MoveNumber = 28;
  fp.link.CallerTypes("1\r3\r");
  fp.link.CallerTypes("y", Later(10));  // play again
  fp.link.CallerTypes("q\rn", Later(11));
  Play();
  const std::string& sent = fp.link.sent;
  size_t stuck = sent.find(At(10, 26) + E + "[1;36;40mNo more moves are possible!" + R + "\a");
  ASSERT_NE(stuck, std::string::npos);
  EXPECT_NE(sent.rfind(E + "[2J", stuck), std::string::npos);
  // Two pegs after 29 jumps: 3 x 1000 + 3 x 29.
  EXPECT_NE(sent.find("Your score for this game is 3087", stuck), std::string::npos);
  EXPECT_EQ(LastScore, 3087);
  // The new game after "y" starts at move 1 with 32 pegs.
  EXPECT_NE(sent.find("Pegs Left = 32 ", stuck), std::string::npos);
}

}  // namespace
