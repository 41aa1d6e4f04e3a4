/*
 * Turns console bytes into an 80 x 25 cell array with a three-state parser (text, ESC, CSI) whose
 * state lasts between Write calls, so a sequence may arrive split. Glyphs all pass through
 * PutChar, which holds back the wrap at column 80 until the next glyph. LineFeed scrolls only on
 * the window's bottom row. Each visible change calls Touch to bump the generation, and clearing
 * the window also bumps the clear generation.
 */
#include "platform/screen_model.h"

#include <algorithm>

#include "platform/ascii.h"

namespace plat {

namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kCan = 24;  // cancels a sequence
constexpr std::uint8_t kSub = 26;  // likewise

// Outside input reaches the console (the caller's echoed keys pass through
// the same path), so a sequence may not grow without end.
constexpr std::size_t kMaxCsiBytes = 32;
// A sequence with more than 16 parameters is dropped whole; the first 16 are not used.
constexpr int kMaxParams = 16;
// Each parameter saturates at 9999 as digits accumulate, so a long digit run cannot overflow an
// int.
constexpr int kMaxParamValue = 9999;
// Marks a position with no digits, told apart from an explicit 0 where ESC[J and ESC[K need it.
constexpr int kMissing = -1;

// Returned by reference from At for off-screen coordinates, so it needs static lifetime.
const Cell kOffScreen{};

}  // namespace

ScreenModel::ScreenModel() = default;

// --- Console output ---

void ScreenModel::Write(std::string_view bytes) {
  for (char c : bytes) {
    std::uint8_t b = static_cast<std::uint8_t>(c);
    switch (parse_) {
      case Parse::kText:
        if (b == kEsc)
          parse_ = Parse::kEsc;
        else
          Byte(b, console_);
        break;
      case Parse::kEsc:
        // A new CSI discards the bytes and overflow flag left by any earlier sequence.
        if (b == '[') {
          parse_ = Parse::kCsi;
          csiParams_.clear();
          csiOverflow_ = false;
        } else if (b == kEsc) {
          // ESC ESC: the first one is dropped, the second may start a sequence.
        } else {
          // A lone ESC is dropped; what follows is shown, not swallowed.
          parse_ = Parse::kText;
          if (b != kCan && b != kSub) Byte(b, console_);
        }
        break;
      case Parse::kCsi:
        if (b >= 0x20 && b <= 0x3F) {
          // Past 32 bytes the rest are discarded and the sequence is marked, so its final byte
          // executes nothing.
          if (csiParams_.size() < kMaxCsiBytes)
            csiParams_ += static_cast<char>(b);
          else
            csiOverflow_ = true;
        } else if (b >= 0x40 && b <= 0x7E) {
          parse_ = Parse::kText;
          if (!csiOverflow_) ExecuteCsi(static_cast<char>(b));
        } else if (b == kEsc) {
          // ESC inside a sequence abandons it unexecuted and may start a new one.
          parse_ = Parse::kEsc;
        } else {
          parse_ = Parse::kText;
          if (b != kCan && b != kSub) Byte(b, console_);
        }
        break;
    }
  }
}

// Print has no parser state: a sequence written here never changes how Write parses.
void ScreenModel::Print(std::string_view bytes) {
  for (char c : bytes) {
    std::uint8_t b = static_cast<std::uint8_t>(c);
    if (b == kEsc)
      PutChar(b, attr_);
    else
      Byte(b, attr_);
  }
}

void ScreenModel::Byte(std::uint8_t b, std::uint8_t attr) {
  switch (b) {
    case '\r':
      // CR cancels a pending wrap, so text ending at column 80 followed by CR LF moves down one
      // row, not two.
      cursorCol_ = 1;
      wrapPending_ = false;
      Touch();
      break;
    case '\n':
      LineFeed(attr);
      break;
    case '\b':
      // Backspace stops at column 1; it never moves to the row above.
      if (cursorCol_ > 1) --cursorCol_;
      wrapPending_ = false;
      Touch();
      break;
    case '\a':
      ++bells_;
      break;
    case '\f':
      // Form feed clears the window in the colour given and homes the cursor.
      ClearWindowIn(attr);
      break;
    default:
      PutChar(b, attr);
      break;
  }
}

