/*
 * Picks the drop-file kind from the ending of the path by walking kKinds in order, then runs that
 * kind's reader or, at the end of the visit, its writer. Reading keys on DropFilePath, while
 * writing keys on Door.DropFileKind, so the kind left set after reading decides what is written. A
 * path that matches no kind stops the program with a configuration message. GTUSER.BBS alone also
 * takes its port and node from the configuration lines.
 */
#include "dropfiles/select.h"

#include "door/session/session.h"
#include "door/session/text.h"
#include "dropfiles/callinfo.h"
#include "dropfiles/door32.h"
#include "dropfiles/doorsys.h"
#include "dropfiles/dorinfo.h"
#include "dropfiles/gtuser.h"
#include "dropfiles/pcboard.h"
#include "dropfiles/sfdoors.h"
#include "dropfiles/tribbs.h"
#include "platform/platform.h"
#include "platform/runerror.h"
#include "screen/local.h"
#include "screen/report.h"

namespace {

// A USERINFO.DAT comes with the DOOR.SYS of its directory, read first.
void ReadUserinfoKind() {
  // Kept so the USERINFO.DAT path can be put back once the DOOR.SYS of the same folder has been
  // read.
  Door.SavedDropFilePath = Door.DropFilePath;
  // Kind 8 is chosen only when the path ends in the 12 characters USERINFO.DAT, so
  // "C:\BBS\USERINFO.DAT" becomes "C:\BBS\DOOR.SYS".
  Door.DropFilePath.replace(Door.DropFilePath.size() - 12, 12, "DOOR.SYS");
  ReadDoorSys();
  Door.DropFilePath = Door.SavedDropFilePath;
  ReadUserinfoDat();
}

// One row per kind: how its path is recognised and which reader and writer serve it.
struct Kind {
  int kind;
  const char* name;     // as the sysop knows it
  const char* tail;     // what the upper-cased path ends in ...
  bool withinLast12;    // ... or holds within its last 12 characters
  int locationCode;     // the reader's, 0 where it has none of its own
  bool writesBack;
  void (*read)();
  void (*write)();
};

// In the order the path is tested: the first match decides.
const Kind kKinds[] = {
    {1, "PCBOARD.SYS", "PCBOARD.SYS", false, 50, true, ReadPcboardSys, WritePcboardSys},
    {2, "USERS.SYS", "USERS.SYS", false, 0, true, ReadUsersSys, WriteUsersSys},
    {3, "DOOR.SYS", "DOOR.SYS", false, 30, true, ReadDoorSys, WriteDoorSys},
    {4, "CALLINFO.BBS", "CALLINFO.BBS", false, 20, true, ReadCallinfoBbs, WriteCallinfoBbs},
    {6, "DORINFOx.DEF", "DORINFO", true, 40, true, ReadDorinfoDef, WriteDorinfoDef},
    {7, "SFDOORS.DAT", "SFDOORS.DAT", false, 120, true, ReadSfdoorsDat, WriteSfdoorsDat},
    {8, "USERINFO.DAT", "USERINFO.DAT", false, 75, true, ReadUserinfoKind, WriteUserinfoDat},
    {9, "GTUSER.BBS", "GTUSER.BBS", false, 45, false, ReadGtuserBbs, nullptr},
    {10, "TRIBBS.SYS", "TRIBBS.SYS", false, 73, true, ReadTribbsSys, WriteTribbsSys},
    {11, "DOOR32.SYS", "DOOR32.SYS", false, 130, false, ReadDoor32Sys, nullptr},
};

// Without withinLast12 the tail must end the path exactly. With it, the tail may sit anywhere in
// the last 12 characters, so "DORINFO1.DEF" matches whatever its digit. The comparison is
// case-sensitive.
bool Selects(const Kind& k, const std::string& path) {
  std::string tail = k.tail;
  if (k.withinLast12) {
    std::string last12 = path.size() > 12 ? path.substr(path.size() - 12) : path;
    return last12.find(tail) != std::string::npos;
  }
  return path.size() >= tail.size() &&
         path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
}

// Null for a kind with no row, such as 0 or 5.
const Kind* KindEntry(int kind) {
  for (const Kind& k : kKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

// Never returns: the program ends after a pause, so ReadDropFile needs no null check after calling
// it.
[[noreturn]] void ConfigurationError() {
  plat::ScreenModel& screen = plat::P().screen;
  screen.SetWindow(1, 25);
  LocalPrint("", true);
  LocalPrint("Configuration error!  You must specify the path to one of the following:", true);
  LocalPrint("USERS.SYS, PCBOARD.SYS, DOOR.SYS, DOOR32.SYS, CALLINFO.BBS, USERINFO.DAT,", true);
  LocalPrint("DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS, or TRIBBS.SYS.", true);
  EndAfterPause(3);
}

}  // namespace

// 0 when no row matches.
int DropFileKindOf(const std::string& path) {
  for (const Kind& k : kKinds)
    if (Selects(k, path)) return k.kind;
  return 0;
}

std::string DropFileName(int kind) {
  const Kind* k = KindEntry(kind);
  return k == nullptr ? "" : k->name;
}

void ReadDropFile() {
  const Kind* k = KindEntry(DropFileKindOf(Door.DropFilePath));
  if (k == nullptr) ConfigurationError();
  k->read();
}

bool WriteDropFile() {
  if (Door.DropFileKind == 5) return true;  // a kind that is never selected writes nothing
  const Kind* k = KindEntry(Door.DropFileKind);
  // False means no writer could be found: either the kind is unknown, or it writes back but has no
  // write function.
  if (k == nullptr) return false;
  // GTUSER.BBS and DOOR32.SYS are read only, so writing nothing counts as success.
  if (!k->writesBack) return true;
  if (k->write == nullptr) return false;
  k->write();
  return true;
}

void ConfigurationExtra(const std::vector<std::string>& lines) {
  if (DropFileKindOf(Door.DropFilePath) != 9) return;
  if (lines.size() >= 5) {
    Door.ComPortText = lines[4];
    Door.ComPort = static_cast<Int16>(RoundedValue(lines[4], -32768, 32767));
  }
  if (lines.size() >= 6)
    Door.NodeNumber = static_cast<Int16>(RoundedValue(lines[5], -32768, 32767));
  // A missing, zero or negative port or node falls back to 1.
  if (Door.ComPort <= 0) Door.ComPort = 1;
  if (Door.NodeNumber <= 0) Door.NodeNumber = 1;
}
