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

// How Display shows a text.  The defaults are the common case: bright
// white on black at the print position, and nothing else.
struct DisplayOptions {
  int fg = 15;           // foreground 0..15
  int bg = 0;            // background 0..7
  int row = 0;           // 1..23, or 0 for CursorRow
  int column = 0;        // 1..80, or 0 for CursorCol
  bool blink = false;    // the text blinks
  bool bell = false;     // a BEL follows the text, on the caller's side only
  bool newLine = false;  // one new line after the text
  bool centre = false;   // the column centres the visible text
  int letterCase = 0;    // 1: upper case first; -1: lower case; else as given
  bool markup = false;   // colour markup is interpreted
};

void Display(std::string text, const DisplayOptions& options = {});
void NewLines(int n);
void ClearScreen(int bg);
void ClrEol(int row, int column, int bg);
