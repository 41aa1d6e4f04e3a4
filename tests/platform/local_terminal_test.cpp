#include "platform/local_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/posix_shell.h"
#include "platform/signals.h"

namespace {

using plat::ScreenModel;

// A pseudo-terminal of 80 x 25; the tests read what the door's side wrote.
struct Pty {
  int master = -1;
  int slave = -1;
  explicit Pty(unsigned short rows = 25, unsigned short cols = 80) {
    winsize ws{rows, cols, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) ADD_FAILURE() << "openpty";
    // A renderer that writes far too much fails instead of filling the
    // buffer and hanging.
    fcntl(slave, F_SETFL, O_NONBLOCK);
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  void Resize(unsigned short rows, unsigned short cols) const {
    winsize ws{rows, cols, 0, 0};
    ioctl(master, TIOCSWINSZ, &ws);
  }
  termios Modes() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  // Everything written to the terminal so far: a marker is sent behind it
  // and the master side is read up to the marker.
  std::string Drain() const {
    static const std::string kMark = "\x01\x02\x03<end>";
    if (write(slave, kMark.data(), kMark.size()) != static_cast<ssize_t>(kMark.size())) return "?";
    std::string got;
    while (got.size() < kMark.size() || got.compare(got.size() - kMark.size(), kMark.size(), kMark) != 0) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) {
        ADD_FAILURE() << "terminal output did not arrive";
        return got;
      }
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return got;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got.substr(0, got.size() - kMark.size());
  }
};

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// --- Modes and restoring ---

TEST(LocalTerminal, HeadlessWhenNotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Pty pty;
  EXPECT_EQ(plat::OpenLocalTerminal(fds[0], fds[1]), nullptr);
  EXPECT_EQ(plat::OpenLocalTerminal(pty.slave, fds[1]), nullptr);
  EXPECT_EQ(plat::OpenLocalTerminal(fds[0], pty.slave), nullptr);
  close(fds[0]);
  close(fds[1]);
}

TEST(LocalTerminal, RawWhileOpenRestoredAfter) {
  Pty pty;
  const termios before = pty.Modes();
  {
    auto term = plat::OpenLocalTerminal(pty.slave, pty.slave);
    ASSERT_NE(term, nullptr);
    const termios raw = pty.Modes();
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_TRUE(Contains(pty.Drain(), "\x1b[?1049h"));
  }
  EXPECT_TRUE(SameModes(pty.Modes(), before));
  std::string out = pty.Drain();
  EXPECT_TRUE(Contains(out, "\x1b[?1049l"));
  EXPECT_TRUE(Contains(out, "\x1b[?25h"));
}

TEST(LocalTerminal, SuspendGivesTerminalBackResumeRedraws) {
  Pty pty;
  const termios before = pty.Modes();
  auto term = plat::OpenLocalTerminal(pty.slave, pty.slave);
  ASSERT_NE(term, nullptr);
  ScreenModel m;
  m.Write("hello");
  term->Flush(m);
  pty.Drain();

  term->Suspend();
  EXPECT_TRUE(SameModes(pty.Modes(), before));
  EXPECT_TRUE(Contains(pty.Drain(), "\x1b[?1049l"));
  m.Write(" world");
  term->Flush(m);  // the shell owns the terminal now
  EXPECT_EQ(pty.Drain(), "");

  term->Resume();
  EXPECT_EQ(pty.Modes().c_lflag & ICANON, 0u);
  term->Flush(m);
  std::string out = pty.Drain();
  EXPECT_TRUE(Contains(out, "\x1b[?1049h"));
  EXPECT_TRUE(Contains(out, "hello world"));
  EXPECT_GT(out.size(), 2000u);  // every cell again
}

// Each way out of a process: a fatal signal or exit() without cleanup.
TEST(LocalTerminal, RestoredOnEveryWayOut) {
  const int kExit = 0;
  for (int how : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, kExit}) {
    Pty pty;
    const termios before = pty.Modes();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Other tests in this process may have installed the door's own
      // handlers; this one is about a process that has none.
      for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) signal(sig, SIG_DFL);
      auto term = plat::OpenLocalTerminal(pty.slave, pty.slave);
      if (term == nullptr) _exit(99);
      ScreenModel m;
      m.SetCursorVisible(false);
      term->Flush(m);
      if (how == kExit) std::exit(7);
      rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      raise(how);
      _exit(98);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (how == kExit) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == how) << "signal " << how;
    }
    EXPECT_TRUE(SameModes(pty.Modes(), before)) << "after " << how;
    std::string out = pty.Drain();
    EXPECT_LT(out.rfind("\x1b[?25l"), out.rfind("\x1b[?25h")) << "cursor left hidden after " << how;
    EXPECT_NE(out.rfind("\x1b[?1049l"), std::string::npos) << how;
  }
}

