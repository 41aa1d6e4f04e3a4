// A small reference terminal for tests: what an 80 x 24 ANSI terminal in
// the manner of xterm shows for a byte stream.  It keeps what the door's
// own screen model does not: the terminal's default colours apart from
// explicit ones, attributes the door never sets (underline, reverse, ...),
// the colour an erase or a scroll fills with, and the pending wrap after
// the last column.  Two streams that leave it in the same state show the
// same picture.
#pragma once

#include <array>
#include <set>
#include <string>
#include <string_view>

namespace testterm {

struct Attr {
  bool bold = false;
  bool blink = false;
  int fg = -1;  // -1: the terminal's default
  int bg = -1;
  std::set<int> other;  // SGR parameters with no meaning here, kept as set
  bool operator==(const Attr&) const = default;
};

struct Cell {
  unsigned char ch = ' ';
  Attr attr;
  bool operator==(const Cell&) const = default;
};

class Terminal {
 public:
  static constexpr int kRows = 24;
  static constexpr int kCols = 80;

  void Write(std::string_view bytes);

  const Cell& At(int row, int col) const { return cells_[(row - 1) * kCols + (col - 1)]; }
  int Row() const { return row_; }
  int Col() const { return col_; }
  bool WrapPending() const { return wrap_; }
  const Attr& Current() const { return attr_; }

  // The picture: every cell and the cursor (with its pending wrap).
  bool SamePicture(const Terminal& other) const {
    return cells_ == other.cells_ && row_ == other.row_ && col_ == other.col_ &&
           wrap_ == other.wrap_;
  }
  // The picture and the colour that the next output would take.
  bool SameState(const Terminal& other) const {
    return SamePicture(other) && attr_ == other.attr_;
  }
  // Where two pictures differ first, for a failure message.
  std::string Difference(const Terminal& other) const;

 private:
  enum class State { kGround, kEsc, kEscInter, kCsi, kCsiIgnore };
  void Control(unsigned char c);
  void Print(unsigned char c);
  void LineFeed();
  void Dispatch(unsigned char final);
  void Erase(int fromRow, int fromCol, int toRow, int toCol);

  std::array<Cell, kRows * kCols> cells_{};
  int row_ = 1;
  int col_ = 1;
  bool wrap_ = false;
  Attr attr_;
  State state_ = State::kGround;
  std::string params_;
};

}  // namespace testterm
