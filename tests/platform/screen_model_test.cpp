/*
 * Checks the 80-by-25 screen model that turns a byte stream with escape sequences into cells,
 * colours and a cursor. Each table case runs twice, once with its writes whole and once byte by
 * byte, and both runs must reach the same cursor, bell count, cursor visibility and cell text.
 * Further tests use the model's direct calls: cell writes and the flat copy, the program's colour
 * beside the console's, the window used by new lines and clears, and the generation counters that
 * tell a renderer what changed.
 */
#include "platform/screen_model.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace {

using plat::ScreenModel;

// Text expected from (row, col) on; attr -1 leaves the colour unchecked.
struct Cells {
  // 1-based, like the cursor; col - 1 is the offset into RowText.
  int row, col;
  std::string text;
  int attr = -1;
};

// Writes go in order to one model, after which the cursor must be at (cursorRow, cursorCol) and
// each Cells entry must match. The fields after cells default to the whole screen as window, no
// bell and a visible cursor, so most cases stop at cells; positional initialisers depend on this
// field order.
struct Case {
  const char* name;
  std::vector<std::string> writes;
  int cursorRow, cursorCol;
  std::vector<Cells> cells;
  int windowTop = 1, windowBottom = 25;
  int bells = 0;
  bool cursorVisible = true;
};

// Test names in listings show the case's name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A whole blank row, for checking that a row was cleared or scrolled in.
const std::string kBlankRow(80, ' ');

