#include "platform/screen_model.h"

namespace plat {
ScreenModel::ScreenModel() {}
void ScreenModel::Write(std::string_view) {}
void ScreenModel::PutCell(int row, int col, std::uint8_t ch, std::uint8_t attr) {
  cells_[(row - 1) * kCols + (col - 1)] = Cell{ch, attr};
}
const Cell& ScreenModel::At(int row, int col) const { return cells_[(row - 1) * kCols + (col - 1)]; }
std::string ScreenModel::RowText(int) const { return ""; }
void ScreenModel::SetCursor(int row, int col) { cursorRow_ = row; cursorCol_ = col; }
void ScreenModel::SetWindow(int top, int bottom) { windowTop_ = top; windowBottom_ = bottom; }
void ScreenModel::ClearWindow() {}
void ScreenModel::NewLine() {}
ScreenModel::Image ScreenModel::Copy() const { return {}; }
}  // namespace plat