// --- Drawing ---

TEST(LocalTerminal, FlushSendsOnlyChanges) {
  Pty pty;
  auto term = plat::OpenLocalTerminal(pty.slave, pty.slave);
  ASSERT_NE(term, nullptr);
  ScreenModel m;
  m.Write("\x1b[3;1HQuillo");
  term->Flush(m);
  EXPECT_GT(pty.Drain().size(), 2000u);

  struct Step {
    const char* name;
    void (*change)(ScreenModel&);
    std::size_t maxBytes;
    const char* mustContain;
  } const steps[] = {
      {"nothing", [](ScreenModel&) {}, 0, ""},
      {"one cell", [](ScreenModel& s) { s.PutCell(10, 40, 0xDB, 0x0E); }, 32, "\xE2\x96\x88"},
      {"same cell again", [](ScreenModel& s) { s.PutCell(10, 40, 0xDB, 0x0E); }, 0, ""},
      {"cursor only", [](ScreenModel& s) { s.SetCursor(12, 7); }, 8, "\x1b[12;7H"},
      {"cursor along the row", [](ScreenModel& s) { s.SetCursor(12, 30); }, 8, "\x1b[12;30H"},
      {"hide cursor", [](ScreenModel& s) { s.SetCursorVisible(false); }, 6, "\x1b[?25l"},
      {"bell", [](ScreenModel& s) { s.Write("\a"); }, 1, "\a"},
  };
  for (const Step& step : steps) {
    step.change(m);
    term->Flush(m);
    std::string out = pty.Drain();
    EXPECT_LE(out.size(), step.maxBytes) << step.name;
    EXPECT_TRUE(Contains(out, step.mustContain)) << step.name;
  }
}

// What the terminal shows, as an independent emulator reads the bytes.
struct Emulated {
  std::vector<std::string> lines;  // UTF-8, one per row
  int cursorRow = 0, cursorCol = 0;
  bool cursorHidden = false;
  std::vector<std::string> attrs;  // "fg bg bold" per queried cell
};