// For example, PositionSplitAcrossWrites sends the move to row 10, column 20 over five writes, so
// X lands at (10, 20) and the cursor ends at (10, 21). An attribute holds the background in its
// high nibble and the foreground in its low one, with the red and blue bits of each ANSI colour
// number swapped: 36;45 gives 0x53 and 34;41 gives 0x41. Bold adds 0x08 and blink adds 0x80, so
// 1;33;44 gives 0x1E.
const Case kCases[] = {
    {"PlainText", {"Hi"}, 1, 3, {{1, 1, "Hi", 0x07}}},
    {"PositionSplitAcrossWrites", {"\x1b", "[1", "0;2", "0f", "X"}, 10, 21, {{10, 20, "X"}}},
    {"MissingParamsAreOne", {"\x1b[;5HA", "\x1b[3;HB"}, 3, 2, {{1, 5, "A"}, {3, 1, "B"}}},
    {"ZeroParamsAreOne", {"\x1b[7;7H\x1b[0;0HC"}, 1, 2, {{1, 1, "C"}}},
    {"PositionClampedToScreen", {"\x1b[30;95fZ"}, 25, 80, {{25, 80, "Z"}}},
    {"HugeParamClamped", {"\x1b[99999999999999999999;3HQ"}, 25, 4, {{25, 3, "Q"}}},
    {"OverlongSequenceDropped",
     {"\x1b[5;5H\x1b[" + std::string(200, '1') + ";2H", "ok"}, 5, 7, {{5, 5, "ok"}}},
    {"TooManyParamsDropped", {"\x1b[5;5H\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1Hx"}, 5, 6,
     {{5, 5, "x"}}},
    {"CanCancelsSequence", {"ab\x1b[3\x18", "cd"}, 1, 5, {{1, 1, "abcd"}}},
    {"SubCancelsSequence", {"ab\x1b\x1a", "cd"}, 1, 5, {{1, 1, "abcd"}}},
    {"ControlEndsSequenceAndActs", {"xyz\x1b[5\rQ"}, 1, 2, {{1, 1, "Qyz"}}},
    {"LoneEscDropped", {"a\x1bxb"}, 1, 4, {{1, 1, "axb "}}},
    {"EscEscStartsSequence", {"\x1b\x1b[2;2HQ"}, 2, 3, {{2, 2, "Q"}}},
    {"UnknownFinalDropped", {"\x1b[5zA"}, 1, 2, {{1, 1, "A "}}},
    {"UnknownPrivateDropped", {"\x1b[?1049hA\x1b[>5;2HB"}, 1, 3, {{1, 1, "AB"}}},
    {"WrapAtColumn80", {"\x1b[3;79fABC"}, 4, 2, {{3, 79, "AB"}, {4, 1, "C"}}},
    {"TextEndingAtColumn80WaitsToWrap", {"\x1b[1;1HM\x1b[23;79fAB"}, 23, 80,
     {{1, 1, "M"}, {23, 79, "AB"}}, 1, 23},
    {"CrCancelsPendingWrap", {"\x1b[2;79fAB\rC"}, 2, 2, {{2, 1, "C"}, {2, 79, "AB"}, {3, 1, " "}}},
    {"ScrollKeepsStatusRows",
     {"\x1b[1;1HTOP\x1b[2;1HSECOND\x1b[24;1HSTATUS\x1b[25;1HLINE2", "\x1b[23;1HLAST\r\n"}, 23, 1,
     {{1, 1, "SECOND "}, {22, 1, "LAST "}, {23, 1, kBlankRow}, {24, 1, "STATUS "}, {25, 1, "LINE2 "}},
     1, 23},
    {"WrapOnLastWindowRowScrolls", {"\x1b[23;80fXY"}, 23, 2, {{22, 80, "X"}, {23, 1, "Y"}, {24, 1, " "}},
     1, 23},
    {"LineFeedBelowWindowDoesNotScroll", {"\x1b[1;1HM\x1b[24;5H\n", "\n\nX"}, 25, 6,
     {{1, 1, "M"}, {25, 5, "X"}}, 1, 23},
    {"LineFeedKeepsColumn", {"ab\ncd"}, 2, 5, {{1, 1, "ab  "}, {2, 1, "  cd"}}},
    {"CrLf", {"ab\r\ncd"}, 2, 3, {{2, 1, "cd"}}},
    {"Backspace", {"ab\b\bX", "\b\b\bY"}, 1, 2, {{1, 1, "Yb"}}},
    {"FormFeedClearsWindowOnly", {"xx\x1b[24;1Hss\x1b[5;5H", "\f"}, 1, 1,
     {{1, 1, "  "}, {24, 1, "ss"}}, 1, 23},
    {"Bell", {"a\ab"}, 1, 3, {{1, 1, "ab"}}, 1, 25, 1},
    {"ControlGlyphs", {"\x01\x1f\x7f\x10\t\x1b"}, 1, 6, {{1, 1, "\x01\x1f\x7f\x10\t"}}},
    {"ColourBrightOnBlue", {"\x1b[1;33;44mA"}, 1, 2, {{1, 1, "A", 0x1E}}},
    {"ColourZeroResets", {"\x1b[1;33;44m\x1b[0;37;40mB"}, 1, 2, {{1, 1, "B", 0x07}}},
    {"ColourBlink", {"\x1b[5;31;40mC"}, 1, 2, {{1, 1, "C", 0x84}}},
    {"ColourBrightThenBlinkAccumulate", {"\x1b[1;31;40m\x1b[5;31;40mD"}, 1, 2, {{1, 1, "D", 0x8C}}},
    {"ColourKeepsBrightness", {"\x1b[1m\x1b[32mF"}, 1, 2, {{1, 1, "F", 0x0A}}},
    {"ColourEmptyResets", {"\x1b[1;44m\x1b[mG"}, 1, 2, {{1, 1, "G", 0x07}}},
    {"ColourOrder", {"\x1b[36;45mH\x1b[33;46mI\x1b[34;41mJ"}, 1, 4,
     {{1, 1, "H", 0x53}, {1, 2, "I", 0x36}, {1, 3, "J", 0x41}}},
    {"ClearScreenClearsWindowInColour",
     {"\x1b[1;1Hrow1\x1b[3;1Hrow3\x1b[24;1Hstat\x1b[10;10H\x1b[1;37;44m\x1b[2J"}, 3, 1,
     {{1, 1, "row1", 0x07}, {3, 1, kBlankRow, 0x1F}, {23, 1, kBlankRow, 0x1F}, {24, 1, "stat", 0x07}},
     3, 23},
    {"ClearToEndOfLine", {"abcdef\x1b[1;3H\x1b[0;37;41m\x1b[K"}, 1, 3,
     {{1, 1, "ab", 0x07}, {1, 3, std::string(78, ' '), 0x47}}},
    {"ClearToEndOfLineZero", {"abcdef\x1b[1;3H\x1b[0K"}, 1, 3, {{1, 1, "ab    "}}},
    {"ClearToEndOfLineAtPendingWrap", {"\x1b[2;79fAB\x1b[KC"}, 2, 80, {{2, 79, "AC"}, {3, 1, " "}}},
    {"RelativeMovesClamp", {"\x1b[5;5H\x1b[2A\x1b[3C\x1b[1B\x1b[10DX\x1b[99A\x1b[BY"}, 2, 3,
     {{4, 1, "X"}, {2, 2, "Y"}}},
    {"SaveRestoreCursor", {"\x1b[7;7H\x1b[s\x1b[1;1H\x1b[uX"}, 7, 8, {{7, 7, "X"}}},
    {"HideCursor", {"\x1b[?25l"}, 1, 1, {}, 1, 25, 0, false},
    {"HideShowCursor", {"\x1b[?25l\x1b[?25h"}, 1, 1, {}},
};

