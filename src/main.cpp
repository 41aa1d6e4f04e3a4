// Quillo: the door's process entry.  Sets up the platform (clock, the
// sysop's terminal and keyboard, the caller's link) and runs the visit.
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "game/door_main.h"
#include "platform/dos.h"
#include "platform/local_terminal.h"
#include "platform/platform.h"
#include "platform/posix_clock.h"
#include "platform/posix_shell.h"
#include "platform/posix_waiter.h"
#include "platform/runerror.h"
#include "platform/signals.h"
#include "platform/tty_keyboard.h"
#include "serial/fd_link.h"
#include "serial/link.h"

namespace {

// A console without a keyboard: nothing is ever typed.
class NoKeyboard : public plat::Keyboard {
 public:
  std::string ReadKey() override { return ""; }
};

// In FOSSIL mode the BBS hands the caller's connection over on standard
// input and output, so the local console has no terminal of its own.
bool FossilMode(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    for (char& c : arg)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (arg.find("/FD") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  plat::InstallSignalHandlers();
  dos::SetCommandTail(argc, argv);
  plat::Platform& p = plat::P();

  plat::PosixClock clock;
  p.clock = &clock;

  std::unique_ptr<plat::LocalTerminal> terminal;
  if (!FossilMode(argc, argv)) terminal = plat::OpenLocalTerminal(STDIN_FILENO, STDOUT_FILENO);
  std::unique_ptr<plat::TtyKeyboard> ttyKeyboard;
  NoKeyboard noKeyboard;
  if (terminal) {
    ttyKeyboard = std::make_unique<plat::TtyKeyboard>(STDIN_FILENO);
    p.keyboard = ttyKeyboard.get();
  } else {
    p.keyboard = &noKeyboard;
  }
  p.renderer = terminal.get();
  plat::PosixWaiter waiter(ttyKeyboard.get());
  p.waiter = &waiter;
  plat::PosixShell shell(terminal.get());
  p.shell = &shell;
  serial::FdLink link;
  serial::InstallLink(&link);

  try {
    DoorMain();
  } catch (const plat::ProgramEnd&) {
    // The regular way out of every path of the door.
  }
  plat::FlushScreen();
  return 0;
}
