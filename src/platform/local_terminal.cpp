#include "platform/local_terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/pc.h"
#include "platform/raw_mode.h"
#include "platform/signals.h"

namespace plat {

namespace {

// Alternate screen, auto-wrap off (writing row 25 column 80 must not
// scroll), default colours, cleared.
constexpr char kEnterBytes[] = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
// Default colours, cursor shown, auto-wrap on, main screen back.
constexpr char kLeaveBytes[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
// Default colours and the whole terminal blank: the start of a full
// repaint, which also wipes whatever else was written there.
constexpr char kBlankBytes[] = "\x1b[0m\x1b[2J";

// --- Restoring on every way out ---
//
// The signal handler can touch only what is here, and only with
// async-signal-safe calls.

struct ActiveTerminal {
  volatile sig_atomic_t active = 0;
  int inFd = -1;
  int outFd = -1;
  termios original{};
};
ActiveTerminal gActive;

// The door itself takes SIGTERM, SIGHUP and SIGINT as a request to end its
// session (platform/signals.h), which restores the terminal the ordinary
// way; they are handled here only where nobody has claimed them.
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE};
constexpr int kSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];
bool gHandled[kSignalCount] = {};

void RestoreNow() {
  if (!gActive.active) return;
  gActive.active = 0;
  ssize_t ignored = write(gActive.outFd, kLeaveBytes, sizeof kLeaveBytes - 1);
  (void)ignored;
  tcsetattr(gActive.inFd, TCSANOW, &gActive.original);
}

void OnFatalSignal(int sig) {
  int savedErrno = errno;
  RestoreNow();
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // Blocked while we are in the handler; delivered, fatally, on return.
  raise(sig);
  errno = savedErrno;
}

void RestoreAtExit() { RestoreNow(); }

void InstallHandlers() {
  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    std::atexit(RestoreAtExit);
    SetEmergencyRestore(RestoreNow);
    atExitRegistered = true;
  }
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction old{};
    if (sigaction(kFatalSignals[i], nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction act{};
    act.sa_handler = OnFatalSignal;
    sigemptyset(&act.sa_mask);
    gHandled[i] = sigaction(kFatalSignals[i], &act, nullptr) == 0;
  }
}

void RemoveHandlers() {
  for (int i = 0; i < kSignalCount; ++i) {
    if (!gHandled[i]) continue;
    gHandled[i] = false;
    struct sigaction now{};
    if (sigaction(kFatalSignals[i], nullptr, &now) != 0) continue;
    // Someone replaced ours in the meantime: theirs stays.
    if ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != OnFatalSignal) continue;
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(kFatalSignals[i], &dfl, nullptr);
  }
}

// Raw, eight bits without parity, and Ctrl-S and Ctrl-Q are keys.
termios RawMode(const termios& original) {
  termios raw = original;
  MakeRaw(raw);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  return raw;
}

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

void MoveTo(std::string& out, int row, int col) {
  out += pc::kCsi;
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, col);
  out += 'H';
}

// Bright foregrounds as bold, the way callers' ANSI terminals get them:
// xterm shows bold in the bright colour, and emulators that do not know the
// 90-97 colours still tell bright from dim.
void SelectAttr(std::string& out, std::uint8_t attr) {
  out += pc::kCsi;
  out += "0;";
  if (attr & pc::kBright) out += "1;";
  if (attr & pc::kBlink) out += "5;";
  AppendNumber(out, 30 + pc::AnsiColourOf(attr));
  out += ';';
  AppendNumber(out, 40 + pc::AnsiColourOf(pc::BackgroundOf(attr)));
  out += 'm';
}

}  // namespace

// --- LocalTerminal ---

std::unique_ptr<LocalTerminal> OpenLocalTerminal(int inFd, int outFd) {
  if (!isatty(inFd) || !isatty(outFd)) return nullptr;
  termios original{};
  if (tcgetattr(inFd, &original) != 0) return nullptr;
  return std::unique_ptr<LocalTerminal>(new LocalTerminal(inFd, outFd, original));
}

LocalTerminal::LocalTerminal(int inFd, int outFd, const termios& original)
    : inFd_(inFd), outFd_(outFd), original_(original) {
  InstallHandlers();
  Enter();
}

LocalTerminal::~LocalTerminal() {
  if (!suspended_) Leave(FinalText());
  RemoveHandlers();
}

void LocalTerminal::Enter() {
  gActive.inFd = inFd_;
  gActive.outFd = outFd_;
  gActive.original = original_;
  gActive.active = 1;
  termios raw = RawMode(original_);
  tcsetattr(inFd_, TCSANOW, &raw);
  Send(kEnterBytes);
  ReadSize();
  redrawAll_ = true;
  termRow_ = termCol_ = 0;
  termCursorShown_ = -1;
}

