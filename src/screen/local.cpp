/*
 * Sysop-side drawing on the shared screen model: big banner letters from the 8x8 font, attribute
 * packing, a local backspace, the error banner, and the local colour, cursor and print calls.
 * Nothing here sends bytes to the caller.
 */
#include "screen/local.h"

#include "platform/pc.h"
#include "platform/platform.h"
#include "screen/font8x8.h"

void BigText(const std::string& text, const std::string& fillChar, int row, int column,
             int attribute) {
  if (text.empty()) return;
  plat::ScreenModel& screen = plat::P().screen;
  // Without a fill character the code 219 is used.
  auto fill = static_cast<std::uint8_t>(fillChar.empty() ? 219 : fillChar[0]);
  auto attr = static_cast<std::uint8_t>(attribute);
  for (int r = 0; r < 8; ++r) {
    for (size_t k = 0; k < text.size(); ++k) {
      // Codes above 127 fold onto 0..127.
      const auto& glyph = Glyph8x8(static_cast<unsigned char>(text[k]) & 0x7F);
      for (int dot = 0; dot < 8; ++dot) {
        // Bit 0x80 >> dot tests the dot, leftmost dot first.
        if ((glyph[r] & (0x80 >> dot)) == 0) continue;
        int y = row + r;
        // Each character is 8 columns wide. For example, column 20, second character, dot 3 gives
        // x = 31.
        int x = column + 8 * static_cast<int>(k) + dot;
        // Dots off the screen are dropped.
        if (y < 1 || y > plat::ScreenModel::kRows || x < 1 || x > plat::ScreenModel::kCols)
          continue;
        screen.PutCell(y, x, fill, attr);
        // The cursor ends on the last dot drawn.
        screen.SetCursor(y, x);
      }
    }
  }
}

int PackAttr(int fg, int bg) { return pc::Attribute(fg, bg); }

FgBg UnpackAttr(int attribute) { return {pc::ForegroundOf(attribute), pc::BackgroundOf(attribute)}; }

RowCol LocalBackspace() {
  plat::ScreenModel& screen = plat::P().screen;
  int row = screen.CursorRow();
  int col = screen.CursorCol();
  // Column 1 wraps to the last column of the row above. At row 1, column 1 the cursor stays and
  // that cell is blanked.
  if (col > 1) {
    --col;
  } else if (row > 1) {
    --row;
    col = plat::ScreenModel::kCols;
  }
  screen.PutCell(row, col, ' ', screen.Attr());
  screen.SetCursor(row, col);
  return {row, col};
}

void SaveScreen(plat::ScreenModel::Image& image) { image = plat::P().screen.Copy(); }

void FlushKeyboard() {
  // Reads until the keyboard gives an empty key.
  while (!plat::P().keyboard->ReadKey().empty()) {
  }
}

void ErrorBanner(bool clearAll) {
  plat::ScreenModel& screen = plat::P().screen;
  screen.SetDisplayOn(true);
  // With clearAll the window is widened before the clear, so rows 24-25 go too.
  if (clearAll) screen.SetWindow(1, 25);
  screen.ClearWindow();
  screen.SetWindow(1, 25);
  // Foreground 31 lies in the blinking range 16-31.
  BigText("ERROR!", "#", 8, 20, PackAttr(31, 4));
  LocalLocate(20, 20);
}

void LocalColor(int fg, int bg) {
  plat::P().screen.SetAttr(static_cast<std::uint8_t>(PackAttr(fg, bg)));
}

void LocalLocate(int row, int col) { plat::P().screen.SetCursor(row, col); }

void ShowLocalScreen(bool on) { plat::P().screen.SetDisplayOn(on); }

void LocalPrint(const std::string& text, bool lineEnd) {
  plat::ScreenModel& screen = plat::P().screen;
  screen.SetDisplayOn(true);
  screen.Print(text);
  if (lineEnd) screen.NewLine();
}