bool RunEmulator(const std::string& bytes, const std::vector<std::pair<int, int>>& cells, Emulated& e,
                 int rows = 25, int cols = 80) {
  char dir[] = "/tmp/quillo-term-XXXXXX";
  if (mkdtemp(dir) == nullptr) return false;
  const std::string in = std::string(dir) + "/bytes", script = std::string(dir) + "/show.py";
  std::ofstream(in, std::ios::binary) << bytes;
  std::ofstream(script) << "import sys, pyte\n"
                           "s = pyte.Screen(int(sys.argv[3]), int(sys.argv[2]))\n"
                           "pyte.ByteStream(s).feed(open(sys.argv[1], 'rb').read())\n"
                           "out = sys.stdout.buffer\n"
                           "for line in s.display: out.write(line.encode('utf-8') + b'\\n')\n"
                           "out.write(b'%d %d %d\\n' % (s.cursor.y + 1, s.cursor.x + 1, s.cursor.hidden))\n"
                           "for a in sys.argv[4:]:\n"
                           "    r, c = map(int, a.split(','))\n"
                           "    ch = s.buffer[r - 1][c - 1]\n"
                           "    out.write(('%s %s %d\\n' % (ch.fg, ch.bg, ch.bold)).encode())\n";
  std::string cmd = std::string(QUILLO_PYTHON3) + " " + script + " " + in + " " + std::to_string(rows) + " " +
                    std::to_string(cols);
  for (auto [r, c] : cells) cmd += " " + std::to_string(r) + "," + std::to_string(c);
  FILE* p = popen(cmd.c_str(), "r");
  std::string text;
  char buf[4096];
  for (std::size_t n; p != nullptr && (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  bool ok = p != nullptr && pclose(p) == 0;
  std::remove(in.c_str());
  std::remove(script.c_str());
  rmdir(dir);
  if (!ok) return false;
  std::istringstream lines(text);
  std::string line;
  for (int r = 0; r < rows && std::getline(lines, line); ++r) e.lines.push_back(line);
  int hidden = 0;
  lines >> e.cursorRow >> e.cursorCol >> hidden;
  e.cursorHidden = hidden != 0;
  std::getline(lines, line);
  while (std::getline(lines, line)) e.attrs.push_back(line);
  return e.lines.size() == static_cast<std::size_t>(rows);
}

// A picture that fills every row to column 80, the status rows included,
// so that any cell drawn in the wrong place shows.
ScreenModel FullPicture() {
  ScreenModel m;
  for (int r = 1; r <= 25; ++r) {
    std::string row = "row " + std::to_string(r) + " ";
    while (row.size() < 80) row += static_cast<char>('a' + (row.size() + r) % 26);
    row[79] = '|';
    const std::uint8_t attr = r >= 24 ? 0x70 : 0x07;
    for (int c = 1; c <= 80; ++c) m.PutCell(r, c, static_cast<std::uint8_t>(row[c - 1]), attr);
  }
  m.SetCursor(12, 40);
  return m;
}

// What a terminal of that size must show for the model: the top-left part
// of the picture, blank beyond it.
std::string ExpectedRow(const ScreenModel& m, int row, int cols) {
  if (row > 25) return std::string(static_cast<std::size_t>(cols), ' ');
  return plat::Cp437ToUtf8(m.RowText(row).substr(0, static_cast<std::size_t>(std::min(cols, 80)))) +
         std::string(static_cast<std::size_t>(std::max(0, cols - 80)), ' ');
}

// The highest row and column the bytes place the cursor at.
std::pair<int, int> FarthestMove(const std::string& bytes) {
  int maxRow = 0, maxCol = 0;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    int r = 0, c = 0;
    char end = 0;
    if (std::sscanf(bytes.c_str() + at, "\x1b[%d;%d%c", &r, &c, &end) == 3 && end == 'H') {
      maxRow = std::max(maxRow, r);
      maxCol = std::max(maxCol, c);
    }
  }
  return {maxRow, maxCol};
}

void ExpectShows(const Emulated& e, const ScreenModel& m, int rows, int cols, const std::string& what) {
  ASSERT_EQ(e.lines.size(), static_cast<std::size_t>(rows)) << what;
  for (int r = 1; r <= rows; ++r) EXPECT_EQ(e.lines[r - 1], ExpectedRow(m, r, cols)) << what << ", row " << r;
}

TEST(LocalTerminal, EmulatorShowsTheModel) {
  Pty pty;
  auto term = plat::OpenLocalTerminal(pty.slave, pty.slave);
  ASSERT_NE(term, nullptr);
  std::string bytes;

  ScreenModel m;
  m.SetWindow(1, 23);
  m.Write("\x1b[1;1H\xC9\xCD\xCD\xBB\r\n\xBA\xB0\xB1\xBA\r\n\xC8\xCD\xCD\xBC");
  for (int code = 0; code < 256; ++code)  // every glyph must take exactly one cell
    m.PutCell(6 + code / 80, 1 + code % 80, static_cast<std::uint8_t>(code), 0x07);
  for (int col = 1; col <= 80; ++col) {  // a status line, down to the last cell
    m.PutCell(24, col, 'S', 0x70);
    m.PutCell(25, col, 'T', 0x70);
  }
  struct {
    std::uint8_t attr;
    const char* shown;
  } const colours[] = {
      {0x07, "white black 0"},   {0x0F, "white black 1"},  {0x1E, "brown blue 1"},
      {0x84, "red black 0"},     {0x8C, "red black 1"},    {0x70, "black white 0"},
      {0x08, "black black 1"},   {0x43, "cyan red 0"},     {0x3D, "magenta cyan 1"},
      {0x62, "green brown 0"},
  };
  std::vector<std::pair<int, int>> queried;
  for (std::size_t i = 0; i < std::size(colours); ++i) {
    m.PutCell(15, static_cast<int>(i) + 1, 'c', colours[i].attr);
    queried.push_back({15, static_cast<int>(i) + 1});
  }
  m.SetCursor(7, 12);
  term->Flush(m);
  bytes += pty.Drain();

  // Changes after the first frame: one cell, a scroll below the colours,
  // the cursor hidden.
  m.PutCell(2, 2, 0xDB, 0x0E);
  term->Flush(m);
  bytes += pty.Drain();
  m.SetWindow(16, 23);
  m.Write("\x1b[23;1Hlast line\r\nnew line");
  m.SetCursorVisible(false);
  term->Flush(m);
  bytes += pty.Drain();

  // The emulator knows no blink; the bytes must carry it.
  EXPECT_TRUE(Contains(bytes, "\x1b[0;5;31;40mc"));
  EXPECT_TRUE(Contains(bytes, "\x1b[0;1;5;31;40mc"));

  Emulated e;
  ASSERT_TRUE(RunEmulator(bytes, queried, e));
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(e.lines[r - 1], plat::Cp437ToUtf8(m.RowText(r))) << "row " << r;
  EXPECT_EQ(e.cursorRow, m.CursorRow());
  EXPECT_EQ(e.cursorCol, m.CursorCol());
  EXPECT_TRUE(e.cursorHidden);
  ASSERT_EQ(e.attrs.size(), std::size(colours));
  for (std::size_t i = 0; i < std::size(colours); ++i)
    EXPECT_EQ(e.attrs[i], colours[i].shown) << "attr " << std::hex << int(colours[i].attr);
}

// --- Terminal sizes ---

// Every size gets the part of the picture it has room for, and not one
// write outside it: on 24 rows the caller's 23 and the first status row.
TEST(LocalTerminal, DrawsWhatFitsAtEverySize) {
  struct Size {
    unsigned short rows, cols;
    int shownRows, shownCols;  // as the emulator is made
    bool cursorShown;          // the cursor stands at 12, 40
  } const sizes[] = {
      {25, 80, 25, 80, true}, {24, 80, 24, 80, true}, {20, 60, 20, 60, true},
      {30, 100, 30, 100, true}, {0, 0, 25, 80, true},  // unknown size: 80 x 25
      {11, 39, 11, 39, false},
  };
  for (const Size& size : sizes) {
    const std::string what = std::to_string(size.cols) + "x" + std::to_string(size.rows);
    Pty pty(size.rows, size.cols);
    auto term = plat::OpenLocalTerminal(pty.slave, pty.slave);
    ASSERT_NE(term, nullptr);
    ScreenModel m = FullPicture();
    term->Flush(m);
    m.PutCell(25, 80, '!', 0x70);  // a change in a cell the terminal may lack
    m.PutCell(5, 61, '!', 0x07);
    term->Flush(m);
    std::string bytes = pty.Drain();
    auto [row, col] = FarthestMove(bytes);
    EXPECT_LE(row, size.shownRows) << what;
    EXPECT_LE(col, size.shownCols) << what;
    Emulated e;
    ASSERT_TRUE(RunEmulator(bytes, {}, e, size.shownRows, size.shownCols)) << what;
    ExpectShows(e, m, size.shownRows, size.shownCols, what);
    EXPECT_EQ(!e.cursorHidden, size.cursorShown) << what;
    if (size.cursorShown) {
      EXPECT_EQ(e.cursorRow, 12) << what;
      EXPECT_EQ(e.cursorCol, 40) << what;
    }
  }
}

// The cursor stands where the model has it, or is hidden where the terminal
// has no such cell.
TEST(LocalTerminal, CursorOutsideTheTerminalIsHidden) {
  Pty pty(24, 80);
  auto term = plat::OpenLocalTerminal(pty.slave, pty.slave);
  ASSERT_NE(term, nullptr);
  ScreenModel m = FullPicture();
  m.SetCursor(25, 10);
  term->Flush(m);
  std::string bytes = pty.Drain();
  m.SetCursor(23, 10);
  term->Flush(m);
  std::string more = pty.Drain();
  EXPECT_LE(more.size(), 16u) << "a cursor move is no repaint";
  Emulated before, after;
  ASSERT_TRUE(RunEmulator(bytes, {}, before, 24, 80));
  EXPECT_TRUE(before.cursorHidden);
  ASSERT_TRUE(RunEmulator(bytes + more, {}, after, 24, 80));
  EXPECT_FALSE(after.cursorHidden);
  EXPECT_EQ(after.cursorRow, 23);
  EXPECT_EQ(after.cursorCol, 10);
}

// A resize repaints the whole picture for the new size, over whatever the
// terminal made of the old one.
TEST(LocalTerminal, ResizeRepaintsForTheNewSize) {
  plat::InstallSignalHandlers();
  Pty pty(24, 80);
  auto term = plat::OpenLocalTerminal(pty.slave, pty.slave);
  ASSERT_NE(term, nullptr);
  ScreenModel m = FullPicture();
  term->Flush(m);
  pty.Drain();
  // Junk as a terminal may leave it after a resize: every cell taken.
  const std::string junk = "\x1b[1;1H" + std::string(40 * 132, '#');

  struct Step {
    unsigned short rows, cols;
  } const steps[] = {{20, 60}, {25, 80}, {24, 80}, {40, 132}};
  for (const Step& step : steps) {
    const std::string what = std::to_string(step.cols) + "x" + std::to_string(step.rows);
    pty.Resize(step.rows, step.cols);
    raise(SIGWINCH);
    term->Flush(m);
    EXPECT_EQ(term->Rows(), step.rows);
    EXPECT_EQ(term->Cols(), step.cols);
    std::string bytes = pty.Drain();
    auto [row, col] = FarthestMove(bytes);
    EXPECT_LE(row, step.rows) << what;
    EXPECT_LE(col, step.cols) << what;
    Emulated e;
    ASSERT_TRUE(RunEmulator(junk + bytes, {}, e, step.rows, step.cols)) << what;
    ExpectShows(e, m, step.rows, step.cols, what);
    term->Flush(m);
    EXPECT_EQ(pty.Drain(), "") << "one repaint per resize";
  }
  plat::TakeResize();
}

// The door's redraw (a cleared screen drawn anew) repaints every cell, so
// nothing that something else wrote on the terminal survives it.
TEST(LocalTerminal, ClearedModelRepaintsEveryCell) {
  Pty pty;
  auto term = plat::OpenLocalTerminal(pty.slave, pty.slave);
  ASSERT_NE(term, nullptr);
  ScreenModel m;
  m.SetWindow(1, 23);
  m.Write("\x1b[2;5HQuillo\x1b[10;1Hboard");
  term->Flush(m);
  std::string bytes = pty.Drain();
  bytes += "\x1b[2;5Hxxxxxx\x1b[11;1Hstray output";  // another writer

  m.SetAttr(0x07);
  m.ClearWindow();
  m.Write("\x1b[2;5HQuillo\x1b[10;1Hboard");
  term->Flush(m);
  std::string repaint = pty.Drain();
  EXPECT_GT(repaint.size(), 2000u);
  Emulated e;
  ASSERT_TRUE(RunEmulator(bytes + repaint, {}, e));
  ExpectShows(e, m, 25, 80, "after the redraw");
}

// F9: with the display off the terminal is blank and stays so while the
// model goes on; switched on, the whole picture comes back.
TEST(LocalTerminal, DisplayOffIsBlankAndOnRepaintsAll) {
  Pty pty;
  auto term = plat::OpenLocalTerminal(pty.slave, pty.slave);
  ASSERT_NE(term, nullptr);
  ScreenModel m = FullPicture();
  term->Flush(m);
  std::string bytes = pty.Drain();

  m.SetDisplayOn(false);
  term->Flush(m);
  bytes += pty.Drain();
  Emulated off;
  ASSERT_TRUE(RunEmulator(bytes, {}, off));
  for (const std::string& line : off.lines) EXPECT_EQ(line, std::string(80, ' '));
  EXPECT_TRUE(off.cursorHidden);

  m.Write("\x1b[3;3Hwhile off\a");
  m.PutCell(24, 1, '7', 0x4E);
  term->Flush(m);
  EXPECT_EQ(pty.Drain(), "") << "nothing drawn, no bell";

  m.SetDisplayOn(true);
  term->Flush(m);
  bytes += pty.Drain();
  Emulated on;
  ASSERT_TRUE(RunEmulator(bytes, {}, on));
  ExpectShows(on, m, 25, 80, "switched on");
  EXPECT_FALSE(on.cursorHidden);
}

// After the door the last picture's text stays on the main screen: blank
// rows at either end left out, each row without trailing blanks and cut to
// the terminal's width.
TEST(LocalTerminal, LastPictureStaysReadableAfterTheEnd) {
  struct Case {
    unsigned short rows, cols;
    bool displayOn;
    std::string text;
  } const cases[] = {
      {25, 80, true,
       "Thank you for playing\r\n\r\n  \xe2\x96\x88 bye\r\n" + std::string(79, 'x') + "|\r\n"},
      {20, 60, true, "Thank you for playing\r\n\r\n  \xe2\x96\x88 bye\r\n" + std::string(60, 'x') + "\r\n"},
      {25, 80, false, ""},
  };
  for (const Case& c : cases) {
    Pty pty(c.rows, c.cols);
    {
      auto term = plat::OpenLocalTerminal(pty.slave, pty.slave);
      ASSERT_NE(term, nullptr);
      ScreenModel m;
      m.Write("\x1b[3;1HThank you for playing   \x1b[5;3H\xdb bye");
      for (int col = 1; col <= 79; ++col) m.PutCell(6, col, 'x', 0x70);
      m.PutCell(6, 80, '|', 0x70);
      m.SetDisplayOn(c.displayOn);
      term->Flush(m);
      pty.Drain();
    }
    std::string out = pty.Drain();
    const std::size_t left = out.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos);
    EXPECT_EQ(out.substr(left + 8), c.text) << c.cols << "x" << c.rows;
  }
}