// What follows the way back to the main screen is written before the line
// discipline is restored, so its line ends reach the terminal as they are.
void LocalTerminal::Leave(const std::string& after) {
  Send(kLeaveBytes + after);
  tcsetattr(inFd_, TCSANOW, &original_);
  gActive.active = 0;
}

void LocalTerminal::ReadSize() {
  winsize ws{};
  int rows = 0, cols = 0;
  if (ioctl(outFd_, TIOCGWINSZ, &ws) == 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  rows_ = rows > 0 ? rows : ScreenModel::kRows;
  cols_ = cols > 0 ? cols : ScreenModel::kCols;
}

void LocalTerminal::Suspend() {
  if (suspended_) return;
  Leave();
  suspended_ = true;
}

void LocalTerminal::Resume() {
  if (!suspended_) return;
  suspended_ = false;
  Enter();
}

void LocalTerminal::Flush(const ScreenModel& model) {
  if (suspended_) return;
  if (TakeResize()) {
    ReadSize();
    redrawAll_ = true;
  }
  const bool on = model.DisplayOn();
  if (on != pictureShown_ || (on && model.ClearGeneration() != shownClears_)) redrawAll_ = true;
  if (!redrawAll_ && model.Generation() == shownGeneration_ && model.Bells() == shownBells_) return;

  std::string out;
  if (redrawAll_) {
    out += kBlankBytes;
    termRow_ = termCol_ = 0;
  }
  // The part of the picture the terminal has room for.
  const int rows = std::min(rows_, ScreenModel::kRows);
  const int cols = std::min(cols_, ScreenModel::kCols);
  if (on) {
    const ScreenModel::Image image = model.Copy();
    int attr = -1;  // the terminal's colours, unknown at first
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= cols; ++c) {
        const int i = (r - 1) * ScreenModel::kCols + (c - 1);
        if (!redrawAll_ && image[i] == shown_[i]) continue;
        if (r != termRow_ || c != termCol_) MoveTo(out, r, c);
        const std::uint8_t cellAttr = pc::AttributeOf(image[i]);
        if (cellAttr != attr) {
          SelectAttr(out, cellAttr);
          attr = cellAttr;
        }
        AppendUtf8(out, Cp437ToUnicode(pc::CharOf(image[i])));
        // Without auto-wrap the cursor stays in the last column.
        termRow_ = c < cols_ ? r : 0;
        termCol_ = c + 1;
      }
    }
    shown_ = image;
  }
  // The cursor shows only where the terminal has the cell.
  const int row = model.CursorRow(), col = model.CursorCol();
  const bool cursor = on && model.CursorVisible() && row <= rows && col <= cols;
  if (cursor && (row != termRow_ || col != termCol_)) {
    MoveTo(out, row, col);
    termRow_ = row;
    termCol_ = col;
  }
  if (termCursorShown_ != (cursor ? 1 : 0)) out += cursor ? "\x1b[?25h" : "\x1b[?25l";
  termCursorShown_ = cursor ? 1 : 0;
  if (on && shownBells_ >= 0 && model.Bells() > shownBells_) out += '\a';
  Send(out);

  pictureShown_ = on;
  shownGeneration_ = model.Generation();
  shownClears_ = model.ClearGeneration();
  shownBells_ = model.Bells();
  redrawAll_ = false;
}

// The rows from the first to the last that holds text, each without its
// trailing blanks and cut to the terminal's width, so that nothing wraps.
std::string LocalTerminal::FinalText() const {
  if (!pictureShown_) return "";
  std::string rows[ScreenModel::kRows];
  int first = 0, last = -1;
  for (int r = 0; r < ScreenModel::kRows; ++r) {
    std::string text;
    int end = 0;  // columns up to the last non-blank one
    for (int c = 0; c < std::min(cols_, ScreenModel::kCols); ++c) {
      const auto ch = pc::CharOf(shown_[r * ScreenModel::kCols + c]);
      if (ch != ' ' && ch != 0) end = c + 1;
    }
    for (int c = 0; c < end; ++c)
      AppendUtf8(text, Cp437ToUnicode(pc::CharOf(shown_[r * ScreenModel::kCols + c])));
    if (!text.empty()) {
      if (last < 0) first = r;
      last = r;
    }
    rows[r] = std::move(text);
  }
  std::string out;
  for (int r = first; r <= last; ++r) out += rows[r] + "\r\n";
  return out;
}

// One write for the whole frame; a full terminal buffer is waited out,
// a terminal that is gone is given up on.
void LocalTerminal::Send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(outFd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{outFd_, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) return;
    } else {
      return;
    }
  }
}

}  // namespace plat
