/*
 * Models a fixed-size text screen for the tests: Write runs each byte through a small
 * escape-sequence state machine and hands control bytes to Control, printable bytes to Print and
 * finished CSI sequences to Dispatch. Print, LineFeed and Erase change a row-major grid of cells,
 * each holding a byte and the attributes current when it was written, while the 1-based row_ and
 * col_ and the pending-wrap flag wrap_ track the cursor. Difference compares two terminals cell by
 * cell, then by cursor, then by current attributes, and names the first mismatch.
 */
#include "support/ansi_terminal.h"

#include <algorithm>
#include <vector>

namespace testterm {

namespace {

constexpr unsigned char kEsc = 0x1b;

// Parameters of digits and ';' (an empty one is 0); false for anything else.
bool Numbers(std::string_view params, std::vector<int>& out) {
  out.clear();
  int value = 0;
  for (char ch : params) {
    if (ch == ';') {
      out.push_back(value);
      value = 0;
    } else if (ch >= '0' && ch <= '9') {
      value = std::min(value * 10 + (ch - '0'), 9999);
    } else {
      return false;
    }
  }
  out.push_back(value);
  return true;
}

}  // namespace

void Terminal::Write(std::string_view bytes) {
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // Controls act inside a sequence too; ESC starts a new one; CAN and SUB
    // cancel it.
    if (c == kEsc) {
      // Any sequence in progress is dropped and its collected parameters cleared.
      state_ = State::kEsc;
      params_.clear();
      continue;
    }
    if (c == 0x18 || c == 0x1a) {
      state_ = State::kGround;
      continue;
    }
    // The state is kept here, so a CR inside a half-read CSI takes effect and the sequence then
    // continues.
    if (c < 0x20) {
      Control(c);
      continue;
    }
    // DEL is dropped in every state.
    if (c == 0x7f) continue;
    switch (state_) {
      case State::kGround:
        Print(c);
        break;
      case State::kEsc:
        // ESC [ opens a CSI; an intermediate such as '(' waits for one more byte, as in ESC ( B;
        // any other byte ends a two-byte escape with no effect.
        if (c == '[') state_ = State::kCsi;
        else if (c >= 0x20 && c <= 0x2f) state_ = State::kEscInter;
        else state_ = State::kGround;
        break;
      case State::kEscInter:
        if (c >= 0x30) state_ = State::kGround;
        break;
      case State::kCsi:
        // Parameter bytes, private markers included, are kept for Numbers to accept or reject.
        if (c >= 0x30 && c <= 0x3f) {
          params_ += static_cast<char>(c);
        } else if (c >= 0x40 && c <= 0x7e) {
          state_ = State::kGround;
          Dispatch(c);
        } else if (c >= 0x80) {
          state_ = State::kGround;
        } else {
          // An intermediate byte inside a CSI makes the rest ignored up to its final byte.
          state_ = State::kCsiIgnore;
        }
        break;
      case State::kCsiIgnore:
        if (c >= 0x40) state_ = State::kGround;
        break;
    }
  }
}

void Terminal::Control(unsigned char c) {
  switch (c) {
    case '\r': col_ = 1; wrap_ = false; break;
    case '\n': case '\v': case '\f': LineFeed(); break;
    case '\b':
      if (col_ > 1) --col_;
      wrap_ = false;
      break;
    case '\t':
      // Tab stops fall at 9, 17, 25 and so on: from column 3, 2/8*8+9 gives 9; from column 9, 8+9
      // gives 17; never past the last column.
      col_ = std::min(kCols, (col_ - 1) / 8 * 8 + 9);
      wrap_ = false;
      break;
    default: break;  // BEL and the rest show nothing
  }
}

void Terminal::LineFeed() {
  wrap_ = false;
  if (row_ < kRows) {
    ++row_;
    return;
  }
  // At the bottom row the screen scrolls: every row moves up one and the last row is blanked.
  std::move(cells_.begin() + kCols, cells_.end(), cells_.begin());
  // The new line takes the current background, as xterm's does.
  Erase(kRows, 1, kRows, kCols);
}

void Terminal::Print(unsigned char c) {
  // Deferred wrap: a byte in the last column leaves the cursor there, and only the next printable
  // byte first moves to the next line, scrolling if needed.
  if (wrap_) {
    col_ = 1;
    LineFeed();
  }
  // Row 2, column 3 is index kCols + 2.
  cells_[(row_ - 1) * kCols + (col_ - 1)] = {c, attr_};
  if (col_ == kCols) wrap_ = true;
  else ++col_;
}

