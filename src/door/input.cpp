#include "door/input.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "door/end.h"
#include "door/prompts.h"
#include "door/session/clock.h"
#include "door/session/text.h"
#include "door/startup.h"
#include "door/timecheck.h"
#include "platform/dos.h"
#include "platform/node_console.h"
#include "platform/pc.h"
#include "platform/platform.h"
#include "platform/runerror.h"
#include "platform/signals.h"
#include "screen/display.h"
#include "screen/local.h"
#include "screen/status.h"
#include "serial/link.h"
#include "serial/serial.h"

namespace {

// Key codes of the sysop keys.
enum : int {
  kKeyUp = pc::ExtendedCode(pc::kUp),
  kKeyDown = pc::ExtendedCode(pc::kDown),
  kKeyRight = pc::ExtendedCode(pc::kRight),
  kKeyLeft = pc::ExtendedCode(pc::kLeft),
  kKeyHome = pc::ExtendedCode(pc::kHome),
  kKeyF3 = pc::ExtendedCode(pc::kF3),
  kKeyF4 = pc::ExtendedCode(pc::kF4),
  kKeyF5 = pc::ExtendedCode(pc::kF5),
  kKeyF7 = pc::ExtendedCode(pc::kF7),
  kKeyF8 = pc::ExtendedCode(pc::kF8),
  kKeyF9 = pc::ExtendedCode(pc::kF9),
  kKeyF10 = pc::ExtendedCode(pc::kF10),
  kKeyAltX = pc::ExtendedCode(pc::kAltX),
  kKeyAltN = pc::ExtendedCode(pc::kAltN),
  kKeyEscape = pc::kEscape,
};

constexpr int kMaxContinuationLines = 20;
// Sysop keys held for the next key wait while a write waits for the caller
// (a keyboard buffer's worth; a paste beyond it is dropped).
constexpr std::size_t kMaxHeldKeys = 256;
// What the sysop's status line says when F5 is not allowed.
const char* const kShellOffNotice = "F5: the sysop shell is off (QUILLO_SYSOP_SHELL=1 allows it)";
const char* const kNoTerminalShellNotice = "F5: the sysop shell is off (this node has no terminal)";
// A read without a length limit still ends somewhere: it takes at most this
// many characters.
constexpr int kUnlimitedLength = 255;
// The most time left that a sysop key or a chat's credit gives: the widest
// number the status line's "####" field shows.
constexpr int kMaxTimeLeft = 9999;

// What the sysop keys need to know about the read they interrupt.
enum class SysopResult { kContinue, kReturn };

// The longest a key wait sleeps when nothing is due sooner.
constexpr Int32 kLongestSleepSeconds = 3600;

// The next sysop key: a held one first.
std::string NextSysopKey() {
  if (Door.HeldSysopKeys.empty()) return plat::P().keyboard->ReadKey();
  std::string key = std::move(Door.HeldSysopKeys.front());
  Door.HeldSysopKeys.pop_front();
  return key;
}

bool IsChar(const std::string& key) { return key.size() == 1; }
int Code(const std::string& key) { return static_cast<unsigned char>(key[0]); }

// Puts the caller's cursor back where the interrupted read stood.
void RestoreReadPosition(const plat::ScreenModel::Image& image, Int16 row, Int16 col,
                         const std::string& line) {
  RestoreScreen(image);
  Door.CursorRow = row;
  Door.CursorCol = col;
  Display("", {.row = Door.CursorRow, .column = Door.CursorCol});
  Door.InputLine = line;
}

// A shell runs as the BBS's user on whatever terminal the door was given,
// and in a BBS session that terminal may well be the caller's: so it is the
// sysop's to allow there, never the default.  A LOCAL game is the sysop's
// own terminal.
bool SysopShellAllowed() {
  return StartedLocal() || dos::Environ("QUILLO_SYSOP_SHELL") == "1";
}

void ShellToDos() {
  if (!SysopShellAllowed()) {
    // Only the sysop's status line says so; the caller sees nothing.
    StatusNotice(kShellOffNotice);
    return;
  }
  // F5 from a watcher of a node without a terminal (the caller on standard
  // input and output): a shell there would run on the caller's line.
  if (plat::P().renderer == nullptr && plat::CurrentNodeConsole() != nullptr) {
    StatusNotice(kNoTerminalShellNotice);
    return;
  }
  // The pauses inside must not use up the line-end suppression of the read
  // that the shell interrupts.
  const Int16 suppressLineEnd = Door.SuppressLineEnd;
  Door.SuppressLineEnd = 0;
  plat::ScreenModel::Image image;
  SaveScreen(image);
  Int16 row = Door.CursorRow, col = Door.CursorCol;
  std::string line = Door.InputLine;
  NewLines(1);
  Display("Sysop has exited to DOS ...", {.fg = 12, .newLine = true});
  NewLines(1);
  plat::ScreenModel& screen = plat::P().screen;
  screen.SetWindow(1, 25);
  screen.ClearWindow();
  plat::P().shell->Run();
  // The BBS closed the node while the sysop was in the shell.
  if (plat::HangupRequested()) CarrierLost();
  screen.ClearWindow();
  // The caller's rows scroll as before, whether or not the status line is
  // drawn again.
  screen.SetWindow(1, 23);
  Door.LastKeyTime = SecondsNow();
  ClearScreen(0);
  NewLines(2);
  Display("I'm back. Thanks for waiting!", {.fg = 11, .newLine = true, .centre = true});
  PressEnter();
  RestoreReadPosition(image, row, col, line);
  Door.SuppressLineEnd = suppressLineEnd;
}

// Adds minutes to TimeAdjust (a negative number gives the caller time).
// TimeAdjust stays within 16 bits, and a gift never lifts TimeLeft above
// 9999 minutes (nor any higher when the drop file already gave more).
void AdjustTime(int minutes) {
  UpdateTimeAccounting();
  long target = static_cast<long>(Door.TimeAdjust) + minutes;
  if (minutes < 0) {
    long least = static_cast<long>(Door.MinutesAllowed) - Door.MinutesInDoor - kMaxTimeLeft;
    target = std::max(target, std::min(least, static_cast<long>(Door.TimeAdjust)));
  }
  Door.TimeAdjust = static_cast<Int16>(std::clamp<long>(target, INT16_MIN, INT16_MAX));
}

// Moves SecurityLevel by one step.  It never goes below 0, and the
// status line's "Sec(...)=level" text never gets wider than its columns
// (nor wider than it already is, when the drop file gave a wide level).
void AdjustLevel(int step) {
  long long target = static_cast<long long>(Door.SecurityLevel) + step;
  if (step < 0 && target < 0) return;
  if (target > INT32_MAX) return;
  size_t width = SecurityText(target).size();
  if (width > static_cast<size_t>(kSecurityTextWidth) &&
      width > SecurityText(Door.SecurityLevel).size())
    return;
  Door.SecurityLevel = static_cast<Int32>(target);
}

void Chat() {
  const Int16 suppressLineEnd = Door.SuppressLineEnd;
  Door.SuppressLineEnd = 0;
  Int16 savedDisplay = Door.LocalDisplay;
  Door.LocalDisplay = -1;
  ShowLocalScreen(true);
  plat::ScreenModel::Image image;
  SaveScreen(image);
  Int16 row = Door.CursorRow, col = Door.CursorCol;
  std::string line = Door.InputLine;
  ClearScreen(0);
  Display("Sysop CHAT active at " + TimeText().substr(0, 5), {.newLine = true});
  // Whole minutes as the clock's minute changes, counted on past midnight.
  const long long chatStart = SteadyMillis() / 60000;
  Door.ChatActive = 1;
  Door.CursorRow = 3;
  Door.CursorCol = 1;
  for (;;) {
    LocalLocate(Door.CursorRow, Door.CursorCol);
    if (Door.InputLine == Door.EscChar) break;
    GetInput(0);
  }
  Door.InputLine = "";
  NewLines(2);
  Display("Sysop CHAT ended at " + TimeText().substr(0, 5), {.newLine = true});
  const long long chatMinutes = SteadyMillis() / 60000 - chatStart;
  AdjustTime(-static_cast<int>(std::min<long long>(chatMinutes, INT16_MAX)));
  StatusLine();
  Door.ChatActive = 0;
  Door.LocalDisplay = savedDisplay;
  if (Door.LocalDisplay == 0) {
    // The sysop's terminal goes blank again; the local screen stays the
    // caller's, for the repaint below.
    LocalColor(15, 0);
    ShowLocalScreen(false);
  }
  PressEnter();
  RestoreReadPosition(image, row, col, line);
  Door.SuppressLineEnd = suppressLineEnd;
}

// The local screen keeps following the caller's while the display is off,
// so it is neither cleared nor homed here: off blanks the sysop's terminal,
// on shows the whole screen again with a fresh status line.
void ToggleLocalDisplay() {
  plat::ScreenModel& screen = plat::P().screen;
  if (Door.LocalDisplay == 0) {
    Door.LocalDisplay = -1;
    for (int r = 24; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) screen.PutCell(r, c, ' ', static_cast<std::uint8_t>(PackAttr(0, 7)));
    LocalColor(15, 0);
    screen.SetWindow(1, 23);
    screen.SetCursorVisible(true);
    ShowLocalScreen(true);
    StatusLine();
  } else {
    Door.LocalDisplay = 0;
    LocalColor(15, 0);
    ShowLocalScreen(false);
  }
}

void FlipFlag(Int16& flag) {
  flag = flag == -1 ? 0 : -1;
  Door.StatusHelpShown = 0;
  StatusHelp();
}

void FlipSysopNext(const char* letter) {
  if (Door.DropFileKind == 1 || Door.DropFileKind == 2)
    Door.SysopNextFlag = Door.SysopNextFlag == letter ? " " : letter;
  if (Door.LocalDisplay == -1) StatusLine();
}

SysopResult SysopKey() {
  switch (Door.LastKeyCode) {
    case kKeyUp: AdjustTime(-5); StatusLine(); break;
    case kKeyDown: AdjustTime(5); StatusLine(); break;
    case kKeyRight: AdjustLevel(1); StatusLine(); break;
    case kKeyLeft: AdjustLevel(-1); StatusLine(); break;
    case kKeyHome: StatusHelp(); break;
    case kKeyF3: FlipFlag(Door.PrinterOn); break;
    case kKeyF4: FlipFlag(Door.PageBellOn); break;
    case kKeyF7: FlipFlag(Door.CallerAlarmOn); break;
    case kKeyF5: ShellToDos(); break;
    case kKeyF8: plat::NoteSessionEnd("The sysop ended the visit."); EndSession("Y");
    case kKeyF9: ToggleLocalDisplay(); break;
    case kKeyF10: if (Door.ChatActive == 0) Chat(); break;
    case kKeyAltX: FlipSysopNext("X"); break;
    case kKeyAltN: FlipSysopNext("N"); break;
    case kKeyEscape:
      if (Door.ChatActive == 1) {
        Door.InputLine = Door.EscChar;
        return SysopResult::kReturn;
      }
      break;
    default: break;
  }
  return SysopResult::kContinue;
}

// The 30-second mark (a second of the day divisible by 30) at or before a
// second.
Int32 MarkOf(Int32 second) { return second - second % 30; }

// True once per watcher's attach: the status line is drawn for them.
bool WatcherCame() {
  const plat::NodeConsole* console = plat::CurrentNodeConsole();
  if (console == nullptr || console->Attaches() == Door.AttachesShown) return false;
  Door.AttachesShown = console->Attaches();
  return true;
}

// What a pass of every wait does besides taking keys: the time check, the
// status refresh once per 30-second mark (which brings the time left up to
// date), and the carrier and the BBS closing the node (or the console
// going away), which end the visit as a hang-up does.  While nobody sees
// the status line, the mark brings only the time left up to date, before
// the time check (a node that sleeps until something is due may not have
// passed the mark yet: a visit the check ends writes back the time left of
// the moment); the line is drawn at the first mark someone sees it, and at
// once for a watcher who attaches.
void SuperviseVisit(Int32& refreshedMark) {
  if (!StatusLineSeen() && MarkOf(SecondsNow()) != refreshedMark) UpdateTimeAccounting();
  CheckTime(Door.LastKeyTime);
  Int32 mark = MarkOf(SecondsNow());
  if ((WatcherCame() || mark != refreshedMark) && StatusLineSeen()) {
    StatusLine();
    refreshedMark = mark;
  }
  if (Door.LocalMode != 1 && NoCarrier() != 0) CarrierLost();
  if (plat::HangupRequested()) CarrierLost();
}

// The sysop keys that act while a write waits for the caller: they change
// numbers and flags and redraw the status line, the sysop's alone, or end
// the visit.  The others would put a screen in front of the caller in the
// middle of a frame (shell, chat, the help page) or change a screen (F9),
// or are typing: they wait for the next key wait.
bool ActsInWriteWait(int code) {
  switch (code) {
    case kKeyF8:
    case kKeyUp:
    case kKeyDown:
    case kKeyRight:
    case kKeyLeft:
    case kKeyAltX:
    case kKeyAltN:
      return true;
    default:
      return false;
  }
}

// Seconds from the second holding `nowMillis` (on the steady clock) to the
// 30-second mark at which the time accounting leaves the caller less than
// 2 minutes: the mark where that minute begins, or the next mark when it
// has begun already (the time left is then brought up to date there).
Int32 SecondsUntilTimeUp(long long nowMillis) {
  const long long counted = CountedMinute(nowMillis);
  const long long lastMinute =
      static_cast<long long>(Door.DoorStartMinute) + Door.MinutesAllowed - Door.TimeAdjust - 1;
  const long long nowSecond = nowMillis / 1000;
  if (lastMinute <= counted) return static_cast<Int32>(30 - nowSecond % 30);
  return static_cast<Int32>(
      std::min<long long>((lastMinute - counted) * 60 - nowSecond % 60, kLongestSleepSeconds));
}

// Sleeps until input arrives or the clock reaches the next second in which
// a pass would do something without input: the status refresh on the
// 30-second mark while someone sees the status line (else the mark at
// which the time limit ends the visit), the inactivity limit, the port
// refresh windows on a serial device, the read time limit, or (on a line
// with a DCD signal) the next carrier look.  The loop thus acts exactly as
// one that never sleeps.
void WaitForNextPass(Int32 startSecond, Int32 timeLimit) {
  // The time check ends the visit at the very next pass (not while a chat
  // runs: its minutes are credited when it ends); so does a carrier loss
  // that the read of this pass found (end of file on a socket).
  if (Door.TimeLeft < 2 && Door.ChatActive != 1) return;
  if (Door.LocalMode != 1 && NoCarrier() != 0) return;
  const long long nowMillis = SteadyMillis();
  const Int32 now = static_cast<Int32>(nowMillis / 1000 % pc::kSecondsPerDay);
  Int32 seconds = StatusLineSeen() ? 30 - now % 30 : kLongestSleepSeconds;
  if (Door.ChatActive != 1) seconds = std::min(seconds, SecondsUntilTimeUp(nowMillis));
  auto due = [&](long long at) {
    Int32 d = SecondsBetween(now, static_cast<Int32>(at % pc::kSecondsPerDay));
    if (d > 0 && d < seconds) seconds = d;
  };
  due(static_cast<long long>(Door.LastKeyTime) + Door.InactivityLimit + 1);
  if (timeLimit != 0) due(startSecond + std::llabs(timeLimit) + 1);
  if (PortRefreshes()) {
    due(static_cast<long long>(Door.LastKeyTime) + 50);
    due(static_cast<long long>(Door.LastKeyTime) + 110);
  }
  serial::Link* link = serial::CurrentLink();
  if (Door.LocalMode != 1 && link != nullptr && link->CarrierNeedsPolling()) seconds = 1;
  plat::P().waiter->Wait(seconds * 1000L - static_cast<long>(nowMillis % 1000));
}

}  // namespace