void ScreenModel::PutChar(std::uint8_t ch, std::uint8_t attr) {
  // The wrap held back by a glyph in column 80 happens now: writing 81 glyphs from column 1 puts
  // the 81st at column 1 of the next row.
  if (wrapPending_) {
    cursorCol_ = 1;
    LineFeed(attr);
  }
  cells_[Index(cursorRow_, cursorCol_)] = Cell{ch, attr};
  if (cursorCol_ < kCols)
    ++cursorCol_;
  else
    wrapPending_ = true;
  Touch();
}

void ScreenModel::LineFeed(std::uint8_t attr) {
  wrapPending_ = false;
  // Below the window (reached by an absolute move) the cursor moves down to row 25 and then stays,
  // without scrolling.
  if (cursorRow_ == windowBottom_)
    ScrollWindow(attr);
  else if (cursorRow_ < kRows)
    ++cursorRow_;
  Touch();
}

void ScreenModel::ScrollWindow(std::uint8_t attr) {
  // Moves the window's rows up one in place; a forward copy works since the destination starts
  // before the source. With a window of 1-23, the end is row 24, so rows 24 and 25 stay.
  auto first = cells_.begin() + Index(windowTop_, 1);
  auto last = cells_.begin() + Index(windowBottom_ + 1, 1);
  std::copy(first + kCols, last, first);
  ClearCells(windowBottom_, 1, kCols, attr);
}

void ScreenModel::ClearCells(int row, int fromCol, int toCol, std::uint8_t attr) {
  for (int c = fromCol; c <= toCol; ++c) cells_[Index(row, c)] = Cell{' ', attr};
  Touch();
}

void ScreenModel::ExecuteCsi(char final) {
  std::string_view text = csiParams_;
  bool priv = !text.empty() && text.front() == '?';
  if (priv) text.remove_prefix(1);

  int params[kMaxParams];
  int count = 0;
  int value = kMissing;
  // ESC[12;5H yields params {12, 5}, count 2; ESC[;5H yields {kMissing, 5}.
  for (char c : text) {
    if (ascii::IsDigit(c)) {
      value = std::min(kMaxParamValue, (value == kMissing ? 0 : value * 10) + (c - '0'));
    } else if (c == ';') {
      if (count == kMaxParams) return;
      params[count++] = value;
      value = kMissing;
    } else {
      return;  // intermediates and other parameter forms: not ours
    }
  }
  if (count == kMaxParams) return;
  params[count++] = value;

  // Missing and 0 both mean 1 for positions and counts.
  auto n = [&](int i) { return i < count && params[i] > 0 ? params[i] : 1; };

  // Among private sequences only ?25h and ?25l act; any other mode is ignored.
  if (priv) {
    if ((final == 'h' || final == 'l') && count == 1 && params[0] == 25)
      SetCursorVisible(final == 'h');
    return;
  }
  switch (final) {
    case 'H':
    case 'f':
      SetCursor(n(0), n(1));
      break;
    case 'A':
      // Relative moves are not held to the window: ESC[5A on row 3 asks for row -2, which
      // SetCursor clamps to 1.
      SetCursor(cursorRow_ - n(0), cursorCol_);
      break;
    case 'B':
      SetCursor(cursorRow_ + n(0), cursorCol_);
      break;
    case 'C':
      SetCursor(cursorRow_, cursorCol_ + n(0));
      break;
    case 'D':
      SetCursor(cursorRow_, cursorCol_ - n(0));
      break;
    case 's':
      savedRow_ = cursorRow_;
      savedCol_ = cursorCol_;
      break;
    case 'u':
      SetCursor(savedRow_, savedCol_);
      break;
    case 'J':
      // Only parameter 2 clears; ESC[J and ESC[1J do nothing.
      if (params[0] == 2) ClearWindowIn(console_);
      break;
    case 'K':
      // ESC[K cancels a pending wrap but never moves the cursor.
      wrapPending_ = false;
      if (params[0] == kMissing || params[0] == 0)
        ClearCells(cursorRow_, cursorCol_, kCols, console_);
      else if (params[0] == 1)
        ClearCells(cursorRow_, 1, cursorCol_, console_);
      else if (params[0] == 2)
        ClearCells(cursorRow_, 1, kCols, console_);
      break;
    case 'm':
      SelectGraphics(params, count);
      break;
    default:
      break;
  }
}

