/*
 * Display builds two forms of each text: w, with colour sequences and markup spans turned into
 * colours, and p, the visible characters only. It picks one of them by the caller's ANSI and
 * colour modes, writes it to the local screen and, when the door is not local, sends it to the
 * caller. Door.CursorRow and Door.CursorCol are the print position shared by Display, NewLines,
 * ClearScreen and ClrEol. Each of these moves the local cursor and the caller's position together,
 * so the mirror stays in step with the caller.
 */
#include "screen/display.h"

#include <algorithm>

#include "door/session/text.h"
#include "platform/pc.h"
#include "platform/platform.h"
#include "screen/centring.h"
#include "screen/local.h"
#include "screen/status.h"
#include "serial/serial.h"

namespace {

// Each marker opens a coloured span, and the next copy of the same character closes it.
constexpr std::string_view kMarkers = "@^|{}~`";

// Markers give the bright colours 9 to 15. A '*' in front of a marker takes 8 off, which gives the
// dark colour of the same hue.
int MarkerColor(char marker) {
  switch (marker) {
    case '@': return 11;
    case '^': return 12;
    case '|': return 13;
    case '{': return 14;
    case '}': return 15;
    case '~': return 9;
    default: return 10;  // '`'
  }
}

bool IsMarker(char c) { return kMarkers.find(c) != std::string_view::npos; }

const std::string kReset(pc::kResetColours);

// The local console device: moves the cursor and interprets the bytes.
// The local screen always follows what the caller sees; the local display
// switch (F9) only decides whether the sysop's terminal shows it, so a
// screen saved for a chat or a shell is the caller's either way.
void LocalWrite(const std::string& bytes) { plat::P().screen.Write(bytes); }

}  // namespace

// Out-of-range values fall back to foreground 15 and background 0.
ColorPieces AnsiColor(int fg, int bg) {
  // Without colour every text is bright white on black.
  if (Door.ColorMode == 0) {
    fg = 15;
    bg = 0;
  }
  return {pc::ForegroundPiece(fg >= 0 && fg <= 15 ? fg : 15),
          pc::BackgroundPiece(bg >= 0 && bg <= 7 ? bg : 0)};
}

std::string ColorSequence(int fg, int bg) {
  ColorPieces p = AnsiColor(fg, bg);
  return p.fg + p.bg;
}

// For a bright foreground, a fresh ten-byte colour sequence goes in front. Position 12 is then the
// byte at position 2 of the original s. Writing '5' there makes the first SGR parameter 5, which
// is blink, when that parameter is one digit.
std::string BlinkSequence(std::string s, int fg, int bg) {
  if (fg > 7) {
    s = ColorSequence(fg, bg) + s;
    if (s.size() >= 13) s[12] = '5';
  } else if (s.size() >= 3) {
    s[2] = '5';
  }
  return s;
}

// Removes only a marker that has a prefix, together with its prefix or mixed "*%" or "%*" pair;
// bare markers stay. For example, "a*@b" becomes "ab".
void StripMarkup(std::string& s) {
  auto isPrefix = [](char c) { return c == '*' || c == '%'; };
  const size_t entryLength = s.size();
  for (size_t i = 0; i < entryLength && i < s.size(); ++i) {
    if (i + 2 < s.size() && isPrefix(s[i]) && isPrefix(s[i + 1]) && s[i] != s[i + 1] &&
        IsMarker(s[i + 2]))
      s.erase(i, 3);
    if (i + 1 < s.size() && isPrefix(s[i]) && IsMarker(s[i + 1])) s.erase(i, 2);
  }
}

namespace {

// Called twice per span, to drop the opening and closing marker from the plain text; the first
// copies of that character still there are the ones removed.
void EraseFirst(std::string& s, char c) {
  size_t at = s.find(c);
  if (at != std::string::npos) s.erase(at, 1);
}

// Replaces the markup spans of W by colour sequences; P loses the markers.
void ApplyMarkup(std::string& w, std::string& p, int fg, int bg, bool blink) {
  // The plain text loses its prefixed markers even when colour replacement is suppressed.
  // NoMarkupOnce is cleared again at the end of Display.
  if (p.find_first_of("*%") != std::string::npos) StripMarkup(p);
  if (Door.NoMarkupOnce != 0) return;
  // Each pass replaces one marker pair, rebuilds w and starts again after the last marker
  // position. The loop ends on the first pass that finds no pair.
  size_t last = 0;  // 1-based position of the last marker seen
  for (;;) {
    bool replaced = false;
    const size_t scanEnd = w.size();
    for (size_t i = last + 1; i <= scanEnd && i <= w.size(); ++i) {
      char x = w[i - 1];
      if (!IsMarker(x)) continue;
      last = i;
      // i is the 1-based position of the marker, so as a 0-based index it starts the search just
      // after it.
      size_t j0 = w.find(x, i);  // 0-based index of the partner
      // A marker without a partner is left in the text, and the scan moves on.
      if (j0 == std::string::npos) continue;
      size_t j = j0 + 1;
      int c = MarkerColor(x);
      EraseFirst(p, x);
      EraseFirst(p, x);
      bool spanBlinks = false;
      std::string before;
      std::string two = i >= 3 ? w.substr(i - 3, 2) : "";
      char one = i >= 2 ? w[i - 2] : '\0';
      // The prefixes are cut out of the text in front. For example, "*@" sets colour 11 - 8 = 3;
      // "%*" or "*%" both dims and blinks the span.
      if (two == "%*" || two == "*%") {
        before = w.substr(0, i - 3);
        spanBlinks = true;
        c -= 8;
      } else if (one == '*') {
        before = w.substr(0, i - 2);
        c -= 8;
      } else if (one == '%') {
        before = w.substr(0, i - 2);
        spanBlinks = true;
      } else {
        before = w.substr(0, i - 1);
      }
      // The span is the text between the two markers, j - i - 1 characters. after resumes at the
      // byte just past the closing marker, in the text's own colours, blinking again when the
      // whole text blinks.
      std::string mid = ColorSequence(c, bg) + w.substr(i, j - i - 1);
      if (spanBlinks) mid = BlinkSequence(mid, c, bg);
      std::string after = ColorSequence(fg, bg) + w.substr(j);
      if (blink) after = BlinkSequence(after, fg, bg);
      w = before + kReset + mid + kReset + after;
      replaced = true;
      break;
    }
    if (!replaced) return;
  }
}

}  // namespace

