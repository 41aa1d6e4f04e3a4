// The print primitive and its companions.  Every text for the caller goes
// through Display, which sends one byte string to the local console and,
// unless the door runs locally, to the caller.
#pragma once

#include <string>

#include "door/session/session.h"

struct ColorPieces {
  std::string fg;  // ESC "[1;33;"
  std::string bg;  // "44m"
};

ColorPieces AnsiColor(int fg, int bg);
// The 10-byte colour sequence of a foreground and background pair.
std::string ColorSequence(int fg, int bg);
// Makes a string that begins with a colour sequence blink.
std::string BlinkSequence(std::string s, int fg, int bg);
void StripMarkup(std::string& s);

void Display(std::string text, int fg, int bg, int blink, int bell, int row,
             int column, int newLine, int centre, int letterCase, int markup);
void NewLines(int n);
void ClearScreen(int bg);
void ClrEol(int row, int column, int bg);
