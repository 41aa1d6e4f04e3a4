#include "dropfiles/callinfo.h"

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

// Line 2: the speed as a code ("3" is 9600, "5" local); a speed without a
// code is given as itself, both ways.
void ReadBaudCode(const Codec& c, const std::string& text) { Door.*c.text = BaudFromCode(text); }
std::string WriteBaudCode(const Codec& c, const std::string&) { return CodeFromBaud(Door.*c.text); }

void ReadGraphics(const Codec& c, const std::string& text) {
  Door.*c.text = text;
  Door.ColorMode = text == "COLOR" ? -1 : 0;
}

// Line 11 starts with the logon time.  A file without one counts the caller
// as logged on when the door started, as the formats without a logon time
// do: minutes since midnight would otherwise go back as time online.
void ReadLeadingLogonTime(const Codec&, const std::string& text) {
  std::string hhmm = Trim(text.substr(0, 5));
  if (hhmm.empty()) {
    SetLogonTimeNow();
  } else {
    SetLogonTime(hhmm);
  }
}

// Line 18 (MM/DD/YY...): the date of the last call with dashes.
void ReadLastCallDate(const Codec&, const std::string& text) {
  std::string date = text.substr(0, 8);
  std::replace(date.begin(), date.end(), '/', '-');
  Door.LastCallDate = date;
}

void ReadLocalWord(const Codec&, const std::string& text) {
  if (UpperCase(text) == kLocalBaud) Door.BaudRate = kLocalBaud;
}

// The lines from 31 on may be missing: an empty one leaves its field alone.
void ReadTextWhenSet(const Codec& c, const std::string& text) {
  if (!text.empty()) Door.*c.text = text;
}

void ReadErrorCorrection(const Codec&, const std::string& text) {
  if (text.find("MNP") != std::string::npos) Door.ErrorCorrecting = -1;
}

// Line 35: the node, 1 when the line is missing or gives none.
void ReadNode(const Codec& c, const std::string& text) {
  Door.*c.number = 1;
  if (text.empty()) return;
  Door.*c.number = NumberField(text);
  if (Door.*c.number <= 0) Door.*c.number = 1;
}

// ---------------------------------------------------------------------------
// CALLINFO.BBS

constexpr Field kCallinfoLines[] = {
    {1, 0, Text(&D::UserName)},
    {2, 0, Reads(Writes(Text(&D::BaudRate), WriteBaudCode), ReadBaudCode)},
    {3, 0, Text(&D::City)},
    {4, 0, Long(&D::SecurityLevel)},
    {5, 0, NumberWrittenFrom(&D::MinutesAllowed, &D::TimeLeft)},
    {6, 0, Reads(Text(&D::GraphicsText), ReadGraphics)},
    {7, 0, Text(&D::Password)},
    {8, 0, Long(&D::UserRecordNumber)},
    {9, 0, Number(&D::MinutesOnline)},  // the time accounting replaces it
    {10, 0, Carried()},
    {11, 0, Reads(Carried(), ReadLeadingLogonTime)},
    {12, 0, Text(&D::ConferencesText)},
    {13, 0, Long(&D::FilesDownloadedToday)},
    {14, 0, Long(&D::MaxDailyDownloadK)},
    {15, 0, Long(&D::DailyDownloadK)},
    {16, 0, CarriedNumber()},
    {17, 0, Text(&D::HomePhone)},
    {18, 0, Reads(Carried(), ReadLastCallDate)},
    {19, 0, Text(&D::ExpertMode)},
    {20, 0, Text(&D::DefaultProtocol)},
    {21, 0, Text(&D::LastNewFilesScan)},
    {22, 0, Number(&D::TimesOn)},
    {23, 0, Number(&D::PageLength)},
    {24, 0, Carried()},
    {25, 0, Long(&D::TotalUploads)},
    {26, 0, Long(&D::TotalDownloads)},
    {27, 0, Carried()},
    {28, 0, Reads(Carried(), ReadLocalWord)},
    {29, 0, PortText()},  // after the speed and line 28: a local port wins
    {30, 0, Text(&D::BirthDate)},
    {31, 0, Reads(Text(&D::LockedBaud), ReadTextWhenSet)},
    {32, 0, Carried()},
    {33, 0, Reads(Carried(), ReadErrorCorrection)},
    {34, 0, Carried()},
    {35, 0, Reads(Number(&D::NodeNumber), ReadNode)},
    {36, 0, Carried()},
};

constexpr int kCallinfoCode = 20;
constexpr int kCallinfoWriteSection = 21;
const Format kCallinfo{kCallinfoCode, kCallinfoWriteSection, 36, kTrimmedLines, kCallinfoLines};

}  // namespace

void ReadCallinfoBbs() {
  RunReader(4, kCallinfo, Images.callinfo);
  Door.LocalDisplay = -1;
}

void WriteCallinfoBbs() { RunWriter(kCallinfo, Images.callinfo); }