class ScreenModelTable : public ::testing::TestWithParam<Case> {
 protected:
  // Cell text is compared from col onward against RowText. Colours are checked cell by cell only
  // where attr is 0 or more, and the first wrong cell stops the case.
  static void Check(const Case& c, const ScreenModel& m) {
    EXPECT_EQ(m.CursorRow(), c.cursorRow);
    EXPECT_EQ(m.CursorCol(), c.cursorCol);
    EXPECT_EQ(m.Bells(), c.bells);
    EXPECT_EQ(m.CursorVisible(), c.cursorVisible);
    for (const Cells& e : c.cells) {
      EXPECT_EQ(m.RowText(e.row).substr(e.col - 1, e.text.size()), e.text) << "row " << e.row;
      if (e.attr < 0) continue;
      for (std::size_t i = 0; i < e.text.size(); ++i)
        ASSERT_EQ(m.At(e.row, e.col + static_cast<int>(i)).attr, e.attr)
            << "row " << e.row << " col " << e.col + i;
    }
  }
};

TEST_P(ScreenModelTable, AsWritten) {
  const Case& c = GetParam();
  ScreenModel m;
  m.SetWindow(c.windowTop, c.windowBottom);
  for (const std::string& w : c.writes) m.Write(w);
  Check(c, m);
}

// Every sequence must survive being cut anywhere.
TEST_P(ScreenModelTable, ByteByByte) {
  const Case& c = GetParam();
  ScreenModel m;
  m.SetWindow(c.windowTop, c.windowBottom);
  for (const std::string& w : c.writes)
    for (char b : w) m.Write(std::string_view(&b, 1));
  Check(c, m);
}

// Each case's name becomes its test name, so names must be unique and, as GoogleTest requires,
// made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Console, ScreenModelTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenModel, DirectAccessAndCopy) {
  ScreenModel m;
  m.PutCell(2, 3, 'A', 0x1E);
  m.PutCell(0, 1, 'x', 0x07);   // off screen: ignored
  m.PutCell(26, 81, 'x', 0x07);
  auto image = m.Copy();
  // PutCell(2, 3) is index (2 - 1) * 80 + (3 - 1) = 82 of the row-major copy. Each entry holds the
  // attribute in its high byte and the character in its low byte, so 'A' in 0x1E reads 0x1E41,
  // while untouched cells up to the last index, 1999, read 0x0720.
  EXPECT_EQ(image[80 + 2], 0x1E41);
  EXPECT_EQ(image[0], 0x0720);
  EXPECT_EQ(image[1999], 0x0720);
  // Reading outside the screen gives a blank cell rather than failing.
  EXPECT_EQ(m.At(99, 99).ch, ' ');
  EXPECT_EQ(m.CursorRow(), 1);

  // Row 0 and column 200 are clamped to 1 and 80.
  m.SetCursor(0, 200);
  EXPECT_EQ(m.CursorRow(), 1);
  EXPECT_EQ(m.CursorCol(), 80);
  m.SetWindow(30, 0);  // nonsense still leaves a usable window
  EXPECT_GE(m.WindowBottom(), m.WindowTop());
  EXPECT_LE(m.WindowBottom(), 25);
}

