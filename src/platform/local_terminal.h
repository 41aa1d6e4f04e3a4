// The sysop's terminal: draws the local screen model on a real terminal.
//
// While it is active the terminal shows its alternate screen, auto-wrap is
// off and the input side is raw: no echo, no line editing, no signals from
// keys (Ctrl-C and Ctrl-\ arrive as keys), no output processing, reads
// return as soon as one byte is there.  Flush sends only the cells that
// changed, in one write.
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

  bool Suspended() const { return suspended_; }
  int InputFd() const { return inFd_; }

 private:
  friend std::unique_ptr<LocalTerminal> OpenLocalTerminal(int inFd, int outFd);
  LocalTerminal(int inFd, int outFd, const termios& original);

  void Enter();
  void Leave();
  void Send(const std::string& bytes);

  int inFd_;
  int outFd_;
  termios original_;
  bool suspended_ = false;
  bool foreground_ = false;  // our process group owned the terminal at start

  // What the terminal shows now, as far as we know.
  bool drawn_ = false;  // false: nothing known, the next Flush draws all
  ScreenModel::Image shown_{};
  std::uint64_t shownGeneration_ = 0;
  int shownRow_ = 0, shownCol_ = 0;
  bool shownCursorVisible_ = true;
  int shownBells_ = 0;
};

// The sysop's terminal on these descriptors, or null when either is not a
// terminal (a headless console: the model is kept but drawn nowhere).
std::unique_ptr<LocalTerminal> OpenLocalTerminal(int inFd, int outFd);

}  // namespace plat
