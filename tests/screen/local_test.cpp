/*
 * Checks the local screen helpers against the fake platform: packing a colour pair into one
 * attribute byte, drawing banner text from the 8x8 glyphs, backspacing on the local screen and
 * emptying the keyboard buffer. Each test builds its own fake::Platform, and the helpers are
 * called with no reference to it, so they draw on its screen and read its keyboard.
 */
#include "screen/local.h"

#include <gtest/gtest.h>

#include "screen/font8x8.h"
#include "support/fake_platform.h"

namespace {

TEST(LocalHelpers, AttributePacking) {
  struct Case {
    int fg, bg, attr;
  } cases[] = {{14, 1, 30}, {28, 0, 140}, {31, 4, 207}, {16, 7, 240}, {15, 0, 15}};
  for (const Case& c : cases) {
    // Foreground 16 to 31 sets the 128 bit above fg & 15 plus 16 * bg. For example, (31, 4) gives
    // 128 + 64 + 15 = 207, and UnpackAttr gives the pair back.
    EXPECT_EQ(PackAttr(c.fg, c.bg), c.attr);
    FgBg back = UnpackAttr(c.attr);
    EXPECT_EQ(back.fg, c.fg);
    EXPECT_EQ(back.bg, c.bg);
  }
}

// Every cell of a banner is the fill character exactly where the glyph has
// a dot, and untouched elsewhere.
void ExpectBanner(const plat::ScreenModel& screen, const std::string& text, std::uint8_t fill,
                  int row, int col, std::uint8_t attr) {
  for (size_t k = 0; k < text.size(); ++k) {
    const auto& glyph = Glyph8x8(static_cast<unsigned char>(text[k]));
    for (int r = 0; r < 8; ++r)
      for (int d = 0; d < 8; ++d) {
        int x = col + 8 * static_cast<int>(k) + d;
        // Columns past 80 are not drawn, so they are not checked.
        if (x > 80) continue;
        const plat::Cell& cell = screen.At(row + r, x);
        if (glyph[static_cast<size_t>(r)] & (0x80 >> d))
          EXPECT_EQ(cell, (plat::Cell{fill, attr})) << text[k] << " " << r << "," << d;
        else
          EXPECT_EQ(cell.ch, ' ') << text[k] << " " << r << "," << d;
      }
  }
}

TEST(LocalHelpers, BigTextDrawsTheGlyphDots) {
  fake::Platform fp;
  BigText("ERROR!", "#", 8, 20, 207);
  ExpectBanner(fp.screen(), "ERROR!", '#', 8, 20, 207);
  for (int c = 1; c <= 80; ++c) {
    // Rows 7 and 16 stay blank, so an eight-row banner at row 8 ends on row 15.
    EXPECT_EQ(fp.screen().At(7, c).ch, ' ');
    EXPECT_EQ(fp.screen().At(16, c).ch, ' ');
  }
}

TEST(LocalHelpers, BigTextEdgeCases) {
  fake::Platform fp;
  BigText("", "#", 1, 1, 7);
  EXPECT_EQ(fp.screen().Copy(), plat::ScreenModel().Copy());
  // An empty fill string draws the dots with character 219.
  BigText("HH", "", 1, 1, 7);
  ExpectBanner(fp.screen(), "HH", 219, 1, 1, 7);
  BigText("MMMMMMMMMM", "x", 10, 1, 7);  // ten letters fill all 80 columns
  ExpectBanner(fp.screen(), "MMMMMMMMMM", 'x', 10, 1, 7);
  // There is no check here; the call only has to run with part of the glyph off the screen.
  BigText("WW", "x", 20, 75, 7);  // dots past the edge are dropped
}

TEST(LocalHelpers, LocalBackspaceWrapsToThePreviousRow) {
  fake::Platform fp;
  struct Case {
    int row, col, toRow, toCol;
  } cases[] = {{5, 10, 5, 9}, {5, 1, 4, 80}, {1, 1, 1, 1}};
  for (const Case& c : cases) {
    // The target cell holds an 'x' first, so its blanking is visible. From column 1 the cursor
    // wraps to column 80 of the row above, and at 1,1 it stays put.
    fp.screen().PutCell(c.toRow, c.toCol, 'x', 7);
    fp.screen().SetCursor(c.row, c.col);
    RowCol rc = LocalBackspace();
    EXPECT_EQ(rc.row, c.toRow);
    EXPECT_EQ(rc.col, c.toCol);
    EXPECT_EQ(fp.screen().At(c.toRow, c.toCol).ch, ' ');
  }
}

TEST(LocalHelpers, FlushKeyboardEmptiesTheBufferWithoutWaiting) {
  fake::Platform fp;
  FlushKeyboard();
  fp.keyboard.Type("abc");
  fp.keyboard.Type("later", 60000);
  FlushKeyboard();
  EXPECT_EQ(fp.keyboard.ReadKey(), "");
  // Keys typed for a minute later are dropped too, and the clock never moves, so no wait took
  // place.
  EXPECT_EQ(fp.clock.NowMillis(), 0);
}

}  // namespace
