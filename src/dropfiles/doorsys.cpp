#include "dropfiles/doorsys.h"

#include <string>

#include "door/session/session.h"
#include "door/session/text.h"
#include "dropfiles/common.h"
#include "dropfiles/format.h"
#include "dropfiles/images.h"
#include "platform/ascii.h"

namespace {

using namespace dropfile;
using D = DoorSession;

// ---------------------------------------------------------------------------
// Values these files spell their own way

// Line 2: the speed as given, kept for the write-back; the port rule that
// follows may still make the session local.
void ReadSpeed(const Codec&, const std::string& text) {
  Door.DropBaudText = text;
  Door.BaudRate = text;
}

// Line 17: a date MM/DD/YY (or MM-DD-YY) is kept as MM-DD-YY and goes back
// so.  Anything else (WWIV's "Never." on a first call, a date of another
// form) is no date to rebuild: it is kept and goes back as read.
bool IsShortDate(const std::string& text) {
  auto digits = [&](size_t at) {
    return ascii::IsDigit(text[at]) && ascii::IsDigit(text[at + 1]);
  };
  return text.size() == 8 && (text[2] == '/' || text[2] == '-') && text[5] == text[2] &&
         digits(0) && digits(3) && digits(6);
}
void ReadSlashDate(const Codec& c, const std::string& text) {
  Door.*c.text = IsShortDate(text)
                     ? text.substr(0, 2) + "-" + text.substr(3, 2) + "-" + text.substr(6, 2)
                     : text;
}

// GR or RIP (either case) is a colour caller; the text goes back upper-cased.
void ReadGraphics(const Codec& c, const std::string& text) {
  Door.*c.text = UpperCase(text);
  Door.ColorMode = Door.*c.text == "GR" || Door.*c.text == "RIP" ? -1 : 0;
}

void ReadLogonTime(const Codec&, const std::string& text) {
  if (text.empty()) {
    SetLogonTimeNow();
  } else {
    SetLogonTime(text);
  }
}

// USERINFO.DAT line 6 starts with the logon time; an empty line keeps the
// one DOOR.SYS gave.
void ReadLeadingLogonTime(const Codec&, const std::string& text) {
  std::string hhmm = Trim(text.substr(0, 5));
  if (!hhmm.empty()) SetLogonTime(hhmm);
}

std::string WriteLeftTrimmed(const Codec& c, const std::string&) {
  const std::string& s = Door.*c.text;
  size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

std::string WriteTrimmed(const Codec& c, const std::string&) { return Trim(Door.*c.text); }

// The short forms: line 33 only with a main directory, lines 34 to 52 only
// with both directories.
bool HasMainDir(const Image&) { return !Door.MainDirPath.empty(); }
bool HasBothDirs(const Image&) { return !Door.MainDirPath.empty() && !Door.GenDirPath.empty(); }

// ---------------------------------------------------------------------------
// DOOR.SYS

constexpr Field kDoorSysLines[] = {
    {1, 0, Text(&D::ComPortText)},
    {2, 0, Reads(Text(&D::DropBaudText), ReadSpeed)},
    {1, 0, PortRule()},  // after the speed: a local port wins
    {3, 0, Number(&D::DataBits)},
    {4, 0, Number(&D::NodeNumber)},
    {5, 0, Text(&D::LockedBaud)},
    {6, 0, FlagYes(&D::LocalDisplay, -1)},
    {7, 0, FlagYes(&D::PrinterOn, -1)},
    {8, 0, FlagYes(&D::PageBellOn, -1)},
    {9, 0, FlagYes(&D::CallerAlarmOn, -1)},
    {10, 0, Text(&D::UserName)},
    {11, 0, Text(&D::City)},
    {12, 0, Text(&D::HomePhone)},
    {13, 0, Text(&D::DataPhone)},
    {14, 0, Text(&D::Password)},
    {15, 0, Long(&D::SecurityLevel)},
    {16, 0, Number(&D::TimesOn)},
    {17, 0, Reads(Text(&D::LastCallDate), ReadSlashDate)},
    {18, 0, Text(&D::SecondsLeftText)},
    {19, 0, NumberWrittenFrom(&D::MinutesAllowed, &D::TimeLeft)},
    {20, 0, Reads(Text(&D::GraphicsText), ReadGraphics)},
    {21, 0, Number(&D::PageLength)},
    {22, 0, Text(&D::ExpertMode)},
    {23, 0, Text(&D::ConferencesText)},
    {24, 0, Writes(Text(&D::ConferenceExitedFrom), WriteLeftTrimmed)},
    {25, 0, Text(&D::ExpirationDate)},
    {26, 0, Long(&D::UserRecordNumber)},
    {27, 0, Text(&D::DefaultProtocol)},
    {28, 0, Long(&D::TotalUploads)},
    {29, 0, Long(&D::TotalDownloads)},
    {30, 0, Long(&D::DailyDownloadK)},
    {31, 0, Long(&D::MaxDailyDownloadK)},
    {32, 0, Text(&D::BirthDate)},
    {33, 0, Text(&D::MainDirPath), HasMainDir},
    {34, 0, Text(&D::GenDirPath), HasBothDirs},
    {35, 0, Text(&D::SysopNameFromDropFile), HasBothDirs},
    {36, 0, Text(&D::AliasName), HasBothDirs},
    {37, 0, Text(&D::EventTime), HasBothDirs},
    {38, 0, FlagYes(&D::ErrorCorrecting, 1), HasBothDirs},
    {39, 0, Text(&D::AnsiInNonGraphics), HasBothDirs},
    {40, 0, Text(&D::RecordLockingText), HasBothDirs},
    {41, 0, Number(&D::DefaultColor), HasBothDirs},
    {42, 0, Number(&D::TimeCredits), HasBothDirs},
    {43, 0, Text(&D::LastNewFilesScan), HasBothDirs},
    {44, 0, Reads(Text(&D::LogonTimeText), ReadLogonTime), HasBothDirs},
    {45, 0, Text(&D::LastCallTime), HasBothDirs},
    {46, 0, Number(&D::MaxDailyFiles), HasBothDirs},
    {47, 0, Long(&D::FilesDownloadedToday), HasBothDirs},
    {48, 0, Long(&D::TotalUploadK), HasBothDirs},
    {49, 0, Long(&D::TotalDownloadK), HasBothDirs},
    {50, 0, Text(&D::Comment), HasBothDirs},
    {51, 0, Number(&D::DoorsOpened), HasBothDirs},
    {52, 0, Number(&D::MessagesLeft), HasBothDirs},
};

// The writers log their failures under a section of their own, next to
// their reader's location code.
constexpr int kDoorSysCode = 30;
constexpr int kDoorSysWriteSection = 31;
const Format kDoorSys{kDoorSysCode, kDoorSysWriteSection, 52, kTrimmedLines, kDoorSysLines};

// ---------------------------------------------------------------------------
// USERINFO.DAT

constexpr Field kUserinfoLines[] = {
    {1, 0, Text(&D::UserName)},
    {2, 0, Text(&D::BaudRate)},  // replaces DOOR.SYS's, a LOCAL from its port included
    {3, 0, Carried()},
    {4, 0, Text(&D::AnsiInNonGraphics)},
    {5, 0, FlagYes(&D::ErrorCorrecting, 1)},
    {6, 0, Reads(Carried(), ReadLeadingLogonTime)},
    {7, 0, Carried()},
    {8, 0, NumberWrittenFrom(&D::MinutesAllowed, &D::TimeLeft)},
    {9, 0, Carried()},
    {10, 0, CarriedNumber()},
    {11, 0, CarriedNumber()},
    {12, 0, Carried()},
    {13, 0, CarriedNumber()},
    {14, 0, Carried()},
    {15, 0, Text(&D::AliasName)},
    {16, 0, Carried()},
    {17, 0, CarriedNumber()},
    {18, 0, CarriedNumber()},
    {19, 0, Writes(Text(&D::LastNewFilesScan), WriteTrimmed)},
};

constexpr int kUserinfoCode = 75;
constexpr int kUserinfoWriteSection = 76;
const Format kUserinfo{kUserinfoCode, kUserinfoWriteSection, 19, kTrimmedLines, kUserinfoLines};

}  // namespace

void ReadDoorSys() { RunReader(3, kDoorSys, Images.doorSys); }

void ReadUserinfoDat() { RunReader(8, kUserinfo, Images.userinfo); }

void WriteDoorSys() { RunWriter(kDoorSys, Images.doorSys); }

void WriteUserinfoDat() { RunWriter(kUserinfo, Images.userinfo); }
