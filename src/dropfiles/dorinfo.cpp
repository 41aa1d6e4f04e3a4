#include "dropfiles/dorinfo.h"

#include <algorithm>
#include <string>

#include "door/session/session.h"
#include "door/session/text.h"
#include "dropfiles/common.h"
#include "dropfiles/format.h"
#include "dropfiles/images.h"

namespace {

using namespace dropfile;
using D = DoorSession;

// ---------------------------------------------------------------------------
// Values this file spells its own way

// Line 5 ("2400 BAUD,N,8,1"): the speed is the word before the first blank;
// a line without a blank gives none.  The line itself goes back as read.
void ReadSpeedWord(const Codec&, const std::string& text) {
  size_t blank = text.find(' ');
  if (blank != std::string::npos) Door.BaudRate = text.substr(0, blank);
}

// Line 4: a local session, and a caller who hung up, go back as COM0.
// The port stays open after a hang-up until the visit ends (closing it
// puts the line back as found), so the hang-up has a mark of its own.
std::string WritePort(const Codec&, const std::string&) {
  return Door.LocalMode == 1 || Door.CarrierDropped == 1 ? "COM0" : Door.ComPortText;
}

// Line 10: anything but "0" is a colour caller.
void ReadGraphics(const Codec& c, const std::string& text) {
  Door.*c.text = text;
  Door.ColorMode = text == "0" ? 0 : -1;
}

// Lines 11 and 12 carry their numbers as the door prints them: a blank in
// front unless negative.
std::string Blanked(const std::string& number) {
  return !number.empty() && number[0] == '-' ? number : " " + number;
}
std::string WriteBlankedLong(const Codec& c, const std::string& asRead) {
  return Blanked(LongText(Door.*c.longNumber, asRead));
}
std::string WriteBlankedMinutesLeft(const Codec& c, const std::string&) {
  return Blanked(std::to_string(std::max<int>(0, Door.*c.writtenFrom)));
}

bool HasLine13(const Image& image) { return image.lines.size() >= 13 && !image.lines[12].empty(); }

// ---------------------------------------------------------------------------
// DORINFOx.DEF

constexpr Field kDorinfoLines[] = {
    {1, 0, Carried()},  // the BBS's name
    {2, 0, Carried()},  // the sysop's first name
    {3, 0, Carried()},  // the sysop's last name
    {5, 0, Reads(Carried(), ReadSpeedWord)},
    {4, 0, Writes(PortText(), WritePort)},  // after the speed: a local port wins
    {6, 0, Text(&D::RecordLockingText)},
    {7, 0, Text(&D::FirstName)},
    {8, 0, Text(&D::LastName)},
    {9, 0, Text(&D::City)},
    {10, 0, Reads(Text(&D::GraphicsText), ReadGraphics)},
    {11, 0, Writes(Long(&D::SecurityLevel), WriteBlankedLong)},
    {12, 0, Writes(NumberWrittenFrom(&D::MinutesAllowed, &D::TimeLeft), WriteBlankedMinutesLeft)},
    {13, 0, Carried(), HasLine13},
};

constexpr int kDorinfoCode = 40;
constexpr int kDorinfoWriteSection = 41;
const Format kDorinfo{kDorinfoCode, kDorinfoWriteSection, 13, kTrimmedLines, kDorinfoLines};

// The x of DORINFOx.DEF: the eighth of the path's last 12 characters.  A
// name without a digit there (DORINFO.DEF, DORINFOA.DEF) is node 1.
Int16 NodeFromName(const std::string& path) {
  std::string last12 = path.size() > 12 ? path.substr(path.size() - 12) : path;
  Int16 node = last12.size() >= 8 ? NumberField(last12.substr(7, 1)) : Int16{0};
  return node <= 0 ? Int16{1} : node;
}

}  // namespace

void ReadDorinfoDef() {
  RunReader(6, kDorinfo, Images.dorinfo);
  Door.UserName = JoinedName(Door.FirstName, Door.LastName);
  Door.NodeNumber = NodeFromName(Door.DropFilePath);
  Door.LockedBaud = Door.BaudRate;
  SetFreshCaller();
}

void WriteDorinfoDef() { RunWriter(kDorinfo, Images.dorinfo); }
