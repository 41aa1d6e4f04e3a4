// The sysop's terminal: draws the local screen model on a real terminal.
//
// While it is active the terminal shows its alternate screen, auto-wrap is
// off and the input side is raw: no echo, no line editing, no signals from
// keys (Ctrl-C and Ctrl-\ arrive as keys), no output processing, reads
// return as soon as one byte is there.  Flush sends only the cells that
// changed, in one write; it paints every cell again after a clear of the
// model (a new screen or the door's redraw), when the display is switched
// back on and when the terminal changed size.
//
// Any terminal size works.  The 80 x 25 picture stands at the top left:
// rows and columns the terminal lacks are cut off (on 24 rows the caller's
// 23 and the first status row show), nothing is ever written outside the
// terminal, nothing scrolls or wraps, and a larger terminal is blank beyond
// the picture.  A size of 0 (unknown) counts as 80 x 25.  The size is read
// when the terminal is taken and on every resize (SIGWINCH).
//
// With the display switched off the terminal is blank, cursor hidden.
//
// When the door ends the terminal leaves its alternate screen and the text
// of the last picture is printed on the main screen, so that the closing or
// error screen stays readable.
//
// The terminal is put back as it was on every way out: destruction, exit(),
// and the signals whose default action ends the program (TERM, HUP, INT,
// QUIT, ABRT, SEGV, BUS, FPE), which are handled only while they are at
// their default action: a handler someone installed earlier, or an ignored
// signal, is left alone.  One terminal is active at a time.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/screen_model.h"

namespace plat {

class LocalTerminal : public Renderer {
 public:
  ~LocalTerminal() override;
  LocalTerminal(const LocalTerminal&) = delete;
  LocalTerminal& operator=(const LocalTerminal&) = delete;

  void Flush(const ScreenModel& model) override;
  // Gives the terminal back as it was found (main screen, original modes).
  void Suspend() override;
  // Takes it again; the next Flush redraws everything.
  void Resume() override;

  // The terminal's size as last read.
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }

 private:
  friend std::unique_ptr<LocalTerminal> OpenLocalTerminal(int inFd, int outFd);
  LocalTerminal(int inFd, int outFd, const termios& original);

  void Enter();
  void Leave(const std::string& after = "");
  void ReadSize();
  void Send(const std::string& bytes);
  // The last picture's text rows, for the main screen.
  std::string FinalText() const;

  int inFd_;
  int outFd_;
  termios original_;
  bool suspended_ = false;
  int rows_ = ScreenModel::kRows, cols_ = ScreenModel::kCols;

  // What the terminal shows now, as far as we know.
  bool redrawAll_ = true;  // the next Flush clears and paints every cell
  bool pictureShown_ = false;  // the last Flush drew the model (display on)
  ScreenModel::Image shown_{};
  std::uint64_t shownGeneration_ = 0;
  std::uint64_t shownClears_ = 0;
  int shownBells_ = -1;   // -1: not counted yet
  int termRow_ = 0, termCol_ = 0;  // the terminal's cursor; 0: unknown
  int termCursorShown_ = -1;  // 1 shown, 0 hidden, -1 unknown
};

// The sysop's terminal on these descriptors, or null when either is not a
// terminal (a headless console: the model is kept but drawn nowhere).
std::unique_ptr<LocalTerminal> OpenLocalTerminal(int inFd, int outFd);

}  // namespace plat
