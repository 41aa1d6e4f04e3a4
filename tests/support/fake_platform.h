// A fake platform for unit tests: a clock that waits advance at once, keys
// and link bytes scripted at given times, and a link that records what the
// door sends.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc.h"
#include "platform/platform.h"
#include "platform/signals.h"
#include "serial/link.h"

namespace fake {

// Time passes (Advance, a wait) on both readings together; Step moves the
// local clock alone, as a daylight-saving night or a time server does.
class Clock : public plat::Clock {
 public:
  plat::LocalTime Now() override;
  long long Monotonic() override { return nowMillis_; }
  // A hang-up cuts a wait short, as on the real clock.
  void Sleep(long millis) override {
    plat::BeforeSleep();
    if (!plat::HangupRequested()) Advance(millis);
  }
  void Advance(long millis) { nowMillis_ += millis; }
  // Sets date and time of day; the clock runs on from there.  Both readings
  // start again there, in step.
  void Set(int year, int month, int day, int hour, int minute, int second);
  // Sets the local clock forward (back, for a negative step) once the
  // monotonic reading reaches `atMillis` (default: now).
  void Step(long long millis, long long atMillis = -1) {
    steps_.push_back({atMillis < 0 ? nowMillis_ : atMillis, millis});
  }
  // The monotonic reading: milliseconds since the set date's midnight,
  // steps left out.  Scripted keys and link bytes fall due on it.
  long long NowMillis() const { return nowMillis_; }

 private:
  struct LocalStep {
    long long atMillis, millis;
  };
  long long nowMillis_ = 0;
  std::vector<LocalStep> steps_;
  int year_ = 2026, month_ = 12, day_ = 13;
};

struct Timed {
  long long atMillis;
  std::string bytes;
};

class Keyboard : public plat::Keyboard {
 public:
  explicit Keyboard(Clock& clock) : clock_(clock) {}
  std::string ReadKey() override;
  // Queues keys that become readable once the clock reaches `atMillis`
  // (default: now).  Each string element is one key.
  void Type(const std::string& text, long long atMillis = -1);
  void Key(const std::string& key, long long atMillis = -1);
  void ExtendedKey(int scan, long long atMillis = -1);
  bool Ready() const;
  long long NextAt() const;
  bool Empty() const { return keys_.empty(); }

 private:
  Clock& clock_;
  std::deque<Timed> keys_;
};

class Link : public serial::Link {
 public:
  explicit Link(Clock& clock) : clock_(clock) {}
  int Open(int port, int irq, bool useFossil) override;
  void Close() override {
    open_ = false;
    ++closes;
  }
  void Refresh() override { ++refreshes; }
  bool IsOpen() const override { return open_; }
  void Purge() override;
  bool CharWaiting() override;
  int ReadChar() override;
  bool Send(std::string_view bytes) override;
  void Submitted(std::string_view bytes) override;
  bool NoCarrier() override;
  int PollFd() const override { return -1; }
  bool HasBuffered() const override { return !received_.empty(); }
  bool IsSerialDevice() const override { return open_ && modemLines; }
  // Inherited descriptors are what `handles` says (closed when not listed).
  serial::Handle Inspect(int fd) const override;
  bool OpenHandle(int fd) override;
  // Records the drain: how often, and how much had been sent by then.
  void Drain(long maxMillis) override {
    ++drains;
    drainedAfter = sent.size();
    drainBound = maxMillis;
  }

  // Bytes the caller sends, readable from `atMillis` on.
  void CallerTypes(const std::string& bytes, long long atMillis = -1);
  // The caller hangs up at `atMillis`.
  void HangUpAt(long long atMillis) { hangUpAt_ = atMillis; }
  // The connection breaks at `atMillis` without a sign until the next
  // write, which fails (a reset that only a write finds).
  void BreakWritesAt(long long atMillis) { breakWritesAt_ = atMillis; }
  // The caller takes nothing from `fromMillis` until `untilMillis` (-1:
  // never).  A send meanwhile waits as the real link's does: it serves the
  // write-wait hook (serial/link.h) a second at a time, stops when the door
  // drops its output there, and counts the caller as gone after the stall
  // limit.
  void StallBetween(long long fromMillis, long long untilMillis = -1) {
    stallFrom_ = fromMillis;
    stallUntil_ = untilMillis;
  }
  bool Stalled() const;
  // When a write's wait ends by itself: the stall's end or the hang-up,
  // whichever comes first; -1 for never.
  long long OutputWaitEndsAt() const;
  bool Ready() const;
  long long NextAt() const;