void KeyCode(const std::string& key) {
  std::string padded = key + std::string(2, '\0');
  int code = pc::KeyCodeOf(static_cast<unsigned char>(padded[0]), static_cast<unsigned char>(padded[1]));
  Door.LastKeyCode = static_cast<Int16>(code);
}

void GetInput(int maxLength, const InputOptions& options) {
  const bool echo = options.echo;
  const int echoFg = options.echoFg, echoBg = options.echoBg;
  const Int32 timeLimit = options.timeLimit;
  plat::P().screen.SetCursorVisible(true);
  Door.InputLine = "";
  Door.LastKeyTime = SecondsNow();
  Int32 startSecond = SecondsNow();
  if (maxLength <= 0) maxLength = kUnlimitedLength;
  // Earlier screen lines of this input, filled by word wrap.
  std::vector<std::string> continuation;
  size_t continuationLength = 0;
  // The 30-second mark whose status refresh is done.  A read that begins
  // on a mark refreshes at once; later marks are caught up with even when
  // the pass that would have seen them came late.
  Int32 refreshedMark = startSecond % 30 == 0 ? -1 : MarkOf(startSecond);
  Display(options.prompt, {.fg = options.promptFg,
                           .bg = options.promptBg,
                           .row = options.promptRow,
                           .column = options.promptColumn,
                           .markup = true});
  const Int16 startColumn = Door.CursorCol;

  auto total = [&] { return Door.InputLine.size() + continuationLength; };
  auto finish = [&] {
    if (Door.SuppressLineEnd == 1) Door.SuppressLineEnd = 0;
    else NewLines(1);
    std::string whole;
    whole.reserve(total());
    for (const std::string& part : continuation) whole += part;
    Door.InputLine = whole + Door.InputLine;
  };

  for (;;) {
    SuperviseVisit(refreshedMark);

    // One key per pass, the sysop's first: a caller's key waits on the line
    // until the pass after, so that no key of either side is taken and then
    // dropped because the other side's key ended the read or won the pass.
    std::string local = NextSysopKey();
    std::string remote;
    if (Door.LocalMode != 1 && local.empty()) {
      remote = ReadChar();
      if (Door.UseFossil == 1 && remote == "*") remote = "";
      if (!remote.empty()) KeyCode(remote);
    }
    bool gotRemote = !remote.empty() && remote[0] != '\0';

    if (remote == "\b" || local == "\b") {
      if (!Door.InputLine.empty()) {
        // Hidden input has nothing on either screen to erase.  The local
        // screen follows the caller's even while it is not shown.
        if (echo) {
          LocalLocate(Door.CursorRow, Door.CursorCol);
          RowCol back = LocalBackspace();
          Door.CursorRow = static_cast<Int16>(back.row);
          Door.CursorCol = static_cast<Int16>(back.col);
          if (Door.LocalMode != 1) SendString("\b \b");
          LocalLocate(Door.CursorRow, Door.CursorCol);
        }
        Door.InputLine.pop_back();
      }
      if (Door.InputLine.empty() && !continuation.empty()) {
        Door.InputLine = continuation.back();
        Door.CursorCol = static_cast<Int16>(
            Door.InputLine.size() + (continuation.size() == 1 ? startColumn : 1));
        --Door.CursorRow;
        Display("", {.row = Door.CursorRow, .column = Door.CursorCol});
        continuationLength -= continuation.back().size();
        continuation.pop_back();
      }
    } else if (remote == "\r" || local == "\r") {
      finish();
      return;
    } else if (((IsChar(remote) && Code(remote) > 31) || (IsChar(local) && Code(local) > 31)) &&
               !(IsChar(remote) && Code(remote) > 127) && !(IsChar(local) && Code(local) > 127)) {
      Door.LastKeyTime = SecondsNow();
      Door.NoMarkupOnce = 1;
      // Refused: the input is as long as it may be, or every screen line
      // that a read may use is full.
      bool full = total() >= static_cast<size_t>(maxLength) && !options.autoFinish;
      bool noRoom = echo && Door.CursorCol >= 80 &&
                    continuation.size() >= static_cast<size_t>(kMaxContinuationLines);
      if (full || noRoom) {
        Display("", {.bell = true});
        // What the caller sent with the refused key (the rest of a paste)
        // goes with it: one bell per burst, not a bell per byte.  The
        // sysop's refused key leaves the caller's keys alone.
        if (local.empty()) PurgeInput();
      } else {
        // An extended local key is never taken as text.
        std::string ch = IsChar(local) && Code(local) > 31 ? local : remote;
        if (echo) Display(ch, {.fg = echoFg, .bg = echoBg});
        Door.NoMarkupOnce = 0;
        Door.InputLine += ch;
        // Word wrap.  The current line never holds more than one screen
        // line, so looking for its last blank costs the same for every key.
        if (echo && Door.CursorCol >= 80 &&
            continuation.size() < static_cast<size_t>(kMaxContinuationLines)) {
          // A word longer than the line breaks at the edge.
          size_t blank = Door.InputLine.rfind(' ');
          size_t keep = blank == std::string::npos ? Door.InputLine.size() : blank + 1;
          std::string tail = Door.InputLine.substr(keep);
          continuation.push_back(Door.InputLine.substr(0, keep));
          continuationLength += keep;
          Door.CursorCol = static_cast<Int16>(Door.CursorCol + static_cast<int>(keep) -
                                              static_cast<int>(Door.InputLine.size()));
          Door.NoMarkupOnce = 1;
          Display(std::string(tail.size(), ' '), {.fg = echoFg,
                                                  .bg = echoBg,
                                                  .row = Door.CursorRow,
                                                  .column = Door.CursorCol,
                                                  .newLine = true});
          Door.NoMarkupOnce = 1;
          Display(tail, {.fg = echoFg, .bg = echoBg});
          Door.InputLine = tail;
        }
        if (options.autoFinish && total() >= static_cast<size_t>(maxLength)) {
          finish();
          return;
        }
      }
    }

    if (!local.empty()) {
      Door.LastKeyTime = SecondsNow();
      KeyCode(local);
      if (SysopKey() == SysopResult::kReturn) return;
    }

    if (timeLimit != 0) {
      if (SecondsSince(startSecond) > std::llabs(timeLimit)) {
        Door.InputLine = "-1";
        return;
      }
    }
    if (!gotRemote && local.empty()) WaitForNextPass(startSecond, timeLimit);
  }
}

