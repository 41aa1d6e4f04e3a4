#include "serial/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/ansi_terminal.h"

namespace {

std::string Filtered(const std::vector<std::string>& pieces, bool release = true) {
  serial::AnsiFilter filter;
  std::string out;
  for (const std::string& p : pieces) filter.Feed(p, out);
  if (release) filter.Release(out);
  return out;
}

// A cursor move, a colour and a text with its trailing reset, as the
// door's Display makes them.
std::string Piece(int row, int col, const std::string& colour, const std::string& text) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "f" + colour + text +
         "\x1b[0m";
}

const std::string kYellow = "\x1b[1;33;40m";
const std::string kCyan = "\x1b[0;36;40m";

TEST(AnsiFilter, EchoWhereTheCursorAndColourAlreadyAreIsTheCharacterAlone) {
  serial::AnsiFilter filter;
  std::string out;
  // The end of an earlier piece: the terminal's colour is known from here.
  filter.Feed("\x1b[0m", out);
  filter.Feed(Piece(20, 30, kYellow, "Move: "), out);
  out.clear();
  filter.Feed(Piece(20, 36, kYellow, "4"), out);
  EXPECT_EQ(out, "4");
  out.clear();
  filter.Feed(Piece(20, 37, kYellow, "2"), out);
  EXPECT_EQ(out, "2");
}

