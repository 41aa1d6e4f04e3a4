// Quillo: the door's process entry.  Sets up the platform (clock, the
// sysop's terminal and keyboard, the caller's link) and runs the visit.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "door/cmdline.h"
#include "door/help.h"
#include "door/session/clock.h"
#include "door/session/session.h"
#include "door/startup.h"
#include "door/timecheck.h"
#include "door/watch.h"
#include "game/door_main.h"
#include "platform/dos.h"
#include "platform/local_terminal.h"
#include "platform/node_console.h"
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

// --help and --version print on standard output; an unknown "--" option is
// a usage error.  Nothing else happens first: no file, no terminal mode, no
// signal handler.  Returns the exit status, or -1 for a normal start.
int AnswerInfoOption(int argc, char** argv) {
  const InfoRequest request = FindInfoOption(std::vector<std::string>(argv + 1, argv + argc));
  switch (request.option) {
    case InfoOption::kNone:
      return -1;
    case InfoOption::kHelp:
      std::fputs(kHelpText, stdout);
      break;
    case InfoOption::kVersion:
      std::printf("quillo %s\n", kVersionNumber);
      break;
    case InfoOption::kUnknown:
      Tell("quillo: unknown option '" + request.argument + "' (quillo --help tells more)\n");
      Tell(kUsageText);
      return 2;
  }
  // Output that never arrived (a full disk, a closed pipe) is a failure.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // `quillo watch [NODE]`: the console of a running node, not a door.
  if (argc >= 2 && std::string(argv[1]) == "watch" && FindInfoOption({argv + 2, argv + argc}).option == InfoOption::kNone)
    return watch::RunWatchCommand(std::vector<std::string>(argv + 2, argv + argc));
  if (int status = AnswerInfoOption(argc, argv); status >= 0) return status;
  // Before any descriptor is opened: a closed standard stream must not
  // come back as the signal pipe or a file, taken for the caller.
  const plat::StandardStreams started = plat::ReserveStandardStreams();
  plat::InstallSignalHandlers();
  dos::SetCommandTail(argc, argv);
  plat::Platform& p = plat::P();
  p.started = started;

  plat::PosixClock clock;
  p.clock = &clock;

  serial::FdLink link;
  serial::InstallLink(&link);

  // With /FD (or a DOOR32.SYS naming standard input) the BBS hands the
  // caller over on standard input and output, so the sysop's console has
  // no terminal; a local session has no caller and plays on the terminal
  // whatever else the line says.
  const CommandLine line = ParseCommandLine(dos::Arguments());
  link.SetCharset(line.utf8 ? serial::Charset::kUtf8
                            : serial::CharsetNamed(std::getenv("QUILLO_CHARSET")));
  const bool callerOnStdio =
      line.fossil || (!line.local && !line.configPath.empty() &&
                      DropFileHandsOverStdio(line.configPath));
  std::unique_ptr<plat::LocalTerminal> terminal;
  if (line.local || !callerOnStdio) terminal = plat::OpenLocalTerminal(STDIN_FILENO, STDOUT_FILENO);
  if (line.local && !terminal) {
    // Nobody could see or play the game: say so instead of waiting for
    // the keyboard timeout.
    Tell("quillo: LOCAL needs a terminal on standard input and output.\n");
    return 0;
  }
  std::unique_ptr<plat::TtyKeyboard> ttyKeyboard;
  NoKeyboard noKeyboard;
  plat::Keyboard* localKeyboard = &noKeyboard;
  if (terminal) {
    ttyKeyboard = std::make_unique<plat::TtyKeyboard>(STDIN_FILENO);
    localKeyboard = ttyKeyboard.get();
  }
  // The node's console for `quillo watch`: it listens once start-up knows
  // the node, and its keys are the sysop's keys.
  plat::NodeConsole console([] {
    // The time left as of now: a node nobody watches brings it up to date
    // only when something is due.
    UpdateTimeAccounting();
    return plat::CallerInfo{Door.UserName, Door.TimeLeft};
  });
  plat::InstallNodeConsole(&console);
  plat::MergedKeyboard keyboard(localKeyboard, &console);
  p.keyboard = &keyboard;
  p.renderer = terminal.get();
  plat::PosixWaiter waiter(ttyKeyboard.get());
  waiter.SetConsole(&console);
  waiter.SetLink(&link);
  p.waiter = &waiter;
  plat::PosixShell shell(terminal.get());
  p.shell = &shell;

  try {
    DoorMain();
  } catch (const plat::ProgramEnd&) {
    // The regular way out of every path of the door.
  }
  plat::FlushScreen();
  console.End(plat::SessionEndNote());
  plat::InstallNodeConsole(nullptr);
  p.renderer = nullptr;
  terminal.reset();  // the sysop's own screen back before anything is said there
  if (!line.local && !line.fossil && line.configPath.empty()) {
    // The error screen has gone with the door: repeat it where it stays.
    Tell("quillo: No Configuration file has been specified!\n");
    Tell(kUsageText);
  }
  return 0;
}
