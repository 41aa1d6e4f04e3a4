#include "dropfiles/sfdoors.h"

#include <algorithm>
#include <cstdint>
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

// Line 5: the speed, 0 for a local session.
void ReadSpeed(const Codec& c, const std::string& text) {
  Door.*c.text = NumericValue(text) != 0 ? text : kLocalBaud;
}
std::string WriteSpeed(const Codec& c, const std::string&) {
  return Door.*c.text == kLocalBaud ? "0" : Door.*c.text;
}

// Line 10: TRUE (any case) is an ANSI colour caller; otherwise both stay.
void ReadAnsi(const Codec&, const std::string& text) {
  if (UpperCase(text) == "TRUE") Door.AnsiMode = Door.ColorMode = -1;
}

// Line 15: the logon time in seconds since midnight, shown as hours and
// minutes without leading zeros ("9:0", "12:35").  LogonMinute stays the
// door's start.
void ReadLogonSeconds(const Codec&, const std::string& text) {
  Int32 seconds = LongField(text);
  Door.LogonTimeText = std::to_string(seconds / 3600) + ":" + std::to_string(seconds % 3600 / 60);
}

// Line 16: a time of the caller's that the sysop's time adjustment
// concerns, in minutes.  Given back less the adjustment: the very number
// read while there is none.
std::string WriteAdjustedTime(const Codec&, const std::string& asRead) {
  long long minutes = static_cast<long long>(LongField(asRead)) - Door.TimeAdjust;
  minutes = std::clamp<long long>(minutes, INT32_MIN, INT32_MAX);
  return LongText(static_cast<Int32>(minutes), asRead);
}

// Line 21: error correction, TRUE (any case) or FALSE.
void ReadErrorCorrection(const Codec&, const std::string& text) {
  if (UpperCase(text) == "TRUE") Door.ErrorCorrecting = 1;
}
std::string WriteErrorCorrection(const Codec&, const std::string&) {
  return Door.ErrorCorrecting == 1 ? "TRUE" : "FALSE";
}

bool HasLine33(const Image& image) { return image.lines.size() >= 33 && !image.lines[32].empty(); }

// ---------------------------------------------------------------------------
// SFDOORS.DAT

constexpr Field kSfdoorsLines[] = {
    {1, 0, Long(&D::UserRecordNumber)},
    {2, 0, Text(&D::UserName)},
    {3, 0, Text(&D::Password)},
    {4, 0, Text(&D::FirstName)},
    {5, 0, Reads(Writes(Text(&D::BaudRate), WriteSpeed), ReadSpeed)},
    {6, 0, Number(&D::ComPort)},
    {7, 0, NumberWrittenFrom(&D::MinutesAllowed, &D::TimeLeft)},
    {8, 0, CarriedNumber()},
    {9, 0, Carried()},
    {10, 0, Reads(Carried(), ReadAnsi)},
    {11, 0, Long(&D::SecurityLevel)},
    {12, 0, Long(&D::TotalUploads)},
    {13, 0, Long(&D::TotalDownloads)},
    {14, 0, CarriedNumber()},
    {15, 0, Reads(CarriedNumber(), ReadLogonSeconds)},
    {16, 0, Writes(Carried(), WriteAdjustedTime)},
    {17, 0, Carried()},
    {18, 0, Carried()},
    {19, 0, Carried()},
    {20, 0, Carried()},
    {21, 0, Codec{ReadErrorCorrection, WriteErrorCorrection}},
    {22, 0, Carried()},
    {23, 0, Carried()},
    {24, 0, Number(&D::NodeNumber)},
    {25, 0, CarriedNumber()},
    {26, 0, Long(&D::FilesDownloadedToday)},
    {27, 0, Long(&D::MaxDailyDownloadK)},
    {28, 0, Long(&D::DailyDownloadK)},
    {29, 0, Long(&D::TotalUploadK)},
    {30, 0, Long(&D::TotalDownloadK)},
    {31, 0, Text(&D::HomePhone)},
    {32, 0, Text(&D::City)},
    {33, 0, Carried(), HasLine33},
};

constexpr int kSfdoorsCode = 120;
constexpr int kSfdoorsWriteSection = 121;
const Format kSfdoors{kSfdoorsCode, kSfdoorsWriteSection, 33, kTrimmedLines, kSfdoorsLines};

}  // namespace

void ReadSfdoorsDat() {
  // What the file does not give; line 15 then replaces the logon time's
  // text.
  Door.LocalDisplay = -1;
  Door.LastCallDate = ShortDateToday();
  SetLogonTimeNow();
  Door.TimesOn = 1;
  RunReader(7, kSfdoors, Images.sfdoors);
}

void WriteSfdoorsDat() { RunWriter(kSfdoors, Images.sfdoors); }
