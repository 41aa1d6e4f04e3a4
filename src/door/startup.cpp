#include "door/startup.h"

#include <vector>

#include "door/cmdline.h"
#include "door/end.h"
#include "door/input.h"
#include "door/session/clock.h"
#include "door/session/session.h"
#include "door/session/text.h"
#include "door/timecheck.h"
#include "dropfiles/common.h"
#include "dropfiles/door32.h"
#include "dropfiles/select.h"
#include "platform/dos.h"
#include "platform/node_console.h"
#include "platform/platform.h"
#include "platform/runerror.h"
#include "screen/display.h"
#include "screen/local.h"
#include "screen/report.h"
#include "screen/status.h"
#include "serial/link.h"
#include "serial/serial.h"

namespace {

constexpr int kConfigSection = 10;

// What `CommandTail` holds in a session started with LOCAL: no path can be
// this, since LOCAL as an argument is always the switch.
const char* const kLocalTail = "LOCAL";

void LocalSetUp() {
  Door.UserName = Door.FirstName = "SysOp";
  Door.MinutesAllowed = 999;
  Door.TimesOn = 1;
  Door.BbsName = "Local";
  Door.ComPort = 1;
  Door.OriginalSecurityLevel = 0;  // no drop file: the level is 0
  Door.LocalMode = 1;
  Door.NodeNumber = 1;
  Door.LocalDisplay = -1;
  Door.LogonTimeText = TimeText().substr(0, 5);
  Door.LogonMinute = MinuteNow();
  std::string date = DateText();  // MM-DD-YYYY
  Door.LastCallDate = date.substr(0, 2) + date.substr(3, 2) + date.substr(8, 2);
  Door.BaudRate = Door.LockedBaud = "LOCAL";
  Door.AnsiMode = -1;
  Door.ColorMode = -1;
}

// Replaces the first occurrence of a placeholder by an environment value.
void Expand(std::string& path, const std::string& placeholder, const std::string& variable) {
  size_t at = path.find(placeholder);
  if (at != std::string::npos) path.replace(at, placeholder.size(), dos::Environ(variable));
}

// Configuration line 1 as the drop file's path.
std::string DropFilePathFrom(const std::string& line) {
  std::string path = UpperCase(Trim(line));
  Expand(path, "%PCBDRIVE%", "PCBDRIVE");
  Expand(path, "%PCBDIR%", "PCBDIR");
  Expand(path, "%PCBNODE%", "PCBNODE");
  Expand(path, "%WCNODEID%", "WCNODEID");
  return path;
}

void ReadConfiguration() {
  plat::Section section(kConfigSection);
  std::vector<std::string> lines = dos::ReadLines(Door.CommandTail, 6);
  if (lines.size() < 4) throw plat::RunError{plat::kErrInputPastEnd};
  Door.DropFilePath = DropFilePathFrom(lines[0]);
  Door.BbsName = Trim(lines[1]);
  Door.SysopFirstName = Trim(lines[2]);
  Door.SysopLastName = Trim(lines[3]);
  Door.SysopName = Door.SysopFirstName + " " + Door.SysopLastName;
  ConfigurationExtra(lines);
}

// A caller the BBS says is there but the door could not reach: refused at
// once, instead of a blank screen until the inactivity limit.  (A handle
// from DOOR32.SYS was looked at when it was taken.)
void CheckCallerLink() {
  if (Door.LinkHandle >= 0) return;
  if (Door.UseFossil == 1) {
    const plat::StandardStreams& started = plat::P().started;
    if (started.input && started.output) return;
    const char* closed = !started.input && !started.output ? "Standard input and output were"
                         : !started.input                  ? "Standard input was"
                                                           : "Standard output was";
    RefuseCallerLink("/FD names no connection to the caller that the door can use!!",
                     std::string(closed) + " closed when the door started.",
                     "Start the door with the caller on standard input and output.");
  }
  if (Door.ComPort == 0) {
    RefuseCallerLink(DropFileName(Door.DropFileKind) +
                         " names no connection to the caller that the door can use!!",
                     "Port 0 with a speed of " + Door.BaudRate + ".", kGiveFdAdvice);
  }
}

}  // namespace

