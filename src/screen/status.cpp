/*
 * The sysop's two-row status bar, drawn straight into cells of rows 24 and 25 of the screen model.
 * OpenFrame widens the window, hides the cursor, blanks both rows and writes the node number.
 * CloseFrame puts the text window back to rows 1-23 and returns the cursor to the print position,
 * so the two must bracket every drawing. StatusPen clips each field at its last column. StatusLine
 * and StatusHelp share the rows, switched by Door.StatusHelpShown, and a notice set by
 * StatusNotice overlays row 25 for a while.
 */
#include "screen/status.h"

#include <string>

#include "door/session/clock.h"
#include "door/session/session.h"
#include "door/session/text.h"
#include "platform/node_console.h"
#include "platform/pc.h"
#include "platform/platform.h"
#include "screen/centring.h"
#include "screen/local.h"

namespace {

constexpr int kBar = pc::Attribute(0, 7);  // black on white

// Writes on the status rows cell by cell.  Each field has its own columns:
// text beyond the field's last column is cut, never run into the next one.
struct StatusPen {
  int row = 24;
  int col = 1;
  int last = plat::ScreenModel::kCols;
  void At(int r, int c, int lastCol = plat::ScreenModel::kCols) {
    row = r;
    col = c;
    last = lastCol;
  }
  // Characters past the last column still move col on, so later text on the same pen is clipped
  // too.
  void Put(const std::string& text, int attr = kBar) {
    plat::ScreenModel& screen = plat::P().screen;
    for (char ch : text) {
      if (col <= last)
        screen.PutCell(row, col, static_cast<std::uint8_t>(ch),
                       static_cast<std::uint8_t>(attr));
      ++col;
    }
  }
};

// A number right-aligned in the width of a "###"-style field, with a
// thousands comma for the "#,###" forms.  A number that does not fit fills
// its field with "*": cut digits would show a wrong number.
std::string Field(long long n, int width, bool thousands) {
  // For example, 1234 with width 5 and thousands gives "1,234", -5 with width 3 gives " -5", and
  // 1234567 with width 6 gives "******".
  std::string digits = std::to_string(n < 0 ? -n : n);
  if (thousands) {
    // Commas go in from the right, every three digits.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
      digits.insert(static_cast<size_t>(at), ",");
  }
  if (n < 0) digits = "-" + digits;
  if (static_cast<int>(digits.size()) > width) return std::string(static_cast<size_t>(width), '*');
  return std::string(static_cast<size_t>(width) - digits.size(), ' ') + digits;
}

// Minutes on row 24 or 25: above 999 in "####" from column 70, otherwise
// in "###" from column 71; either way the field ends at column 73.
void PutMinutes(StatusPen& pen, int row, int minutes) {
  // For example, 1000 shows as "1000" in columns 70-73, and 45 as " 45" in columns 71-73.
  bool wide = minutes > 999;
  pen.At(row, wide ? 70 : 71, 73);
  pen.Put(Field(minutes, wide ? 4 : 3, false));
}

StatusPen OpenFrame() {
  plat::ScreenModel& screen = plat::P().screen;
  screen.SetWindow(1, 25);
  screen.SetCursorVisible(false);
  screen.SetCursor(24, 1);
  for (int r = 24; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) screen.PutCell(r, c, ' ', kBar);
  StatusPen pen;
  pen.Put(std::to_string(Door.NodeNumber), PackAttr(14, 4));
  // A one-digit node gets a trailing blank, so one- and two-digit nodes both take two cells.
  if (Door.NodeNumber < 10) pen.Put(" ", PackAttr(14, 4));
  return pen;
}

void CloseFrame() {
  plat::ScreenModel& screen = plat::P().screen;
  screen.SetWindow(1, 23);
  LocalColor(15, 0);
  screen.SetCursor(Door.CursorRow, Door.CursorCol);
  screen.SetCursorVisible(true);
}

bool PcBoard() { return Door.DropFileKind == 1 || Door.DropFileKind == 2; }

// The notice shows until kNoticeSeconds have passed since it was set.
bool NoticeShown() {
  if (Door.StatusNoticeText.empty()) return false;
  return SecondsSince(Door.StatusNoticeSecond) < kNoticeSeconds;
}

}  // namespace

std::string SecurityText(long long level) {
  return "Sec(" + std::to_string(Door.OriginalSecurityLevel) + ")=" + std::to_string(level);
}

// Seen only with the local display on and either a renderer or an attached node-console watcher.
bool StatusLineSeen() {
  if (Door.LocalDisplay != -1) return false;
  if (plat::P().renderer != nullptr) return true;
  const plat::NodeConsole* console = plat::CurrentNodeConsole();
  return console != nullptr && console->Attached();
}

