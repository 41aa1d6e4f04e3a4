// The game screen and the turn loop.
#pragma once

#include <string>

#include "door/session/session.h"

// Plays games until the caller leaves; ends the program through LeaveGame.
[[noreturn]] void PlayGame();
void DrawBoard();
void DrawPeg(int hole, int colour);
void DrawHoleLabel(int hole, int blink);
void DrawEmptyHole(int hole);
void ShowHelp();
