// The local screen: 80 x 25 cells of a CP437 character and a PC attribute
// byte (bits 0-3 foreground, 4-6 background, 7 blink), a cursor, and a text
// window that scrolls.  It interprets what the door writes to the console
// (text, CR, LF, BS, BEL, FF and the ANSI sequences the door emits) and takes
// direct cell writes.  It does no I/O: a Renderer draws it.
//
// A character written in column 80 leaves the cursor there with a wrap
// pending, as ANSI terminals do: the next character starts the next line,
// while CR, LF or a cursor move cancel the wrap, so a text that ends exactly
// at column 80 does not scroll the window by itself.
//
// Two colours are kept apart, as on the PC: the console device's own state,
// which only the sequences written through it change (so what the caller's
// terminal shows for a byte stream, the model shows too), and the program's
// current colour, for direct printing and clearing.
//
// Understood sequences: ESC[r;cH and ESC[r;cf (absolute, even outside the
// window; missing or 0 parameters are 1; clamped to the screen), ESC[nA/B/C/D,
// ESC[s / ESC[u, ESC[..m (0, 1, 5, 30-37, 40-47), ESC[2J (clears the window),
// ESC[K with 0, 1 or 2, ESC[?25h / ESC[?25l.  Anything else is dropped; a
// control byte inside a sequence ends it and then acts as usual; CAN and SUB
// cancel it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pc.h"

namespace plat {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = pc::kPlain;
  bool operator==(const Cell&) const = default;
};

class ScreenModel {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  using Image = std::array<std::uint16_t, kRows * kCols>;

  ScreenModel();

  // Console output: text and control sequences; a sequence may be split
  // across calls.  Coloured by the console's own state.
  void Write(std::string_view bytes);
  // Direct printing in the program's colour: CR, LF, BS, BEL and FF act,
  // every other byte is a glyph (ESC too).
  void Print(std::string_view bytes);

  // Direct cell write (1-based); does not move the cursor.
  void PutCell(int row, int col, std::uint8_t ch, std::uint8_t attr);
  const Cell& At(int row, int col) const;
  // Characters of one row as a string of CP437 bytes (for tests and logs).
  std::string RowText(int row) const;

  // Cursor, 1-based, absolute on the 25-row screen.
  void SetCursor(int row, int col);
  int CursorRow() const { return cursorRow_; }
  int CursorCol() const { return cursorCol_; }
  void SetCursorVisible(bool visible) {
    if (visible != cursorVisible_) Touch();
    cursorVisible_ = visible;
  }
  bool CursorVisible() const { return cursorVisible_; }

  // Text window: the rows that text scrolls within (1-23 while the status
  // line shows, else 1-25).  Setting it homes nothing.
  void SetWindow(int top, int bottom);
  int WindowTop() const { return windowTop_; }
  int WindowBottom() const { return windowBottom_; }

  // The program's colour, used for direct printing and clearing.
  void SetAttr(std::uint8_t attr) { attr_ = attr; }
  std::uint8_t Attr() const { return attr_; }

  // Clears the text window in the program's colour and homes the cursor to
  // its top-left cell (the console's own clear-screen).
  void ClearWindow();
  // Starts a new line: column 1 of the next row, scrolling the window when
  // the cursor stands on its last row.
  void NewLine();

  // Whether the sysop's terminal shows the model (the local display
  // switch); the model is kept up to date either way.
  void SetDisplayOn(bool on) {
    if (on != displayOn_) Touch();
    displayOn_ = on;
  }
  bool DisplayOn() const { return displayOn_; }

  // The 2000-word copy: low byte character, high byte attribute.
  Image Copy() const;

  // Bumped on every change; renderers use it to skip work.
  std::uint64_t Generation() const { return generation_; }
  // Bumped when the text window is cleared (a new screen or a redraw):
  // renderers paint every cell again, so nothing else that reached the
  // terminal survives a redraw.
  std::uint64_t ClearGeneration() const { return clearGeneration_; }
  // Number of BEL characters written so far.
  int Bells() const { return bells_; }

 private:
  void Byte(std::uint8_t b, std::uint8_t attr);
  void PutChar(std::uint8_t ch, std::uint8_t attr);
  void LineFeed(std::uint8_t attr);
  void ScrollWindow(std::uint8_t attr);
  void ClearCells(int row, int fromCol, int toCol, std::uint8_t attr);
  void ClearWindowIn(std::uint8_t attr);
  void ExecuteCsi(char final);
  void SelectGraphics(const int* params, int count);
  static int Index(int row, int col) { return (row - 1) * kCols + (col - 1); }
  void Touch() { ++generation_; }

  std::array<Cell, kRows * kCols> cells_{};
  int cursorRow_ = 1, cursorCol_ = 1;
  bool wrapPending_ = false;  // column 80 was written; next char wraps
  int savedRow_ = 1, savedCol_ = 1;  // ESC[s
  bool cursorVisible_ = true;
  int windowTop_ = 1, windowBottom_ = kRows;
  std::uint8_t attr_ = pc::kPlain;     // the program's colour
  std::uint8_t console_ = pc::kPlain;  // the console device's colour state
  bool displayOn_ = true;
  std::uint64_t generation_ = 0;
  std::uint64_t clearGeneration_ = 0;
  int bells_ = 0;

  // Escape-sequence parser state.
  enum class Parse { kText, kEsc, kCsi } parse_ = Parse::kText;
  std::string csiParams_;     // parameter and intermediate bytes so far
  bool csiOverflow_ = false;  // too long: the sequence is dropped at its end
};

}  // namespace plat