void StatusLine() {
  // Time is accounted even when the bar is not drawn.
  UpdateTimeAccounting();
  if (Door.LocalDisplay != -1) return;
  // A later StatusHelp call shows the help again instead of toggling it off.
  Door.StatusHelpShown = 0;
  StatusPen pen = OpenFrame();

  // Row 24: the caller and the door's name run up to the minutes online.
  pen.At(24, pen.col, 69);
  pen.Put("(" + Door.BaudRate);
  if (Door.LocalMode == 0 && Door.ErrorCorrecting != 0) pen.Put("E");
  pen.Put(") " + Door.UserName);

  std::string title = Door.DoorTitle + Door.DoorVersion;
  int titleCol = CentredColumn(title.size(), 79);
  // The title is centred on 79 columns, unless the caller's text already reaches it. For example,
  // a 20-character title goes at column 29, but a pen at 35 moves it to 37.
  if (pen.col > titleCol) titleCol = pen.col + 2;
  pen.At(24, titleCol, 69);
  pen.Put(title);

  PutMinutes(pen, 24, Door.MinutesOnline);
  if (PcBoard()) {
    pen.At(24, 74, 74);
    // Attribute foreground 16 lies in the blinking range.
    pen.Put(Door.SysopNextFlag, PackAttr(16, 7));
  }
  pen.At(24, 75);
  pen.Put(Door.LogonTimeText);

  pen.At(25, 1, 1);
  pen.Put(Door.AnsiMode == -1 ? "G" : "A");
  pen.At(25, 3, 14);
  pen.Put("(" + Door.LastCallDate + ")  ");
  pen.At(25, 15, 14 + kSecurityTextWidth);
  pen.Put(SecurityText(Door.SecurityLevel));
  pen.At(25, 27, 59);
  std::string times;
  int t = Door.TimesOn;
  // Each width fits the count exactly. For example, 1234 gives "1,234" and 57 gives "57".
  if (t >= 10000) times = Field(t, 6, true);
  else if (t >= 1000) times = Field(t, 5, true);
  else if (t >= 100) times = Field(t, 3, false);
  else if (t >= 10) times = Field(t, 2, false);
  else times = PrintedNumber(t);
  pen.Put("Times On=" + times);
  pen.Put("  Up:Dn=" + std::to_string(Door.TotalUploads) + ":" +
          std::to_string(Door.TotalDownloads));
  pen.At(25, 60, 68);
  pen.Put("HOME=Help");
  PutMinutes(pen, 25, Door.TimeLeft);
  pen.At(25, 75);
  pen.Put(TimeText().substr(0, 5));
  // The notice, cut or padded to 80 columns, covers all of row 25, so none of the normal row shows
  // through.
  if (NoticeShown()) {
    pen.At(25, 1);
    std::string text = Door.StatusNoticeText.substr(0, 80);
    pen.Put(text + std::string(80 - text.size(), ' '), PackAttr(14, 4));
  }
  CloseFrame();
}

// A later StatusLine drops the notice once kNoticeSeconds have passed.
void StatusNotice(const std::string& text) {
  Door.StatusNoticeText = text;
  Door.StatusNoticeSecond = SecondsNow();
  if (Door.LocalDisplay == -1) StatusLine();
}

void StatusHelp() {
  // A second call goes back to the normal bar.
  if (Door.StatusHelpShown != 0) {
    Door.StatusHelpShown = 0;
    if (Door.LocalDisplay == -1) StatusLine();
    return;
  }
  // The flag is set even with the display off, so the next call toggles it back.
  Door.StatusHelpShown = 1;
  if (Door.LocalDisplay != -1) return;
  StatusPen pen = OpenFrame();
  if (PcBoard()) {
    pen.Put("ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = Level+   " +
            Door.EscChar + " = Level-");
  } else {
    pen.Put(" \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     \x1b = "
            "Subtract Level ");
  }
  pen.At(25, 1);
  pen.Put("  F3=Print[ ]  F4=Page[ ]  F5=Shell  F7=Alarm[ ]  F8=Dump  F9=Display  F10=Chat");
  // Y or N, where -1 means on, goes into the blank inside each bracket at columns 12, 24 and 47.
  pen.At(25, 12);
  pen.Put(Door.PrinterOn == -1 ? "Y" : "N");
  pen.At(25, 24);
  pen.Put(Door.PageBellOn == -1 ? "Y" : "N");
  pen.At(25, 47);
  pen.Put(Door.CallerAlarmOn == -1 ? "Y" : "N");
  CloseFrame();
}
