// The peg-solitaire board: the 33-hole cross, its start position, the jump
// rules, the end-of-game test and the score.  No screen or input code.
//
// Holes are numbered 1..33 row by row on a 7 x 7 grid whose 2 x 2 corners
// are cut away; hole 17 is the centre:
//
//            1  2  3
//            4  5  6
//      7  8  9 10 11 12 13
//     14 15 16 17 18 19 20
//     21 22 23 24 25 26 27
//           28 29 30
//           31 32 33
#pragma once

#include <array>

#include "game/state.h"  // the board itself: HolePeg, MoveNumber, PegsLeft

// Indexed by hole number 1..33; element 0 is unused.
extern const std::array<Int16, 34> HoleRow;  // screen row of the hole block's top-left cell
extern const std::array<Int16, 34> HoleCol;  // screen column of the same cell

// The start position: every hole but the centre holds a peg.
void NewGame();

// The hole's place on a grid read row by row with seven places per row:
// 7 x row + column - 15.  Holes two apart in a row differ by 2, in a
// column by 14.
Int16 GridIndex(int hole);
// The inverse of GridIndex for the indices of real holes.
Int16 HoleAtIndex(int index);

// The hole jumped over when the peg in `from` jumps into `to`, or 0 when the
// jump is illegal.  A horizontal jump needs both holes in one grid row: the
// index rule alone would let a peg jump from one row's end to the next
// row's start.
Int16 CheckJump(int from, int to);

// Performs a jump that CheckJump found legal.  MoveNumber is the turn
// loop's to advance.
void ApplyJump(int from, int jumped, int to);

// Whether any legal jump is left.
bool MovesRemain();

// The score of a finished game: 1000 for each peg fewer than six plus 3 per
// jump when five or fewer pegs are left, else 99 per jump.  Throws
// plat::RunError{6} (Overflow) when the board state is out of all range.
Int32 GameScore();

// One peg left, standing in the centre.
bool IsPerfectGame();