void Display(std::string text, const DisplayOptions& options) {
  const int fg = options.fg, bg = options.bg;
  if (options.row != 0) Door.CursorRow = static_cast<Int16>(options.row);
  if (options.column != 0) Door.CursorCol = static_cast<Int16>(options.column);
  if (options.letterCase == 1) text = UpperCase(text);
  if (options.letterCase == -1) text = LowerCase(text);

  std::string w = ColorSequence(fg, bg) + text;
  if (options.blink) w = BlinkSequence(w, fg, bg);
  std::string p = text;
  if (options.markup) ApplyMarkup(w, p, fg, bg, options.blink);

  // Rows 24 and 25 belong to the status bar, so text is kept to rows 1 to 23.
  Door.CursorRow = std::clamp<Int16>(Door.CursorRow, 1, 23);
  Door.CursorCol = std::clamp<Int16>(Door.CursorCol, 1, 80);
  // The text is centred by its visible length p, so colour bytes do not shift it.
  if (options.centre && p.size() <= 80)
    Door.CursorCol = static_cast<Int16>(CentredColumn(p.size()));

  std::string out;
  // An ANSI caller gets a cursor position, then the coloured form when ColorMode is -1, else the
  // plain one. Other callers get plain text with no positioning.
  if (Door.AnsiMode == -1) {
    out = "\x1b[" + std::to_string(Door.CursorRow) + ";" + std::to_string(Door.CursorCol) +
          "f" + (Door.ColorMode == -1 ? w : p) + kReset;
  } else {
    out = p;
  }
  plat::P().screen.SetCursor(Door.CursorRow, Door.CursorCol);
  LocalWrite(out);
  // The bell goes only to the caller. The local screen has already had the same bytes without it.
  if (Door.LocalMode == 0) SendString(options.bell ? out + "\a" : out);

  // The column moves on by the visible length, capped at 80.
  Door.CursorCol = static_cast<Int16>(std::min<size_t>(Door.CursorCol + p.size(), 80));
  if (options.newLine) NewLines(1);
  LocalColor(15, 0);
  Door.NoMarkupOnce = 0;
}

void NewLines(int n) {
  for (int k = 0; k < n; ++k) {
    if (Door.LocalMode != 1) SendString(Door.CrLf);
    plat::P().screen.NewLine();
    if (++Door.CursorRow > 23) {
      Door.CursorRow = 23;
      // At the bottom, the row stays 23 and, unless InputLine is a lone CR, a second CrLf goes to
      // the caller.
      if (Door.InputLine != "\r" && Door.LocalMode != 1) SendString(Door.CrLf);
    }
  }
  if (n > 0) Door.CursorCol = 1;
}

void ClearScreen(int bg) {
  // The background is folded into 0..7. For example, 20 becomes 4, and 32 or more becomes 0.
  if (bg >= 8 && bg <= 15) bg -= 8;
  else if (bg >= 16 && bg <= 23) bg -= 16;
  else if (bg >= 24 && bg <= 31) bg -= 24;
  else if (bg >= 32) bg = 0;
  Door.CursorRow = 1;
  Door.CursorCol = 1;
  std::string e = ColorSequence(15, bg) + "\x1b[2J";
  // A caller without ANSI gets a form feed.
  if (Door.LocalMode != 1) SendString(Door.AnsiMode == -1 ? e : std::string("\f"));
  plat::ScreenModel& screen = plat::P().screen;
  screen.SetCursor(1, 1);
  // No line end after the clear: the mirror must not scroll away from
  // what the caller sees.
  if (Door.AnsiMode == -1) LocalWrite(e);
  else screen.ClearWindow();
  // The status bar is redrawn only when the local display is on.
  if (Door.LocalDisplay == -1) StatusLine();
}

void ClrEol(int row, int column, int bg) {
  // A position outside rows 1-23 or columns 1-80 does nothing at all.
  if (row < 1 || row > 23 || column < 1 || column > 80) return;
  std::string e = ColorSequence(15, bg) + "\x1b[0K";
  plat::P().screen.SetCursor(row, column);
  LocalWrite(e);  // no line end: on row 23 it would scroll the mirror
  if (Door.LocalMode != 1) {
    // An empty Display positions the caller at row and column before the erase is sent. It also
    // sets the print position to them.
    Display("", {.fg = 0, .row = row, .column = column});
    SendString(e);
  }
  // Puts the print position back, which the first Display moved when it ran, and resets the local
  // colour.
  Display("", {.fg = 0, .row = Door.CursorRow, .column = Door.CursorCol});
  plat::P().screen.SetCursor(Door.CursorRow, Door.CursorCol);
}