TEST(ScreenModel, NewLineAndClearWindowUseTheWindow) {
  ScreenModel m;
  m.SetWindow(1, 23);
  m.Write("\x1b[1;1Hfirst\x1b[2;1Hsecond\x1b[24;1Hstatus\x1b[23;40H");
  // NewLine on the window's bottom row scrolls the window alone: row 1 takes row 2's text, row 24
  // stays as it was, and the cursor goes to column 1.
  m.NewLine();
  EXPECT_EQ(m.RowText(1).substr(0, 6), "second");
  EXPECT_EQ(m.RowText(24).substr(0, 6), "status");
  EXPECT_EQ(m.CursorRow(), 23);
  EXPECT_EQ(m.CursorCol(), 1);

  m.SetWindow(5, 23);
  m.SetAttr(0x17);
  // The program's clear fills rows 5 to 23 in the SetAttr colour and homes the cursor to the
  // window's top left; rows outside the window keep their text.
  m.ClearWindow();
  EXPECT_EQ(m.CursorRow(), 5);
  EXPECT_EQ(m.CursorCol(), 1);
  EXPECT_EQ(m.RowText(1).substr(0, 6), "second");
  EXPECT_EQ(m.At(5, 1).attr, 0x17);
  EXPECT_EQ(m.At(23, 80).attr, 0x17);
  EXPECT_EQ(m.RowText(24).substr(0, 6), "status");
}

TEST(ScreenModel, GenerationCountsEveryChange) {
  ScreenModel m;
  auto g = m.Generation();
  m.Write("a");
  EXPECT_GT(m.Generation(), g);
  g = m.Generation();
  m.PutCell(5, 5, 'b', 0x07);
  EXPECT_GT(m.Generation(), g);
  g = m.Generation();
  m.Write("\x1b[10;10H");
  EXPECT_GT(m.Generation(), g);
  g = m.Generation();
  m.SetCursorVisible(false);
  EXPECT_GT(m.Generation(), g);
  g = m.Generation();
  // Repeating a setting, a dropped sequence and a move to where the cursor already is are no
  // change, so the count must stay.
  m.SetCursorVisible(false);
  m.Write("\x1b[5z");  // dropped: nothing changes
  m.SetCursor(10, 10);  // where it is already
  EXPECT_EQ(m.Generation(), g);
  m.SetCursor(10, 11);
  EXPECT_GT(m.Generation(), g);
}

// The console device keeps its own colour state, as ANSI.SYS does beside the
// program's colour: text sent with sequences is coloured by the sequences
// alone, while direct printing and clearing use the program's colour.
TEST(ScreenModel, ConsoleColoursApartFromTheProgramColour) {
  ScreenModel m;
  m.SetAttr(0x0F);
  m.Write("\x1b[5;31;40mC");  // a blinking dim red, whatever the program colour is
  EXPECT_EQ(m.At(1, 1).attr, 0x84);
  m.Write("\x1b[1;31;40m\x1b[5;31;40mD");
  EXPECT_EQ(m.At(1, 2).attr, 0x8C);
  m.Write("\x1b[0mE");
  EXPECT_EQ(m.At(1, 3).attr, 0x07);
  m.Print("F");
  EXPECT_EQ(m.At(1, 4).attr, 0x0F);

  // The console's state lasts from one write to the next, as a terminal's
  // does; the program colour does not touch it.
  m.Write("\x1b[1;33;44m");
  // A new program colour leaves the console's 0x1E in force for the next Write.
  m.SetAttr(0x4E);
  m.Write("G");
  EXPECT_EQ(m.At(1, 5).attr, 0x1E);
  m.Print("H\r\n\x1bI");  // ESC printed directly is the PC's arrow glyph
  EXPECT_EQ(m.At(1, 6).attr, 0x4E);
  // Print breaks the line at CR LF and keeps the ESC byte as a character.
  EXPECT_EQ(m.RowText(2).substr(0, 2), "\x1bI");
  EXPECT_EQ(m.At(2, 1).attr, 0x4E);

  m.ClearWindow();  // the program's clear: its colour
  EXPECT_EQ(m.At(10, 10).attr, 0x4E);
  m.Write("\x1b[2J");  // the console's clear: the console's colour
  EXPECT_EQ(m.At(10, 10).attr, 0x1E);
}

