/*
 * Tests the peg-board rules on a 33-hole cross, where HolePeg marks a peg with -1 and an empty
 * hole with 0. SetBoard writes a position straight into the shared globals HolePeg, PegsLeft and
 * MoveNumber, so each case runs CheckJump, MovesRemain, GameScore or IsPerfectGame on exactly that
 * state. NewGame gives the opening board of 32 pegs at move 0. The last test plays a full solution
 * through CheckJump and ApplyJump.
 */
#include "game/board.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/runerror.h"

namespace {

// A board holding pegs in exactly these holes.
void SetBoard(const std::set<int>& pegs) {
  // Holes not in the set are cleared, so nothing from an earlier case survives.
  for (int h = 1; h <= 33; ++h) HolePeg[h] = pegs.count(h) ? -1 : 0;
  PegsLeft = static_cast<Int16>(pegs.size());
  // Each jump removes one of the opening 32 pegs, so n pegs means 32 - n moves made.
  MoveNumber = static_cast<Int16>(32 - pegs.size());
}

TEST(Board, GridIndexAgreesWithTheScreenLayout) {
  for (int h = 1; h <= 33; ++h) {
    // Screen rows step by 3 from 2 and columns by 4 from 22, giving a 7 by 7 grid position counted
    // from 1; row 4, column 4 gives 7*4+4-15 = 17.
    int row = (HoleRow[h] - 2) / 3 + 1;
    int col = (HoleCol[h] - 22) / 4 + 1;
    EXPECT_EQ(GridIndex(h), 7 * row + col - 15) << "hole " << h;
    EXPECT_EQ(HoleAtIndex(GridIndex(h)), h) << "hole " << h;
  }
}

TEST(Board, OnlyFourJumpsAtTheStart) {
  NewGame();
  EXPECT_EQ(PegsLeft, 32);
  EXPECT_EQ(MoveNumber, 0);
  std::set<std::vector<int>> legal;
  // The range runs one past each end of the holes, so out-of-range numbers must also give 0.
  for (int from = -1; from <= 35; ++from) {
    for (int to = -1; to <= 35; ++to) {
      // CheckJump returns the jumped hole, or 0 for an illegal move.
      if (int jumped = CheckJump(from, to)) legal.insert({from, jumped, to});
    }
  }
  // Every opening jump lands in the empty centre.
  EXPECT_EQ(legal, (std::set<std::vector<int>>{{5, 10, 17}, {15, 16, 17}, {19, 18, 17}, {29, 24, 17}}));
}

TEST(Board, CheckJumpOnPositions) {
  struct Case {
    std::set<int> pegs;
    int from, to, jumped;
  } cases[] = {
      {{1, 2}, 1, 3, 2},
      {{1, 4}, 1, 9, 4},
      {{10, 17}, 10, 24, 17},
      {{26, 25}, 26, 24, 25},
      {{24, 25}, 24, 26, 25},
      {{32, 29}, 32, 24, 29},
      {{9, 16, 17}, 9, 17, 0},   // diagonal: index difference 8
      {{9, 17}, 9, 25, 0},       // index difference 16
      {{7}, 7, 9, 0},            // nothing to jump over
      {{1, 2, 3}, 1, 3, 0},      // target taken
      {{2}, 1, 3, 0},            // no peg to move
      {{1, 2}, 1, 1, 0},
      {{1, 2}, 0, 3, 0},
      {{32, 33}, 33, 34, 0},
      // Across the end of a long row: index difference 2, but two rows.
      {{12, 13}, 12, 14, 0},
      {{14, 15}, 15, 13, 0},
      {{13, 14}, 13, 15, 0},
      {{14, 13}, 14, 12, 0},
      {{19, 20}, 19, 21, 0},
      {{21, 22}, 22, 20, 0},
      {{20, 21}, 20, 22, 0},
      {{21, 20}, 21, 19, 0},
  };
  for (const Case& c : cases) {
    SetBoard(c.pegs);
    EXPECT_EQ(CheckJump(c.from, c.to), c.jumped) << c.from << " to " << c.to;
  }
}

TEST(Board, MovesRemainExactlyWhenAJumpIsLegal) {
  struct Case {
    std::set<int> pegs;
    bool remain;
  } cases[] = {
      {{1, 2, 3}, false},
      {{2, 5, 10, 17, 24, 29, 32}, false},  // a full centre column: no jump at all
      {{13, 14}, false},                    // only a jump across a row's end
      {{20, 21, 22}, true},                 // 21 over 22 into 23
      {{1, 2}, true},
      {{16, 17}, true},
      {{1, 33}, false},
  };
  for (const Case& c : cases) {
    SetBoard(c.pegs);
    EXPECT_EQ(MovesRemain(), c.remain) << testing::PrintToString(c.pegs);
  }
  NewGame();
  EXPECT_TRUE(MovesRemain());
}

TEST(Board, ScoreByPegsLeft) {
  struct Case {
    int pegs;
    Int32 score;
  } cases[] = {{1, 4093}, {2, 3090}, {3, 2087}, {4, 1084}, {5, 81}, {6, 2574}, {7, 2475}, {8, 2376}};
  for (const Case& c : cases) {
    PegsLeft = static_cast<Int16>(c.pegs);
    MoveNumber = static_cast<Int16>(32 - c.pegs);
    EXPECT_EQ(GameScore(), c.score) << c.pegs << " pegs";
  }
  // Forty pegs cannot fit on a 33-hole board, so scoring this state must raise RunError rather
  // than return a number.
  PegsLeft = 40;
  MoveNumber = 400;  // no real game gets here
  EXPECT_THROW(GameScore(), plat::RunError);
}

TEST(Board, PerfectGameNeedsTheLastPegInTheCentre) {
  struct Case {
    std::set<int> pegs;
    bool perfect;
  } cases[] = {{{17}, true}, {{16}, false}, {{17, 33}, false}, {{}, false}};
  for (const Case& c : cases) {
    SetBoard(c.pegs);
    EXPECT_EQ(IsPerfectGame(), c.perfect) << testing::PrintToString(c.pegs);
  }
}

TEST(Board, WholePerfectGame) {
  const int moves[][2] = {{5, 17},  {8, 10},  {1, 9},   {3, 1},   {10, 8},  {7, 9},   {11, 3},
                          {13, 11}, {16, 4},  {1, 9},   {14, 16}, {16, 4},  {18, 16}, {20, 18},
                          {18, 6},  {3, 11},  {23, 9},  {4, 16},  {21, 23}, {24, 22}, {30, 18},
                          {27, 25}, {31, 23}, {16, 28}, {33, 31}, {31, 23}, {22, 24}, {24, 26},
                          {11, 25}, {26, 24}, {29, 17}};
  NewGame();
  for (const auto& m : moves) {
    ASSERT_TRUE(MovesRemain()) << "before " << m[0] << " to " << m[1];
    int jumped = CheckJump(m[0], m[1]);
    ASSERT_NE(jumped, 0) << m[0] << " to " << m[1];
    ApplyJump(m[0], jumped, m[1]);
    // ApplyJump is called directly, so the test counts the move itself; the final sum check
    // expects ApplyJump to leave MoveNumber unchanged.
    ++MoveNumber;
  }
  EXPECT_EQ(PegsLeft, 1);
  EXPECT_EQ(MoveNumber + PegsLeft, 32);
  EXPECT_EQ(HolePeg[17], -1);
  EXPECT_TRUE(IsPerfectGame());
  // One peg after 31 moves scores 4000 + 3 × 31.
  EXPECT_EQ(GameScore(), 4093);
}

}  // namespace