  // Everything the door sent, as SendString was given it.
  std::string sent;
  // What went out on the line: the frames, gathered and filtered.
  std::string written;
  int writes = 0;  // frames written
  int opens = 0;
  int closes = 0;
  int refreshes = 0;
  int writeWaits = 0;  // seconds a send spent waiting for a stalled caller
  int drains = 0;
  std::size_t drainedAfter = 0;  // bytes sent when the last drain began
  long drainBound = 0;
  bool fossilPresent = true;
  // A serial device, as the COM port of a remote session is; false for a
  // socket, a pipe or a pseudo-terminal.
  bool modemLines = true;
  std::map<int, serial::Handle> handles;
  int openedHandle = -1;  // the descriptor OpenHandle last opened on

 private:
  Clock& clock_;
  bool open_ = false;
  std::deque<Timed> incoming_;
  std::string received_;
  long long hangUpAt_ = -1;
  long long breakWritesAt_ = -1;
  long long stallFrom_ = -1;
  long long stallUntil_ = -1;
};

class Waiter : public plat::Waiter {
 public:
  Waiter(Clock& clock, Keyboard& keyboard, Link& link)
      : clock_(clock), keyboard_(keyboard), link_(link) {}
  void Wait(long timeoutMillis) override;
  void WaitKeyboard(long timeoutMillis) override;
  void WaitLink(long timeoutMillis) override;
  void WaitOutput(int fd, long timeoutMillis) override;
  int waits = 0;
  // Above 0, no wait lasts longer than this: the door then passes through
  // its loop as often as one that never sleeps would, for tests that hold
  // the sleeping door to the same outcome.
  long passMillis = 0;
  // Runs at the start of every wait: tests look at the door while it sleeps.
  std::function<void()> onWait;
  // Something that ends a key wait by itself at `atMillis`, as a watcher
  // attaching does: a wait that reaches that time ends there and runs
  // `what` (once).
  void WakeAt(long long atMillis, std::function<void()> what) {
    wakeAt_ = atMillis;
    wake_ = std::move(what);
  }

 private:
  void WaitFor(long timeoutMillis, bool includeKeyboard, bool includeLink);
  long long wakeAt_ = -1;
  std::function<void()> wake_;
  Clock& clock_;
  Keyboard& keyboard_;
  Link& link_;
};

// The sysop's terminal: counts what is drawn on it.
class Renderer : public plat::Renderer {
 public:
  void Flush(const plat::ScreenModel&) override { ++flushes; }
  void Suspend() override {}
  void Resume() override {}
  int flushes = 0;
};

class Shell : public plat::Shell {
 public:
  void Run() override {
    plat::BeforeSleep();
    ++runs;
    if (onRun) onRun();
  }
  int runs = 0;
  std::function<void()> onRun;  // what happens while the sysop is in the shell
};

// Installs a complete fake platform on a run state put back as a new
// process has it (game/run_state.h): every test's one start; restores
// nothing on destruction but uninstalls the pointers.  The sysop's
// terminal is there (the status line is seen) until a test sets
// plat::P().renderer to null: a node nobody watches.
class Platform {
 public:
  Platform();
  ~Platform();
  Clock clock;
  Keyboard keyboard{clock};
  Link link{clock};
  Waiter waiter{clock, keyboard, link};
  Shell shell;
  Renderer renderer;
  plat::ScreenModel& screen();
};

// PC scan codes of the sysop keys: fake::kUp and so on.
using enum pc::Scan;

}  // namespace fake

namespace fake {

// Session fields as start-up leaves them for a caller on the link with an
// ANSI colour terminal (remote) or for the sysop at the console (local).
void StartRemoteSession(Platform& fp);
void StartLocalSession(Platform& fp);

// The bytes the door sent since the last call.
std::string TakeSent(Platform& fp);

}  // namespace fake
