#include "dropfiles/select.h"

#include "door/session/session.h"
#include "door/session/text.h"
#include "platform/platform.h"
#include "platform/runerror.h"
#include "screen/local.h"
#include "serial/serial.h"

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

[[noreturn]] void ConfigurationError() {
  plat::ScreenModel& screen = plat::P().screen;
  screen.SetWindow(1, 25);
  LocalPrint("", true);
  LocalPrint("Configuration error!  You must specify the path to one of the following:", true);
  LocalPrint("USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,", true);
  LocalPrint("DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS, or TRIBBS.SYS.", true);
  DelaySeconds(3);
  plat::FlushScreen();
  throw plat::ProgramEnd{};
}

}  // namespace

int DropFileKindOf(const std::string& path) {
  if (EndsWith(path, "PCBOARD.SYS")) return 1;
  if (EndsWith(path, "USERS.SYS")) return 2;
  if (EndsWith(path, "DOOR.SYS")) return 3;
  if (EndsWith(path, "CALLINFO.BBS")) return 4;
  std::string last12 = path.size() > 12 ? path.substr(path.size() - 12) : path;
  if (last12.find("DORINFO") != std::string::npos) return 6;
  if (EndsWith(path, "SFDOORS.DAT")) return 7;
  if (EndsWith(path, "USERINFO.DAT")) return 8;
  if (EndsWith(path, "GTUSER.BBS")) return 9;
  if (EndsWith(path, "TRIBBS.SYS")) return 10;
  return 0;
}

void ReadDropFile() {
  // No drop-file reader is built in yet: every kind is refused the same way
  // as an unknown name, so that no caller runs with an empty record.
  ConfigurationError();
}

void ConfigurationExtra(const std::vector<std::string>& lines) {
  if (DropFileKindOf(Door.DropFilePath) != 9) return;
  if (lines.size() >= 5) {
    Door.ComPortText = lines[4];
    Door.ComPort = static_cast<Int16>(RoundedValue(lines[4], -32768, 32767));
  }
  if (lines.size() >= 6)
    Door.NodeNumber = static_cast<Int16>(RoundedValue(lines[5], -32768, 32767));
  if (Door.ComPort <= 0) Door.ComPort = 1;
  if (Door.NodeNumber <= 0) Door.NodeNumber = 1;
}