// --- Sysop shell ---

struct RecordingRenderer : plat::Renderer {
  std::string calls;
  void Flush(const ScreenModel&) override { calls += 'F'; }
  void Suspend() override { calls += 'S'; }
  void Resume() override { calls += 'R'; }
};

TEST(PosixShell, HandsTheTerminalOverAndBack) {
  char dir[] = "/tmp/quillo-shell-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string script = std::string(dir) + "/sh", args = std::string(dir) + "/args";
  std::ofstream(script) << "#!/bin/sh\necho \"$@\" > " << args << "\n";
  chmod(script.c_str(), 0700);
  const char* oldShell = getenv("SHELL");
  std::string saved = oldShell ? oldShell : "";
  setenv("SHELL", script.c_str(), 1);

  plat::PosixShell(nullptr).Run();  // no terminal: nothing happens
  EXPECT_NE(access(args.c_str(), F_OK), 0);

  RecordingRenderer r;
  plat::PosixShell(&r).Run();
  EXPECT_EQ(r.calls, "SR");
  std::string line;
  std::getline(std::ifstream(args), line);
  EXPECT_EQ(line, "-i");
  struct sigaction now{};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_IGN);  // the door's Ctrl-C handling is back

  if (oldShell) setenv("SHELL", saved.c_str(), 1); else unsetenv("SHELL");
  std::remove(script.c_str());
  std::remove(args.c_str());
  rmdir(dir);
}

}  // namespace
