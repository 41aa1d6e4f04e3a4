/*
 * Calls Display and its helpers against a fake remote session and checks three things: the exact
 * bytes the caller is sent, the tracked cursor in Door, and the local screen cells. Each test
 * starts from SetUp's remote session and then sets Door fields such as AnsiMode, ColorMode or the
 * cursor before calling. fake::TakeSent returns only what was sent since the last take, so each
 * check sees just the calls before it. Local cells are compared with a second ScreenModel that is
 * fed those same sent bytes.
 */
#include "screen/display.h"

#include <gtest/gtest.h>

#include "screen/local.h"
#include "support/fake_platform.h"

namespace {

// E is the bare escape character; R is the reset sequence that ends every coloured write.
const std::string E = "\x1b";
const std::string R = "\x1b[0m";

// Joins the escape with a foreground piece and a background piece. For example, S("[1;37;", "40m")
// is bright white on black, and spelling it in two halves shows which half a case changes.
std::string S(const std::string& fgPiece, const std::string& bgPiece) {
  return E + fgPiece + bgPiece;
}

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::StartRemoteSession(fp); }
  fake::Platform fp;
};

// Foreground 14 is sent as 1;33 and background 1 as 44. With colour off, only the position is
// sent. With ANSI off, only the text is sent. In every case the cursor ends at row 5, column 10
// plus the two letters, which is 12.
TEST_F(DisplayTest, PositionsAndColoursForEachTerminalKind) {
  struct Case {
    Int16 ansi, colour;
    std::string expected;
  } cases[] = {
      {-1, -1, E + "[5;10f" + S("[1;33;", "44m") + "Hi" + R},
      {-1, 0, E + "[5;10fHi" + R},
      {0, -1, "Hi"},
  };
  for (const Case& c : cases) {
    Door.AnsiMode = c.ansi;
    Door.ColorMode = c.colour;
    Display("Hi", {.fg = 14, .bg = 1, .row = 5, .column = 10});
    EXPECT_EQ(fake::TakeSent(fp), c.expected);
    EXPECT_EQ(Door.CursorRow, 5);
    EXPECT_EQ(Door.CursorCol, 12);
  }
}

// What a call leaves unsaid is the common case: bright white on black at
// the print position; no blink, bell, line end, centring, change of case
// or markup.
TEST_F(DisplayTest, UnnamedOptionsAreTheCommonCase) {
  // No row or column is given, so the text goes at the current cursor, 4;7. The markers are sent
  // literally because markup is off, and all nine characters move the column on, to 16.
  Door.CursorRow = 4;
  Door.CursorCol = 7;
  Display("@a@ x%}B}");
  EXPECT_EQ(fake::TakeSent(fp), E + "[4;7f" + S("[1;37;", "40m") + "@a@ x%}B}" + R);
  EXPECT_EQ(Door.CursorRow, 4);
  EXPECT_EQ(Door.CursorCol, 7 + 9);
}

TEST_F(DisplayTest, BlinkRewritesTheIntensityDigit) {
  // Foreground 4 is dim, so its 0 intensity digit becomes 5 in a single sequence. Foreground 12 is
  // bright, so 1;31 is sent first and then 5;31, because one digit cannot carry both.
  Display("x", {.fg = 4, .row = 1, .column = 1, .blink = true});
  EXPECT_EQ(fake::TakeSent(fp), E + "[1;1f" + E + "[5;31;40mx" + R);
  Display("x", {.fg = 12, .row = 1, .column = 1, .blink = true});
  EXPECT_EQ(fake::TakeSent(fp), E + "[1;1f" + E + "[1;31;40m" + E + "[5;31;40mx" + R);
}

// The local screen shows every colour, blinking or not, as the caller's
// terminal does: dim stays dim whatever was printed before.
TEST_F(DisplayTest, LocalCellsKeepTheColourTheCallerGets) {
  for (bool afterClear : {false, true}) {
    for (int blink : {0, 1}) {
      for (int bg : {0, 1, 7}) {
        for (int fg = 0; fg <= 15; ++fg) {
          SCOPED_TRACE(testing::Message() << "fg " << fg << " bg " << bg << " blink " << blink
                                          << (afterClear ? " after a clear" : ""));
          // Each combination starts a fresh session and a blank local screen, so no earlier cell
          // or colour carries over.
          fake::StartRemoteSession(fp);
          fp.screen() = plat::ScreenModel();
          plat::ScreenModel caller;
          if (afterClear) ClearScreen(0);  // leaves the caller in bright white
          else Display("before", {.fg = 15, .row = 1, .column = 1});
          Display("x", {.fg = fg, .bg = bg, .row = 5, .column = 5, .blink = blink != 0});
          caller.Write(fake::TakeSent(fp));
          if (!afterClear) {
            // Blink adds 16 to the packed foreground. For example, fg 9 blinking on bg 1 is
            // expected as PackAttr(25, 1). This exact value is only checked after the plain
            // Display.
            EXPECT_EQ(fp.screen().At(5, 5).attr, PackAttr(fg + 16 * blink, bg));
          }
          // The local cell must equal what the caller's own screen shows after receiving the sent
          // bytes, on both paths.
          EXPECT_EQ(fp.screen().At(5, 5), caller.At(5, 5));
        }
      }
    }
  }
}