void ServeStalledWrite(int fd, long millis) {
  plat::P().waiter->WaitOutput(fd, millis);
  SuperviseVisit(Door.WriteWaitMark);
  for (std::string key = plat::P().keyboard->ReadKey(); !key.empty();
       key = plat::P().keyboard->ReadKey()) {
    KeyCode(key);
    if (ActsInWriteWait(Door.LastKeyCode)) {
      Door.LastKeyTime = SecondsNow();
      SysopKey();
    } else if (Door.HeldSysopKeys.size() < kMaxHeldKeys) {
      Door.HeldSysopKeys.push_back(std::move(key));
    }
  }
}

void RestoreScreen(const plat::ScreenModel::Image& image) {
  ClearScreen(0);
  for (int row = 1; row <= 23; ++row) {
    std::string run;
    FgBg prev{};
    bool prevBlink = false;
    for (int col = 1; col <= 80; ++col) {
      std::uint16_t word = image[static_cast<size_t>((row - 1) * 80 + (col - 1))];
      char ch = static_cast<char>(pc::CharOf(word));
      FgBg cell = UnpackAttr(pc::AttributeOf(word));
      bool blink = cell.fg >= 16;
      int fg = cell.fg & 15;
      if (col == 1) {
        prev = {fg, cell.bg};
        prevBlink = false;
      }
      if (fg == prev.fg && cell.bg == prev.bg && blink == prevBlink) {
        run += ch;
      } else {
        Display(run, {.fg = prev.fg, .bg = prev.bg, .blink = prevBlink});
        Display(std::string(1, ch), {.fg = fg, .bg = cell.bg, .blink = blink});
        run.clear();
      }
      prev = {fg, cell.bg};
      prevBlink = blink;
    }
    Display(run, {.fg = prev.fg, .bg = prev.bg, .blink = prevBlink, .newLine = row < 23});
  }
}
