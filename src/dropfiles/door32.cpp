#include "dropfiles/door32.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "door/session/session.h"
#include "door/session/text.h"
#include "dropfiles/common.h"
#include "dropfiles/format.h"
#include "serial/serial.h"

namespace {

using namespace dropfile;
using D = DoorSession;

// ---------------------------------------------------------------------------
// Values this file spells its own way

// Line 10: 1 and above (ANSI, Avatar, RIP, Max Graphics: all take ANSI) or
// the word ANSI is a colour caller; 0, the word ASCII or anything else is
// not, and the terminal detection still decides about ANSI then.
void ReadEmulation(const Codec&, const std::string& text) {
  const std::string word = UpperCase(text);
  if (word == "ANSI" || (word != "ASCII" && NumericValue(text) >= 1)) {
    Door.ColorMode = -1;
    Door.AnsiMode = -1;
  } else {
    Door.ColorMode = 0;
  }
}

// Line 9: the minutes left.  WWIV writes seconds there, so from a BBS whose
// name on line 4 begins with WWIV the line is seconds, rounded down to
// whole minutes.
void ReadMinutesLeft(const Codec& c, const std::string& text) {
  if (Door.BbsSoftware.rfind("WWIV", 0) != 0) {
    Door.*c.number = NumberField(text);
    return;
  }
  const Int32 minutes = LongField(text) / 60;
  Door.*c.number = static_cast<Int16>(std::clamp<Int32>(minutes, INT16_MIN, INT16_MAX));
}

// Line 11: the node, 1 when the line is missing or gives none.
void ReadNode(const Codec& c, const std::string& text) {
  Door.*c.number = NumberField(text);
  if (Door.*c.number <= 0) Door.*c.number = 1;
}

// ---------------------------------------------------------------------------
// DOOR32.SYS

constexpr Field kDoor32Lines[] = {
    {1, 0, Number(&D::CommType)},
    {2, 0, Text(&D::CommHandleText)},
    {3, 0, Text(&D::BaudRate)},
    {4, 0, Text(&D::BbsSoftware)},
    {5, 0, Long(&D::UserRecordNumber)},
    {6, 0, Text(&D::UserName)},
    {7, 0, Text(&D::AliasName)},
    {8, 0, Long(&D::SecurityLevel)},
    {9, 0, Reads(Number(&D::MinutesAllowed), ReadMinutesLeft)},  // after line 4
    {10, 0, Reads(Carried(), ReadEmulation)},
    {11, 0, Reads(Number(&D::NodeNumber), ReadNode)},
};

constexpr int kDoor32Code = 130;
constexpr int kNoWriter = 0;  // read only: the BBS keeps its own record
const Format kDoor32{kDoor32Code, kNoWriter, 11, kTrimmedLines, kDoor32Lines};

// ---------------------------------------------------------------------------
// The caller's link

// The handle as a descriptor number: digits with an optional minus sign,
// within range.  False for anything else.
bool HandleNumber(const std::string& text, long long& value) {
  size_t at = text[0] == '-' ? 1 : 0;
  if (at == text.size() || text.size() - at > 10) return false;
  if (text.find_first_not_of("0123456789", at) != std::string::npos) return false;
  value = std::stoll(text);
  return value >= -1 && value <= INT_MAX;
}

std::string HandleName(int fd) { return "handle " + std::to_string(fd); }

const char* TypeName(Int16 type) {
  switch (type) {
    case 0: return "local";
    case 1: return "serial";
    case 2: return "telnet";
    default: return "unknown";
  }
}

[[noreturn]] void RefuseLink(const std::string& why) {
  RefuseCallerLink("DOOR32.SYS names no connection to the caller that the door can use!!",
                   "Type " + std::to_string(Door.CommType) + " (" + TypeName(Door.CommType) +
                       "), " + why + ".",
                   kGiveFdAdvice);
}

}  // namespace

void ReadDoor32Sys() {
  Image image;  // nothing is written back
  RunReader(11, kDoor32, image);
  // No logon time: the caller counts as logged on when the door starts.
  SetLogonTimeNow();
  Door.LastCallDate = kNoLastCallDate;
  Door.LocalDisplay = -1;
}

LinkChoice ChooseDoor32Link(Int16 commType, const std::string& handleText, bool stdioSwitch,
                            const std::function<serial::Handle(int)>& inspect) {
  if (stdioSwitch) return {CallerLink::kStdio, -1, ""};
  const std::string text = Trim(handleText);
  long long value = -1;
  if (!text.empty() && !HandleNumber(text, value))
    return {CallerLink::kRefused, -1, "line 2 is no descriptor number"};
  const int fd = static_cast<int>(value);
  if (fd >= 0 && fd <= 2) return {CallerLink::kStdio, -1, ""};
  const serial::Handle kind = fd < 0 ? serial::Handle::kClosed : inspect(fd);
  switch (kind) {
    case serial::Handle::kSocket: return {CallerLink::kSocket, fd, ""};
    case serial::Handle::kTerminal: return {CallerLink::kTerminal, fd, ""};
    case serial::Handle::kOther:
      return {CallerLink::kRefused, -1, HandleName(fd) + " is neither socket nor terminal"};
    case serial::Handle::kClosed: break;
  }
  if (commType == 0) return {CallerLink::kLocal, -1, ""};
  if (fd < 0) return {CallerLink::kRefused, -1, "no handle is given"};
  return {CallerLink::kRefused, -1, HandleName(fd) + " is not open"};
}

void TakeDoor32Link() {
  const LinkChoice choice =
      ChooseDoor32Link(Door.CommType, Door.CommHandleText, Door.UseFossil == 1, InspectHandle);
  switch (choice.link) {
    case CallerLink::kStdio: Door.UseFossil = 1; break;
    case CallerLink::kSocket:
    case CallerLink::kTerminal: Door.LinkHandle = choice.handle; break;
    case CallerLink::kLocal: Door.BaudRate = kLocalBaud; break;
    case CallerLink::kRefused: RefuseLink(choice.why);
  }
}
