// The game's run state, in one place: the board, the move count, the last
// score and the two texts its screens draw.  Plain variables read and
// written in place, like the session record; a new process starts with all
// of them zero or empty, and ResetGameState puts them back so.
#pragma once

#include <array>
#include <cstdint>
#include <string>

using Int16 = std::int16_t;
using Int32 = std::int32_t;

// Indexed by hole number 1..33 (game/board.h); element 0 is unused.
extern std::array<Int16, 34> HolePeg;  // -1: a peg stands in the hole; 0: empty
extern Int16 MoveNumber;  // the move being entered; at the end, the jumps made
extern Int16 PegsLeft;    // 32 at the start
// Score of the last finished game, 0 until one finishes; kept from game to
// game, so quitting a later game hands it to the top-ten list again.
extern Int32 LastScore;
extern std::string PegGraphic;   // one screen row of a peg: four full blocks
extern std::string BannerTitle;  // "Q U I L L O": first line of the intro and closing screens

void ResetGameState();