void Terminal::Erase(int fromRow, int fromCol, int toRow, int toCol) {
  // An erased cell takes the current colour whole, as in most terminals:
  // the strictest comparison.
  const Attr blank = attr_;
  // The range runs over the row-major index, so an erase from the cursor to the screen end covers
  // the rest of the current row and every row below.
  for (int i = (fromRow - 1) * kCols + fromCol - 1; i <= (toRow - 1) * kCols + toCol - 1; ++i)
    cells_[i] = {' ', blank};
}

void Terminal::Dispatch(unsigned char final) {
  std::vector<int> n;
  if (!Numbers(params_, n)) return;
  const int first = n[0];
  // A missing or zero count moves one cell, so ESC [ A and ESC [ 0 A act alike.
  const int count = std::max(first, 1);
  switch (final) {
    case 'H':
    case 'f':
      row_ = std::clamp(first, 1, kRows);
      // A missing column means 1, and positions beyond the screen are clamped to its edge.
      col_ = std::clamp(n.size() > 1 ? n[1] : 1, 1, kCols);
      wrap_ = false;
      break;
    case 'A': row_ = std::max(1, row_ - count); wrap_ = false; break;
    case 'B': row_ = std::min(kRows, row_ + count); wrap_ = false; break;
    case 'C': col_ = std::min(kCols, col_ + count); wrap_ = false; break;
    case 'D': col_ = std::max(1, col_ - count); wrap_ = false; break;
    case 'J':
      // Only modes 0, 1 and 2 erase anything; other values change nothing.
      if (first == 0) Erase(row_, col_, kRows, kCols);
      else if (first == 1) Erase(1, 1, row_, col_);
      else if (first == 2) Erase(1, 1, kRows, kCols);
      break;
    case 'K':
      if (first == 0) Erase(row_, col_, row_, kCols);
      else if (first == 1) Erase(row_, 1, row_, col_);
      else if (first == 2) Erase(row_, 1, row_, kCols);
      break;
    case 'm':
      // Parameters act in order, so ESC [ 0;36;40 m resets, then sets foreground 6 and background
      // 0; unlisted values go into other, so screens differing only in, say, underline still
      // compare unequal.
      for (int p : n) {
        if (p == 0) attr_ = {};
        else if (p == 1) attr_.bold = true;
        else if (p == 22) attr_.bold = false;
        else if (p == 5) attr_.blink = true;
        else if (p == 25) attr_.blink = false;
        else if (p >= 30 && p <= 37) attr_.fg = p - 30;
        else if (p == 39) attr_.fg = -1;
        else if (p >= 40 && p <= 47) attr_.bg = p - 40;
        else if (p == 49) attr_.bg = -1;
        else attr_.other.insert(p);
      }
      break;
    // Other final bytes, such as the n of a status request, change nothing.
    default:
      break;
  }
}

std::string Terminal::Difference(const Terminal& other) const {
  // Shows the byte, bold, blink, both colours and how many other attributes the cell carries.
  auto describe = [](const Cell& c) {
    return "'" + std::string(1, static_cast<char>(c.ch)) + "' b" + std::to_string(c.attr.bold) +
           " k" + std::to_string(c.attr.blink) + " fg" + std::to_string(c.attr.fg) + " bg" +
           std::to_string(c.attr.bg) + " +" + std::to_string(c.attr.other.size());
  };
  // Cells are checked row by row first, then the cursor with its pending wrap, then the current
  // attributes; an empty result means none differed.
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      if (!(At(r, c) == other.At(r, c)))
        return "cell " + std::to_string(r) + "," + std::to_string(c) + ": " +
               describe(At(r, c)) + " vs " + describe(other.At(r, c));
  if (row_ != other.row_ || col_ != other.col_ || wrap_ != other.wrap_)
    return "cursor " + std::to_string(row_) + "," + std::to_string(col_) + "/" +
           std::to_string(wrap_) + " vs " + std::to_string(other.row_) + "," +
           std::to_string(other.col_) + "/" + std::to_string(other.wrap_);
  if (!(attr_ == other.attr_)) return "current colour";
  return "";
}

}  // namespace testterm