bool StartedLocal() { return Door.CommandTail == kLocalTail; }

bool DropFileHandsOverStdio(const std::string& configPath) {
  try {
    const std::vector<std::string> config = dos::ReadLines(configPath, 1);
    if (config.empty()) return false;
    const std::string path = DropFilePathFrom(config[0]);
    if (DropFileKindOf(path) != 11) return false;
    const std::vector<std::string> lines = dos::ReadLines(path, 2);
    const std::string type = lines.size() > 0 ? lines[0] : "";
    const std::string handle = lines.size() > 1 ? lines[1] : "";
    return ChooseDoor32Link(static_cast<Int16>(RoundedValue(type, -32768, 32767)), handle, false,
                            InspectHandle)
               .link == CallerLink::kStdio;
  } catch (const plat::RunError&) {
    return false;  // start-up reads the files again and says what is wrong
  }
}

void StartDoor() {
  try {
    // No operating-system version to check: every Linux has what the door needs.
    Door.TimeAdjust = 0;
    Door.CrLf = "\r\n";
    Door.EscChar = "\x1b";
    Door.SpaceChar = " ";
    Door.DoorStartMinute = MinuteNow();
    Door.LastKeyTime = SecondsNow();
    Door.CursorRow = 1;
    Door.CursorCol = 1;

    // Each switch is a whole argument: Linux paths hold "/", "local" and
    // "fd" freely.  The configuration path keeps its case.
    const CommandLine line = ParseCommandLine(dos::Arguments());
    if (line.irqFromEnvironment) {
      Door.IrqNumber = static_cast<Int16>(RoundedValue(dos::Environ("IRQ"), -32768, 32767));
    } else if (line.irq >= 0) {
      Door.IrqNumber = static_cast<Int16>(line.irq);
    }
    if (line.fossil) Door.UseFossil = 1;
    Door.CommandTail = line.local ? kLocalTail : line.configPath;

    if (StartedLocal()) {
      LocalSetUp();
    } else {
      if (Door.CommandTail.empty()) {
        ErrorBanner(false);
        LocalPrint("No Configuration file has been specified!", true);
        EndAfterPause(3);
      }
      ReadConfiguration();
      ReadDropFile();
      if (Door.DropFileKind == 11) TakeDoor32Link();
      Door.OriginalSecurityLevel = Door.SecurityLevel;
    }
    // The node is known now: a watcher may look on from here.
    plat::OpenNodeConsole(Door.NodeNumber);
    // Start-up has read what it needed (folders, drop file): its passing
    // buffers go back before the node settles down to wait.
    plat::ReturnFreeMemory();

    if (Door.FirstName.empty()) {
      size_t space = Door.UserName.find(' ');
      if (space != std::string::npos) Door.FirstName = Door.UserName.substr(0, space);
    }
    // With /FD the caller is on standard input and output even when the
    // drop file says local: there is no console to play on instead.
    // BaudRate stays as read, for the write-back.
    // A descriptor handed over is the caller whatever the speed line says.
    const bool callerOnStdio = Door.UseFossil == 1 && !StartedLocal();
    const bool callerHandedOver = Door.LinkHandle >= 0;
    Door.LocalMode = Door.BaudRate == "LOCAL" && !callerOnStdio && !callerHandedOver ? 1 : 0;
    // The drop file may have switched the local display off.
    ShowLocalScreen(Door.LocalDisplay == -1);
    StatusLine();
    Door.CursorRow = static_cast<Int16>(plat::P().screen.CursorRow());
    Door.CursorCol = static_cast<Int16>(plat::P().screen.CursorCol());
    if (Door.LocalMode == 1) return;
    CheckCallerLink();
    OpenCallerPort();
    ArmCarrierEvent(CarrierLost);
    // A caller who stops taking output must not take the node from the
    // sysop: a write that waits serves the sysop's keys and the checks.
    serial::InstallWriteWaitHook(ServeStalledWrite);
  } catch (const plat::RunError& e) {
    ErrorTrap(e);
  }
}
