// Quillo: the door's process entry.  Sets up the platform (clock, the
// sysop's terminal and keyboard, the caller's link) and runs the visit.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "door/cmdline.h"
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
#include "serial/charset.h"
#include "serial/fd_link.h"
#include "serial/link.h"

namespace {

// A console without a keyboard: nothing is ever typed.
class NoKeyboard : public plat::Keyboard {
 public:
  std::string ReadKey() override { return ""; }
};

// Said on standard error, where the sysop typed the command.  Never in a
// /FD session: there standard output and error reach the caller.
void Tell(const std::string& text) { std::fputs(text.c_str(), stderr); }

}  // namespace

int main(int argc, char** argv) {
  plat::InstallSignalHandlers();
  dos::SetCommandTail(argc, argv);
  plat::Platform& p = plat::P();

  plat::PosixClock clock;
  p.clock = &clock;

  // With /FD the BBS hands the caller over on standard input and output,
  // so the sysop's console has no terminal; a local session has no caller
  // and plays on the terminal whatever else the line says.
  const CommandLine line = ParseCommandLine(dos::Arguments());
  std::unique_ptr<plat::LocalTerminal> terminal;
  if (line.local || !line.fossil) terminal = plat::OpenLocalTerminal(STDIN_FILENO, STDOUT_FILENO);
  if (line.local && !terminal) {
    // Nobody could see or play the game: say so instead of waiting for
    // the keyboard timeout.
    Tell("quillo: LOCAL needs a terminal on standard input and output.\n");
    return 0;
  }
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
  link.SetCharset(line.utf8 ? serial::Charset::kUtf8
                            : serial::CharsetNamed(std::getenv("QUILLO_CHARSET")));
  serial::InstallLink(&link);

  try {
    DoorMain();
  } catch (const plat::ProgramEnd&) {
    // The regular way out of every path of the door.
  }
  plat::FlushScreen();
  p.renderer = nullptr;
  terminal.reset();  // the sysop's own screen back before anything is said there
  if (!line.local && !line.fossil && line.configPath.empty()) {
    // The error screen has gone with the door: repeat it where it stays.
    Tell("quillo: No Configuration file has been specified!\n");
    Tell(kUsageText);
  }
  return 0;
}
