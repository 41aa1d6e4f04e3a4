// The stand-ins for DOS and the PC: clock, local keyboard, local screen,
// waiting and the sysop shell.  The door reaches them only through the
// interfaces installed here, so that tests run it over fakes (scripted keys,
// link bytes and a clock that a wait advances at once).
#pragma once

#include <string>

#include "platform/screen_model.h"

namespace plat {

struct LocalTime {
  int year = 1990, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, millis = 0;
};

// Two readings: the local time of day, for what is shown or stored, and a
// clock that never steps, for what is measured (a daylight-saving night or
// a time server moves the first, never the second).
class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
  // Milliseconds from an arbitrary origin on a clock that only runs forward.
  virtual long long Monotonic() = 0;
  // Blocks for the given time (the whole-second waits of the door).
  virtual void Sleep(long millis) = 0;
};

// The sysop's keyboard.  A key is "" (none waiting), one character, or two
// characters for an extended key: code 0 followed by the PC scan code.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual std::string ReadKey() = 0;
};

// Draws the local screen model somewhere (the sysop's terminal); tests and
// headless consoles have none.
class Renderer {
 public:
  virtual ~Renderer() = default;
  // Brings the output up to date with the model.
  virtual void Flush(const ScreenModel& model) = 0;
  // Hands the terminal to another program (the sysop shell) and takes it back.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
};

// Blocks until the caller's link or the local keyboard has input, or the
// timeout passes.  Implementations flush the local screen first.
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual void Wait(long timeoutMillis) = 0;
  // Like Wait, but only a local key ends it early.
  virtual void WaitKeyboard(long timeoutMillis) = 0;
  // Like Wait, but only the caller's link ends it early (a pending local
  // key must not turn the wait into a spin).
  virtual void WaitLink(long timeoutMillis) { Wait(timeoutMillis); }
  // The wait of a write that the caller's side holds up: ends early when
  // `fd` takes output (or reports a hang-up; -1 for none) or a sysop key
  // waits, never for the caller's input.
  virtual void WaitOutput(int fd, long timeoutMillis) {
    (void)fd;
    WaitKeyboard(timeoutMillis);
  }
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs an interactive command interpreter on the local terminal.
  virtual void Run() = 0;
};

// Which standard streams the process was started with.
struct StandardStreams {
  bool input = true;
  bool output = true;
  bool error = true;
};

struct Platform {
  Clock* clock = nullptr;
  Keyboard* keyboard = nullptr;
  Waiter* waiter = nullptr;
  Shell* shell = nullptr;
  Renderer* renderer = nullptr;  // may stay null: headless console
  ScreenModel screen;            // the local screen: the model is the truth
  StandardStreams started;       // as ReserveStandardStreams found them
};

Platform& P();

// Finds which of standard input, output and error are closed and puts
// /dev/null in their place, so that nothing the door opens later (a file,
// a socket, a pipe) takes their numbers and is taken for the caller or the
// terminal.  Call it first, before anything opens a descriptor.
StandardStreams ReserveStandardStreams();

// Gives the pages of freed memory back to the system: passing buffers (a
// folder's listing, 32 KiB each time a name is looked up) would otherwise
// stay as private memory of a door that then idles for its whole visit.
void ReturnFreeMemory();

// Draws the model on the sysop's terminal, if there is one, and for a
// watcher of the node's console.
void FlushScreen();

// Runs the hook that the caller's link installs, before the door sleeps
// (every wait, the clock's sleep, the shell): what the door has gathered
// for the caller goes out then, all at once.  Null for none.
void SetBeforeSleep(void (*hook)());
void BeforeSleep();

}  // namespace plat
