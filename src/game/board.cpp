/*
 * Keeps the board as one peg flag per hole and decides each jump on a seven-wide grid index: a
 * jump is a difference of 2 within one row or 14 within one column, and the jumped hole sits at
 * the mean index. NewGame must run before anything reads HolePeg, ApplyJump expects a jump
 * CheckJump has passed, and the turn loop keeps MoveNumber.
 */
#include "game/board.h"

#include "platform/runerror.h"

// Block (grid row r, grid column c) starts at screen row 2 + 3 (r - 1) and
// column 22 + 4 (c - 1).
const std::array<Int16, 34> HoleRow = {
    0,                                 //
    2,  2,  2,                         // holes 1-3
    5,  5,  5,                         // 4-6
    8,  8,  8,  8,  8,  8,  8,         // 7-13
    11, 11, 11, 11, 11, 11, 11,        // 14-20
    14, 14, 14, 14, 14, 14, 14,        // 21-27
    17, 17, 17,                        // 28-30
    20, 20, 20,                        // 31-33
};
const std::array<Int16, 34> HoleCol = {
    0,                                 //
    30, 34, 38,                        // holes 1-3
    30, 34, 38,                        // 4-6
    22, 26, 30, 34, 38, 42, 46,        // 7-13
    22, 26, 30, 34, 38, 42, 46,        // 14-20
    22, 26, 30, 34, 38, 42, 46,        // 21-27
    30, 34, 38,                        // 28-30
    30, 34, 38,                        // 31-33
};

namespace {
constexpr int kHoles = 33;
constexpr int kCentre = 17;
constexpr Int16 kPeg = -1;
constexpr Int16 kEmpty = 0;
constexpr int kErrOverflow = 6;

bool IsHole(int h) { return h >= 1 && h <= kHoles; }
}  // namespace

void NewGame() {
  MoveNumber = 0;
  PegsLeft = 32;
  // HolePeg[0] is never set or read here; the holes run 1..33.
  for (int h = 1; h <= kHoles; ++h) HolePeg[h] = kPeg;
  HolePeg[kCentre] = kEmpty;
}

Int16 GridIndex(int hole) {
  int i;
  // Example: hole 1 (row 1, column 3) gives 7 + 3 - 15 = -5 and hole 28 (row 6, column 3) gives 28
  // + 2 = 30.
  if (hole <= 3) {
    i = hole - 6;
  } else if (hole <= 6) {
    i = hole - 2;
  } else if (hole <= 27) {
    i = hole;
  } else if (hole <= 30) {
    i = hole + 2;
  } else {
    i = hole + 6;
  }
  return static_cast<Int16>(i);
}

Int16 HoleAtIndex(int index) {
  int h;
  if (index <= 1) {
    h = index + 6;
  } else if (index <= 6) {
    h = index + 2;
  } else if (index <= 27) {
    h = index;
  } else if (index <= 32) {
    h = index - 2;
  } else {
    h = index - 6;
  }
  return static_cast<Int16>(h);
}

// Example: 5 to 17 gives indices 3 and 17, d = 14, mean 10, so hole 10 is jumped; 13 to 15 gives d
// = 2, but rows 8 and 11 differ, so 0.
Int16 CheckJump(int from, int to) {
  if (!IsHole(from) || HolePeg[from] == kEmpty) return 0;
  if (!IsHole(to) || HolePeg[to] == kPeg) return 0;
  int a = GridIndex(from);
  int b = GridIndex(to);
  int d = b > a ? b - a : a - b;
  if (d == 2) {
    if (HoleRow[from] != HoleRow[to]) return 0;
  } else if (d != 14) {
    return 0;
  }
  Int16 jumped = HoleAtIndex((a + b) / 2);  // a + b is even for d = 2 or 14
  if (HolePeg[jumped] == kEmpty) return 0;
  return jumped;
}

void ApplyJump(int from, int jumped, int to) {
  HolePeg[from] = kEmpty;
  HolePeg[jumped] = kEmpty;
  HolePeg[to] = kPeg;
  --PegsLeft;
}

bool MovesRemain() {
  // Tries every pair of holes through CheckJump, at most 33 x 33 calls, and stops at the first
  // legal jump.
  for (int from = 1; from <= kHoles; ++from) {
    if (HolePeg[from] == kEmpty) continue;
    for (int to = 1; to <= kHoles; ++to) {
      if (CheckJump(from, to) != 0) return true;
    }
  }
  return false;
}

Int32 GameScore() {
  // Example: one peg after 31 counted moves gives 4 x 1000 + 93 = 4093; eight pegs after 24 moves
  // gives 99 x 24 = 2376, and that branch passes the Int16 limit beyond 330 moves.
  int score = PegsLeft <= 5 ? (5 - PegsLeft) * 1000 + 3 * MoveNumber : 99 * MoveNumber;
  if (score < INT16_MIN || score > INT16_MAX) throw plat::RunError{kErrOverflow};
  return score;
}

bool IsPerfectGame() { return PegsLeft == 1 && HolePeg[kCentre] == kPeg; }