// Attributes build up as on an ANSI terminal: 1 and 5 add to the colour, a
// colour keeps the brightness and blink bits, only 0 resets.
void ScreenModel::SelectGraphics(const int* params, int count) {
  for (int i = 0; i < count; ++i) {
    // ESC[m carries one missing parameter, which counts as 0: a reset.
    int p = params[i] == kMissing ? 0 : params[i];
    if (p == 0)
      console_ = pc::kPlain;
    else if (p == 1)
      console_ |= pc::kBright;
    else if (p == 5)
      console_ |= pc::kBlink;
    else if (p >= 30 && p <= 37)
      console_ = static_cast<std::uint8_t>((console_ & ~pc::kForegroundBits) | pc::PcColourOf(p - 30));
    else if (p >= 40 && p <= 47)
      console_ = static_cast<std::uint8_t>((console_ & ~pc::kBackgroundBits) | (pc::PcColourOf(p - 40) << 4));
  }
}

// --- Direct access ---

void ScreenModel::PutCell(int row, int col, std::uint8_t ch, std::uint8_t attr) {
  // Off-screen writes are ignored; the cursor and a pending wrap are left alone.
  if (row < 1 || row > kRows || col < 1 || col > kCols) return;
  cells_[Index(row, col)] = Cell{ch, attr};
  Touch();
}

const Cell& ScreenModel::At(int row, int col) const {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return kOffScreen;
  return cells_[Index(row, col)];
}

std::string ScreenModel::RowText(int row) const {
  std::string text;
  // A valid row always gives exactly 80 bytes; any other row gives an empty string.
  if (row < 1 || row > kRows) return text;
  for (int c = 1; c <= kCols; ++c) text += static_cast<char>(cells_[Index(row, c)].ch);
  return text;
}

void ScreenModel::SetCursor(int row, int col) {
  row = std::clamp(row, 1, kRows);
  col = std::clamp(col, 1, kCols);
  wrapPending_ = false;
  // A cursor put where it is changes nothing anyone sees: nothing is drawn
  // again for it.
  if (row == cursorRow_ && col == cursorCol_) return;
  cursorRow_ = row;
  cursorCol_ = col;
  Touch();
}

void ScreenModel::SetWindow(int top, int bottom) {
  // The bottom is clamped to at least the top, so a window is one row or more: SetWindow(20, 5)
  // gives 20-20.
  windowTop_ = std::clamp(top, 1, kRows);
  windowBottom_ = std::clamp(bottom, windowTop_, kRows);
}

void ScreenModel::ClearWindow() { ClearWindowIn(attr_); }

void ScreenModel::ClearWindowIn(std::uint8_t attr) {
  // Each row's clear calls Touch, and SetCursor cancels any pending wrap.
  for (int r = windowTop_; r <= windowBottom_; ++r) ClearCells(r, 1, kCols, attr);
  SetCursor(windowTop_, 1);
  ++clearGeneration_;
}

void ScreenModel::NewLine() {
  // Column 1 is set before the line feed, so the row scrolled in is entered at its start.
  cursorCol_ = 1;
  LineFeed(attr_);
}

ScreenModel::Image ScreenModel::Copy() const {
  // cells_ is row-major like Image, so index i maps straight across.
  Image image{};
  for (std::size_t i = 0; i < cells_.size(); ++i)
    image[i] = pc::CellWord(cells_[i].ch, cells_[i].attr);
  return image;
}

}  // namespace plat