TEST_F(DisplayTest, BellFollowsOnTheCallersSideOnly) {
  Display("!", {.fg = 15, .row = 2, .column = 3, .bell = true});
  // The bell goes after the reset, on the link only; the local screen counts no bell.
  EXPECT_EQ(fake::TakeSent(fp), E + "[2;3f" + S("[1;37;", "40m") + "!" + R + "\a");
  EXPECT_EQ(fp.screen().Bells(), 0);
}

TEST_F(DisplayTest, ColourOutOfRangeFallsBackToWhiteOnBlack) {
  EXPECT_EQ(ColorSequence(99, 42), S("[1;37;", "40m"));
  EXPECT_EQ(ColorSequence(-1, -1), S("[1;37;", "40m"));
  Door.ColorMode = 0;
  // With colour off, every pair, even a valid one, yields bright white on black.
  EXPECT_EQ(ColorSequence(2, 5), S("[1;37;", "40m"));
}

// The cases show '@' spans as 36, '}' as 37 and '{' as 33, a '*' prefix making a span dim and a
// '%' prefix making it blink. After each span closes, the fg colour passed to Display is sent
// again.
TEST_F(DisplayTest, MarkupSpans) {
  struct Case {
    std::string text;
    int fg;
    std::string coloured;
    size_t visible;
  } cases[] = {
      // A dim span in the middle of a line.
      {"x*@y@z", 7,
       S("[0;37;", "40m") + "x" + R + S("[0;36;", "40m") + "y" + R + S("[0;37;", "40m") + "z", 3},
      // A blinking dim span.
      {"a%*}b}c", 15,
       S("[1;37;", "40m") + "a" + R + S("[5;37;", "40m") + "b" + R + S("[1;37;", "40m") + "c", 3},
      // A bright span made to blink: its sequence is doubled.
      {"%}E}", 12,
       S("[1;31;", "40m") + R + S("[1;37;", "40m") + S("[5;37;", "40m") + "E" + R +
           S("[1;31;", "40m"),
       1},
      // A span nested inside another is coloured in its turn.
      {"@a{b{c@", 7,
       S("[0;37;", "40m") + R + S("[1;36;", "40m") + "a" + R + S("[1;33;", "40m") + "b" + R +
           S("[0;37;", "40m") + "c" + R + S("[0;37;", "40m"),
       3},
      // A marker without a partner stays.
      {"a@b", 7, S("[0;37;", "40m") + "a@b", 3},
  };
  for (const Case& c : cases) {
    Display(c.text, {.fg = c.fg, .row = 1, .column = 1, .markup = true});
    EXPECT_EQ(fake::TakeSent(fp), E + "[1;1f" + c.coloured + R) << c.text;
    // Markers take no columns: "x*@y@z" shows three letters, so the cursor ends at column 4.
    EXPECT_EQ(static_cast<size_t>(Door.CursorCol), 1 + c.visible) << c.text;
  }
}

TEST_F(DisplayTest, NoMarkupOnceShowsMarkersLiterallyOnce) {
  // The flag covers only the next call and is cleared by it; the second call colours the span
  // again.
  Door.NoMarkupOnce = 1;
  Display("@x@", {.fg = 7, .row = 1, .column = 1, .markup = true});
  EXPECT_EQ(fake::TakeSent(fp), E + "[1;1f" + S("[0;37;", "40m") + "@x@" + R);
  EXPECT_EQ(Door.NoMarkupOnce, 0);
  Display("@x@", {.fg = 7, .row = 1, .column = 1, .markup = true});
  EXPECT_NE(fake::TakeSent(fp).find(S("[1;36;", "40m") + "x"), std::string::npos);
}