TEST(AnsiFilter, SendsWhatChangesThePicture) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    std::string expected;  // after the first piece
  } cases[] = {
      {"another column", {Piece(5, 1, kYellow, "ab"), Piece(5, 10, kYellow, "c")},
       "\x1b[5;10fc"},
      {"another colour", {Piece(5, 1, kYellow, "ab"), Piece(5, 3, kCyan, "c")},
       "\x1b[0;36;40mc"},
      // The reset is not cancelled by a relative colour: the blink of the
      // first piece must go.
      {"a relative colour after blink",
       {Piece(5, 1, "\x1b[0m\x1b[1;33;40m\x1b[5;33;40m", "ab"), Piece(5, 3, kYellow, "c")},
       "\x1b[0m\x1b[1;33;40mc"},
      // The erased cell takes the terminal's default colours, as before.
      {"a backspace erase", {Piece(5, 1, kYellow, "ab"), "\b \b"}, "\b\x1b[0m \b"},
      {"a line end that cannot scroll", {Piece(5, 1, kYellow, "ab"), "\r\n"}, "\r\n"},
      {"a line end at the bottom", {Piece(24, 1, kYellow, "ab"), "\r\n"}, "\r\x1b[0m\n"},
      {"a clear", {Piece(5, 1, kYellow, "ab"), "\x1b[1;37;40m\x1b[2J"},
       "\x1b[0m\x1b[1;37;40m\x1b[2J"},
      {"an erase to the line end", {Piece(5, 1, kYellow, "ab"), "\x1b[1;37;40m\x1b[0K"},
       "\x1b[0m\x1b[1;37;40m\x1b[0K"},
      {"a sequence it does not follow", {Piece(5, 1, kYellow, "ab"), "\x1b[6n"},
       "\x1b[0m\x1b[6n"},
  };
  for (const Case& c : cases) {
    serial::AnsiFilter filter;
    std::string out;
    filter.Feed("\x1b[0m", out);
    filter.Feed(c.pieces[0], out);
    out.clear();
    for (size_t i = 1; i < c.pieces.size(); ++i) filter.Feed(c.pieces[i], out);
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST(AnsiFilter, ForgetsThePositionWhereTerminalsDiffer) {
  struct Case {
    const char* what;
    std::string between;
  } cases[] = {
      {"text reaching the last column", Piece(7, 79, kYellow, "xy")},
      {"a clear", "\x1b[2J"},
      {"a form feed", "\f"},
      {"a tab", "\t"},
      {"a backspace in column 1", "\x1b[7;1f\b"},
      {"a line feed in the bottom row", "\x1b[24;5f\n"},
      {"a cursor move off the 80 x 24 screen", "\x1b[30;5f"},
      {"an unknown sequence", "\x1b[3C"},
      {"a private sequence", "\x1b[?25l"},
  };
  for (const Case& c : cases) {
    serial::AnsiFilter filter;
    std::string out;
    filter.Feed(c.between, out);
    out.clear();
    // Wherever the cursor went, a move there and back is sent.
    filter.Feed("\x1b[7;1f", out);
    EXPECT_EQ(out, "\x1b[7;1f") << c.what;
  }
  // At the start nothing is known.
  EXPECT_EQ(Filtered({"\x1b[1;1f\x1b[0m"}, false), "\x1b[1;1f");
  EXPECT_EQ(Filtered({"\x1b[1;1f\x1b[0m"}), "\x1b[1;1f\x1b[0m");
}

TEST(AnsiFilter, ReleaseLeavesTheColourAsTheDoorLeftIt) {
  serial::AnsiFilter filter;
  std::string out;
  filter.Feed(Piece(3, 3, kYellow, "a"), out);
  EXPECT_EQ(out, "\x1b[3;3f\x1b[1;33;40ma");
  filter.Release(out);
  EXPECT_EQ(out, "\x1b[3;3f\x1b[1;33;40ma\x1b[0m");
  // Nothing is held twice.
  out.clear();
  filter.Release(out);
  EXPECT_EQ(out, "");
  // The last line end stays last, as the door sent it.
  filter.Feed(Piece(3, 4, kCyan, "b") + "\r\n\x1b[6;1f", out);
  filter.Release(out);
  EXPECT_EQ(out, "\x1b[0;36;40mb\x1b[0m\r\n\x1b[6;1f");
}

TEST(AnsiFilter, SequencesSplitAnywhereGiveTheSameOutput) {
  const std::string stream = Piece(4, 2, kYellow, "hello") + Piece(4, 7, kYellow, "!") +
                             "\r\n\b \b\x1b[6n" + Piece(9, 9, kCyan, "x");
  const std::string whole = Filtered({stream});
  for (size_t cut = 0; cut <= stream.size(); ++cut)
    EXPECT_EQ(Filtered({stream.substr(0, cut), stream.substr(cut)}), whole) << cut;
}

// The door's own pieces in random order.  Cursor moves go mostly where
// the cursor would be if nothing wrapped or scrolled, or close by: the
// places where a wrong idea of the cursor would drop a needed move.
class PieceMaker {
 public:
  explicit PieceMaker(unsigned seed) : rng_(seed) {}

  std::string Next() {
    static const char* const kColours[] = {
        "\x1b[0;30;40m", "\x1b[0;37;40m", "\x1b[1;33;40m", "\x1b[1;37;40m", "\x1b[0;36;44m",
        "\x1b[5;33;40m", "\x1b[1;33;40m\x1b[5;33;40m",     "\x1b[0m",       "\x1b[m",
        "\x1b[1;31;47m",
    };
    switch (Pick(14)) {
      case 0:
      case 1:
        return Move();
      case 2:
      case 3:
        return kColours[Pick(10)];
      case 4:
      case 5: {
        std::string text;
        for (int n = Pick(12); n > 0; --n)
          text += static_cast<char>(Pick(4) == 0 ? 128 + Pick(128) : 32 + Pick(95));
        col_ += static_cast<int>(text.size());
        return text;
      }
      case 6: ++row_; col_ = 1; return "\r\n";
      case 7: --col_; return Pick(2) == 0 ? "\b" : "\b \b";
      case 8: return Pick(2) == 0 ? "\x1b[2J" : "\x1b[1;37;40m\x1b[2J";
      case 9: return Pick(2) == 0 ? "\x1b[K" : "\x1b[0K";
      case 10: return "\a";
      case 11:
        if (Pick(2) == 0) {
          col_ = 1;
          return "\r";
        }
        ++row_;
        return "\n";
      case 12: {
        // What the door seldom or never sends: the filter must pass it and
        // know less afterwards.
        static const char* const kOdd[] = {"\x1b[6n", "\t", "\x1b[4m", "\x1b[3C",
                                           "\x1b(B",  "\f", "\x1b[22m", "\x1b[?25l"};
        return kOdd[Pick(8)];
      }
      default: {
        // A Display piece as a whole, often one that reaches the edge.
        std::string text(1 + Pick(12), 'z');
        std::string piece = Move() + kColours[Pick(10)] + text + "\x1b[0m";
        col_ += static_cast<int>(text.size());
        return piece;
      }
    }
  }

 private:
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  std::string Move() {
    switch (Pick(5)) {
      case 0: break;                      // where the cursor should be
      case 1: col_ = 1; break;            // the start of its line
      case 2: ++row_; col_ = 1; break;    // the next line
      case 3: col_ = 70 + Pick(11); break;  // near the edge
      default: row_ = 1 + Pick(25); col_ = 1 + Pick(81); break;
    }
    row_ = std::clamp(row_, 1, 25);
    col_ = std::clamp(col_, 1, 81);
    return "\x1b[" + std::to_string(row_) + ";" + std::to_string(col_) + "f";
  }

  std::mt19937 rng_;
  int row_ = 1, col_ = 1;
};

TEST(AnsiFilter, RandomStreamsShowTheSamePicture) {
  std::mt19937 rng(20261214);
  for (int round = 0; round < 1500; ++round) {
    PieceMaker maker(static_cast<unsigned>(rng()));
    testterm::Terminal raw, filtered;
    serial::AnsiFilter filter;
    std::string sent, stream;
    for (int n = 1 + static_cast<int>(rng() % 40); n > 0; --n) {
      const std::string piece = maker.Next();
      stream += piece;
      // Cut in two at a random point: sequences arrive split too.
      const size_t cut = rng() % (piece.size() + 1);
      std::string out;
      filter.Feed(piece.substr(0, cut), out);
      filter.Feed(piece.substr(cut), out);
      raw.Write(piece);
      filtered.Write(out);
      sent += out;
      // At every wait the picture is the same, cursor included.
      ASSERT_TRUE(raw.SamePicture(filtered))
          << raw.Difference(filtered) << "\nstream: " << testing::PrintToString(stream)
          << "\nsent: " << testing::PrintToString(sent);
    }
    // The held colour goes where the door had it, when that is near the
    // end; else at the end.
    std::string out;
    filter.Release(out);
    filtered.Write(out);
    ASSERT_TRUE(raw.SameState(filtered)) << raw.Difference(filtered);
    serial::AnsiFilter again;
    std::string all;
    again.Feed(stream, all);
    again.Release(all);
    testterm::Terminal whole;
    whole.Write(all);
    ASSERT_TRUE(raw.SameState(whole)) << raw.Difference(whole);
    ASSERT_LE(all.size(), stream.size());
  }
}

// The reference terminal itself tells apart what the filter must keep.
TEST(AnsiFilter, ReferenceTerminalSeesDefaultAndExplicitColours) {
  testterm::Terminal a, b;
  a.Write("\x1b[0m \b");
  b.Write("\x1b[0;37;40m \b");
  EXPECT_FALSE(a.SamePicture(b));
  testterm::Terminal c, d;
  c.Write(std::string(80, 'x'));
  d.Write(std::string(80, 'x') + "\x1b[1;80f");
  EXPECT_TRUE(c.WrapPending());
  EXPECT_FALSE(d.WrapPending());  // a cursor move cancels the wrap
  EXPECT_FALSE(c.SamePicture(d));
}

}  // namespace