// A cleared window is the renderer's sign to paint every cell again.
TEST(ScreenModel, ClearGenerationCountsClears) {
  // The steps run in order on one model. Each step must raise Generation, and only the four clears
  // may raise ClearGeneration.
  struct Step {
    const char* name;
    void (*act)(ScreenModel&);
    bool clears;
  } const steps[] = {
      {"text", [](ScreenModel& m) { m.Write("abc\r\n"); }, false},
      {"clear to end of line", [](ScreenModel& m) { m.Write("\x1b[K\x1b[2K"); }, false},
      {"cell", [](ScreenModel& m) { m.PutCell(3, 3, 'x', 0x70); }, false},
      {"scroll", [](ScreenModel& m) { m.Write("\x1b[25;1H\n\n"); }, false},
      {"ESC[2J", [](ScreenModel& m) { m.Write("\x1b[2J"); }, true},
      {"form feed", [](ScreenModel& m) { m.Write("\f"); }, true},
      {"program's clear", [](ScreenModel& m) { m.ClearWindow(); }, true},
      {"printed form feed", [](ScreenModel& m) { m.Print("\f"); }, true},
  };
  ScreenModel m;
  for (const Step& step : steps) {
    const auto before = m.ClearGeneration();
    const auto generation = m.Generation();
    step.act(m);
    // Clearing to the end of a line and scrolling change cells, but they are not whole clears, so
    // they must leave ClearGeneration as it was.
    EXPECT_EQ(m.ClearGeneration() != before, step.clears) << step.name;
    EXPECT_GT(m.Generation(), generation) << step.name;
  }
}

TEST(ScreenModel, DisplayOnIsAChange) {
  ScreenModel m;
  EXPECT_TRUE(m.DisplayOn());
  auto g = m.Generation();
  m.SetDisplayOn(false);
  EXPECT_FALSE(m.DisplayOn());
  EXPECT_GT(m.Generation(), g);
  g = m.Generation();
  m.SetDisplayOn(false);
  EXPECT_EQ(m.Generation(), g);
  // With the display off, writes still land in the cells.
  m.Write("still kept");
  EXPECT_EQ(m.RowText(1).substr(0, 10), "still kept");
}

// Whatever arrives, the model stays on the screen and keeps drawing.
TEST(ScreenModel, SurvivesArbitraryInput) {
  ScreenModel m;
  // A fixed-seed linear congruential generator feeds the same 128,000 bytes on every run: 2000
  // rounds of 64.
  std::uint32_t seed = 12345;
  std::string chunk;
  for (int round = 0; round < 2000; ++round) {
    chunk.clear();
    for (int i = 0; i < 64; ++i) {
      seed = seed * 1103515245 + 12345;
      const char alphabet[] = "\x1b[;?0123456789HfABCDJKmsuhl\r\n\b\f\a\x18x";
      std::uint8_t b = static_cast<std::uint8_t>(seed >> 16);
      // Bits 16 to 23 of the seed give b. An odd b goes in as it is, and an even b picks from the
      // alphabet, whose length leaves out the closing NUL, so control and sequence bytes come
      // often.
      chunk += (b & 1) ? static_cast<char>(b) : alphabet[(b >> 1) % (sizeof alphabet - 1)];
    }
    // Every 100 rounds the window moves, for example to rows 3 to 23 at round 100 (1 + 100 % 7 and
    // 23 - 100 % 5).
    if (round % 100 == 0) m.SetWindow(1 + round % 7, 23 - round % 5);
    m.Write(chunk);
    ASSERT_GE(m.CursorRow(), 1);
    ASSERT_LE(m.CursorRow(), ScreenModel::kRows);
    ASSERT_GE(m.CursorCol(), 1);
    ASSERT_LE(m.CursorCol(), ScreenModel::kCols);
  }
  // CAN drops any half-read sequence; after it, a colour reset and a move home must still put Z at
  // row 1, column 1.
  m.Write("\x18\x1b[0m\x1b[1;1HZ");
  EXPECT_EQ(m.At(1, 1).ch, 'Z');
}

}  // namespace