TEST_F(DisplayTest, StripMarkupRemovesPrefixedCodes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a*@b@", "ab@"}, {"%*}x}", "x}"}, {"*%}x}", "x}"}, {"%%@", "%"}, {"5*3", "5*3"},
  };
  // Only an opening code and its prefixes are removed, so closing markers stay. "5*3" is kept
  // because that '*' does not precede a marker.
  for (const Case& c : cases) {
    std::string s = c.in;
    StripMarkup(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST_F(DisplayTest, CentringAndClamping) {
  struct Case {
    size_t length;
    int column;
  } cases[] = {{81, 33}, {80, 1}, {79, 1}, {78, 1}, {71, 4}, {70, 5}, {6, 37}};
  // The centred column is (80 - length) / 2 rounded down, at least 1. For example, 71 gives 4, 70
  // gives 5 and 6 gives 37. Text wider than 80, such as 81, keeps the cursor column 33.
  for (const Case& c : cases) {
    Door.CursorCol = 33;
    Display(std::string(c.length, 'x'), {.centre = true});
    std::string sent = fake::TakeSent(fp);
    EXPECT_EQ(sent.substr(0, sent.find('f') + 1), E + "[1;" + std::to_string(c.column) + "f")
        << c.length;
  }
  // Row 30 is clamped to 23 and column 95 to 80, and the cursor stays at 80 after writing "abc"
  // there.
  Door.CursorCol = 7;
  Display("ab", {.row = 30});
  EXPECT_EQ(fake::TakeSent(fp).substr(0, 7), E + "[23;7f");
  Display("abc", {.column = 95});
  EXPECT_EQ(fake::TakeSent(fp).substr(0, 7), E + "[23;80");
  EXPECT_EQ(Door.CursorCol, 80);
}

TEST_F(DisplayTest, LetterCase) {
  Door.AnsiMode = 0;
  // letterCase 1 upper-cases and -1 lower-cases. ANSI is off, so only the text is sent.
  Display("MiXed", {.letterCase = 1});
  Display("MiXed", {.letterCase = -1});
  EXPECT_EQ(fake::TakeSent(fp), "MIXEDmixed");
}

TEST_F(DisplayTest, NewLinesHoldTheRowAt23AndScrollTheCaller) {
  // Three lines from row 22 would pass row 23, so the row is held at 23 and the caller is sent
  // five line ends. With InputLine "\r", two lines send exactly two, and zero or negative counts
  // send nothing.
  Door.CursorRow = 22;
  Door.CursorCol = 9;
  NewLines(3);
  EXPECT_EQ(Door.CursorRow, 23);
  EXPECT_EQ(Door.CursorCol, 1);
  EXPECT_EQ(fake::TakeSent(fp), "\r\n\r\n\r\n\r\n\r\n");

  Door.InputLine = "\r";
  NewLines(2);
  EXPECT_EQ(fake::TakeSent(fp), "\r\n\r\n");

  NewLines(0);
  NewLines(-2);
  EXPECT_EQ(fake::TakeSent(fp), "");
}

TEST_F(DisplayTest, ClearScreenOnBothSides) {
  Door.CursorRow = 9;
  // Argument 12 is sent as a 41 background under bright white before the erase, and the cursor
  // goes home. A plain terminal gets a form feed instead.
  ClearScreen(12);
  EXPECT_EQ(fake::TakeSent(fp), S("[1;37;", "41m") + E + "[2J");
  EXPECT_EQ(Door.CursorRow, 1);
  EXPECT_EQ(Door.CursorCol, 1);
  Door.AnsiMode = 0;
  ClearScreen(40);
  EXPECT_EQ(fake::TakeSent(fp), "\f");
}

TEST_F(DisplayTest, ClrEolClearsTheRestOfALine) {
  Door.CursorRow = 4;
  Door.CursorCol = 6;
  // The sequence positions at 23;1 and sets dim black, resets, switches to bright white to erase
  // to the line end, then repositions and sends the dim black again.
  ClrEol(23, 1, 0);
  std::string expected = E + "[23;1f" + S("[0;30;", "40m") + R + S("[1;37;", "40m") + E +
                         "[0K" + E + "[23;1f" + S("[0;30;", "40m") + R;
  EXPECT_EQ(fake::TakeSent(fp), expected);
  // Row 24 and column 81 are outside what ClrEol draws on, so nothing is sent.
  ClrEol(24, 1, 0);
  ClrEol(1, 81, 0);
  EXPECT_EQ(fake::TakeSent(fp), "");
}

TEST_F(DisplayTest, LocalSessionSendsNothingButShowsTheText) {
  fake::StartLocalSession(fp);
  Display("Hello", {.fg = 14, .bg = 1, .row = 3, .column = 4});
  EXPECT_EQ(fp.link.sent, "");
  EXPECT_EQ(fp.screen().RowText(3).substr(3, 5), "Hello");
  // 0x1E is 14 + 16 * 1, the same packing as PackAttr(14, 1).
  EXPECT_EQ(fp.screen().At(3, 4).attr, 0x1E);
}

}  // namespace
