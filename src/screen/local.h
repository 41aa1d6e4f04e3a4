// Services on the sysop's side only: they work on the local screen and
// keyboard and never send anything to the caller.
#pragma once

#include <cstdint>
#include <string>

#include "platform/screen_model.h"

void BigText(const std::string& text, const std::string& fillChar, int row, int column,
             int attribute);
int PackAttr(int fg, int bg);
struct FgBg {
  int fg;
  int bg;
};
FgBg UnpackAttr(int attribute);
struct RowCol {
  int row;
  int col;
};
RowCol LocalBackspace();
void SaveScreen(plat::ScreenModel::Image& image);
void FlushKeyboard();

// The sysop's error screen: "ERROR!" in large blinking white-on-red letters
// at row 8, column 20, and the cursor at row 20, column 20 for the message.
// It is shown even with the local display switched off.
// clearAll clears all 25 rows; otherwise the text window is cleared and the
// status line stays.  Either way the window becomes the whole screen.
void ErrorBanner(bool clearAll);

// Whether the sysop's terminal shows the local screen (F9).  The local
// screen itself follows the caller's either way.
void ShowLocalScreen(bool on);

// The local console's current colour (a foreground of 16-31 blinks).
void LocalColor(int fg, int bg);
// Moves the local cursor.
void LocalLocate(int row, int col);
// Writes text on the local console at the cursor, optionally ending the line.
// Such messages for the sysop alone are shown even with the local display
// switched off.
void LocalPrint(const std::string& text, bool lineEnd);
