#include "dropfiles/tribbs.h"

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

// Line 2: the caller's name; the first name is the part before the first
// blank, when there is one.
void ReadName(const Codec& c, const std::string& text) {
  Door.*c.text = text;
  size_t blank = text.find(' ');
  if (blank != std::string::npos) Door.FirstName = text.substr(0, blank);
}

// Lines 5, 6, 16 and 18 are the only ones trimmed.
void ReadTrimmedText(const Codec& c, const std::string& text) { Door.*c.text = Trim(text); }
void ReadTrimmedFlag(const Codec& c, const std::string& text) {
  Door.*c.number = FlagFromYes(Trim(text), c.truth);
}

// Line 18: the sysop's name, split at its first blank.
void ReadSysop(const Codec& c, const std::string& text) {
  Door.*c.text = Trim(text);
  const std::string& name = Door.*c.text;
  size_t blank = name.find(' ');
  if (blank == std::string::npos) return;
  Door.SysopFirstName = name.substr(0, blank);
  Door.SysopLastName = name.substr(blank + 1);
}

// Line 13: exactly "0" is a local session ("0 " with a blank is not: the
// line is taken as it stands), written back as 0.
void ReadSpeed(const Codec& c, const std::string& text) {
  Door.*c.text = text == "0" ? kLocalBaud : text;
}
std::string WriteLocalAsZero(const Codec& c, const std::string&) {
  return Door.*c.text == kLocalBaud ? "0" : Door.*c.text;
}

// Line 14: "0" means no locked speed, taken as the caller's speed.  While
// the door has not changed it, the line goes back as the 0 it was: the
// speed it stood for is no lock.
void ReadLockedSpeed(const Codec& c, const std::string& text) {
  Door.*c.text = text == "0" ? Door.BaudRate : text;
}
std::string WriteLockedSpeed(const Codec& c, const std::string& asRead) {
  if (asRead == "0" && Door.*c.text == Door.BaudRate) return asRead;
  return WriteLocalAsZero(c, asRead);
}

// ---------------------------------------------------------------------------
// TRIBBS.SYS

constexpr Field kTribbsLines[] = {
    {1, 0, Long(&D::UserRecordNumber)},
    {2, 0, Reads(Text(&D::UserName), ReadName)},
    {3, 0, Text(&D::Password)},
    {4, 0, Long(&D::SecurityLevel)},
    {5, 0, Reads(Text(&D::ExpertMode), ReadTrimmedText)},
    {6, 0, Reads(FlagYes(&D::AnsiMode, -1), ReadTrimmedFlag)},
    {7, 0, NumberWrittenFrom(&D::MinutesAllowed, &D::TimeLeft)},
    {8, 0, Text(&D::HomePhone)},
    {9, 0, Text(&D::City)},
    {10, 0, Text(&D::BirthDate)},
    {11, 0, Number(&D::NodeNumber)},
    {12, 0, Number(&D::ComPort)},
    {13, 0, Reads(Writes(Text(&D::BaudRate), WriteLocalAsZero), ReadSpeed)},
    {14, 0, Reads(Writes(Text(&D::LockedBaud), WriteLockedSpeed), ReadLockedSpeed)},
    {15, 0, Carried()},
    {16, 0, Reads(FlagYes(&D::ErrorCorrecting, -1), ReadTrimmedFlag)},
    {17, 0, Carried()},  // the BBS's name
    {18, 0, Reads(Text(&D::SysopName), ReadSysop)},
};

constexpr int kTribbsCode = 73;
constexpr int kTribbsWriteSection = 74;
const Format kTribbs{kTribbsCode, kTribbsWriteSection, 18, kWholeLines, kTribbsLines};

}  // namespace

void ReadTribbsSys() {
  RunReader(10, kTribbs, Images.tribbs);
  SetFreshCaller();
}

void WriteTribbsSys() { RunWriter(kTribbs, Images.tribbs); }
