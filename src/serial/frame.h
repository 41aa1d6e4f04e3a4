// What the caller's terminal already shows, so that the door sends only
// what changes it.
//
// The door's output is a small ANSI stream: cursor moves (ESC[r;cf), colour
// sequences (ESC[...m, each screen piece ending with ESC[0m), ESC[2J,
// ESC[K, CR, LF, BS, BEL and text.  The filter follows the caller's cursor
// and colour state through it and
//
//   - drops a cursor move to where the cursor already is;
//   - holds colour sequences until something they act on goes out (text,
//     an erase, a line feed that may scroll, anything it does not know),
//     and drops them when by then they change nothing: the trailing reset
//     of one piece and the colour of the next cancel out;
//   - sends everything else as it came, in the same order.
//
// Whenever it cannot be sure, it forgets and sends everything: at the
// start, after text reaches column 80 (the terminal's pending wrap), after
// a clear, a form feed, any other control byte or a sequence it does not
// know.  It assumes a terminal of at least 80 columns and 24 rows, which
// the door's screens need anyway.  Colour sequences it lets through go out
// as the door wrote them, so the caller's terminal interprets the very
// same sequences, only fewer of them.
//
// A sequence may be split across calls to Feed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace serial {

class AnsiFilter {
 public:
  // Appends to `out` what the caller's terminal needs of `in`.
  void Feed(std::string_view in, std::string& out);
  // Sends what is held back (colour sequences), so that the terminal is
  // left exactly as the door's stream leaves it: before the door lets go of
  // the line.  `out` ends with what the filter gave last; what is held goes
  // where the door's stream had it when that is still in `out` (only line
  // ends and cursor moves came after it), else at the end.
  void Release(std::string& out);
  // Forgets all it knew: the next output starts afresh.
  void Forget();

  // The colour state: bold, blink, foreground and background (-1: the
  // terminal's default colour).
  struct Attr {
    bool bold = false;
    bool blink = false;
    int fg = -1;
    int bg = -1;
    bool operator==(const Attr&) const = default;
  };

 private:
  enum class Parse {
    kText,
    kEsc,         // after ESC
    kEscRaw,      // inside an ESC sequence that is not CSI: passed as it is
    kCsi,         // collecting ESC [ ...
    kCsiRaw,      // inside a CSI the filter does not follow: passed as it is
  };

  void Byte(unsigned char c, std::string& out);
  void Csi(unsigned char final, std::string& out);
  // Sends the held colour sequences unless they change nothing.
  void SettleColour(std::string& out);
  // Something the filter does not follow: the held colour goes first, then
  // the bytes; afterwards nothing is known.
  void Unknown(std::string_view bytes, std::string& out);
  void ForgetPosition() { row_ = col_ = 0; }

  Parse parse_ = Parse::kText;
  std::string seq_;  // the sequence being collected, ESC included

  // The cursor, 1-based; 0 when not known.
  int row_ = 0;
  int col_ = 0;
  // The colour the terminal has and the one the door's stream asks for;
  // the held sequences turn the first into the second.
  Attr shown_{};
  bool shownKnown_ = false;
  Attr wanted_{};
  bool wantedKnown_ = false;
  std::string held_;
  // Bytes given out so far, and how many there were when the held colour
  // began to be held.
  unsigned long long given_ = 0;
  unsigned long long heldAt_ = 0;
  // Where out[0] stands in everything given out, during a Feed.
  unsigned long long base_ = 0;
};

}  // namespace serial
