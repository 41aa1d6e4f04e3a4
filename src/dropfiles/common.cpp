/*
 * Shared helpers for the drop-file readers and writers, all working on the global Door record. The
 * two error paths draw their message on the local screen and then hand off to
 * ReportErrorAfterPause. The number helpers hold values at the field's range when reading and,
 * when writing, give back the line's own text while the field still matches it. The port,
 * logon-time and baud helpers turn drop-file text into Door fields.
 */
#include "dropfiles/common.h"

#include <cmath>
#include <cstdint>

#include "door/session/text.h"
#include "platform/dos.h"
#include "platform/platform.h"
#include "platform/runerror.h"
#include "screen/local.h"
#include "screen/report.h"

// ---------------------------------------------------------------------------
// The existence check

void CheckDropFile(const std::string& path, int locationCode) {
  // A file that is present returns before the screen is touched, so a normal start draws nothing
  // here.
  if (dos::FileExists(path)) return;
  plat::ScreenModel& screen = plat::P().screen;
  screen.ClearWindow();
  screen.SetWindow(1, 25);
  LocalColor(12, 0);
  LocalLocate(19, 20);
  LocalPrint("Error reading System File!!", false);
  ReportErrorAfterPause(3, plat::kErrFileNotFound, locationCode);
}

// ---------------------------------------------------------------------------
// A caller the door cannot reach

void RefuseCallerLink(const std::string& headline, const std::string& why,
                      const std::string& advice) {
  plat::ScreenModel& screen = plat::P().screen;
  screen.ClearWindow();
  screen.SetWindow(1, 25);
  LocalColor(12, 0);
  LocalLocate(17, 5);
  LocalPrint(headline, false);
  LocalColor(15, 0);
  LocalLocate(19, 5);
  LocalPrint(why, false);
  LocalColor(7, 0);
  LocalLocate(21, 5);
  LocalPrint(advice, false);
  ReportErrorAfterPause(3, 52, kCallerLinkSection);
}

// ---------------------------------------------------------------------------
// Numbers

Int16 NumberField(std::string_view text) {
  return static_cast<Int16>(RoundedValue(text, INT16_MIN, INT16_MAX));
}

Int32 LongField(std::string_view text) {
  return static_cast<Int32>(RoundedValue(text, INT32_MIN, INT32_MAX));
}

namespace {

std::string FieldText(long long value, const std::string& asRead, long long lo, long long hi) {
  std::string read = WholeNumberText(asRead);
  // Worked case: "40000" read into a 16-bit field gives 32767, and clamping the same text again
  // also gives 32767, so "40000" is written back; once the door sets the field to 100 the two
  // differ and "100" goes out.
  if (ClampedNumber(read, lo, hi) == value) return read;
  return std::to_string(value);
}

}  // namespace

std::string NumberText(Int16 value, const std::string& asRead) {
  return FieldText(value, asRead, INT16_MIN, INT16_MAX);
}

std::string LongText(Int32 value, const std::string& asRead) {
  return FieldText(value, asRead, INT32_MIN, INT32_MAX);
}

// ---------------------------------------------------------------------------
// Flags, port and local mode

Int16 FlagFromYes(const std::string& text, Int16 truth) {
  return text == "Y" ? truth : Int16{0};
}

std::string YesNo(Int16 flag, Int16 truth) { return flag == truth ? "Y" : "N"; }

void TakePortText(const std::string& text) {
  Door.ComPortText = text;
  // Only the characters after the third are read, so "COM12" gives 12 while "COM16" gives 16 and
  // makes the session local.
  Door.ComPort = NumberField(text.size() > 3 ? std::string_view(text).substr(3) : "");
  if (Door.ComPort <= 0 || Door.ComPort > 15) {
    Door.ComPort = 0;
    Door.BaudRate = kLocalBaud;
  }
}

// ---------------------------------------------------------------------------
// Logon time, dates, names

void SetLogonTime(const std::string& hhmm) {
  Door.LogonTimeText = hhmm;
  std::string_view t = hhmm;
  std::string_view hours = t.substr(0, 2);
  // Minutes come from the last two characters, so "09:30" and "0930" both give 570; a text of two
  // characters or fewer is read as both the hours and the minutes.
  std::string_view minutes = t.size() > 2 ? t.substr(t.size() - 2) : t;
  double minute = NumericValue(hours) * 60 + NumericValue(minutes);
  Door.LogonMinute = static_cast<Int16>(std::nearbyint(minute));
}

void SetLogonTimeNow() { SetLogonTime(TimeText().substr(0, 5)); }

std::string ShortDateToday() {
  std::string date = DateText();  // MM-DD-YYYY
  // Takes characters 0 to 5 ("MM-DD-") and 8 to 9, the last two digits of the year.
  return date.substr(0, 6) + date.substr(8, 2);
}

std::string JoinedName(const std::string& first, const std::string& last) {
  return first + " " + last;
}

// ---------------------------------------------------------------------------
// Baud codes

namespace {

struct BaudCode {
  const char* code;
  const char* baud;
};
constexpr BaudCode kBaudCodes[] = {
    {"0", "2400"}, {"1", "300"}, {"2", "1200"}, {"3", "9600"}, {"4", "19200"}, {"5", "LOCAL"},
};

}  // namespace

std::string BaudFromCode(const std::string& code) {
  // Both directions use one table, so a line holding "2400" reads as "2400" but is written back as
  // the code "0".
  for (const BaudCode& b : kBaudCodes)
    if (code == b.code) return b.baud;
  return code;
}

std::string CodeFromBaud(const std::string& baud) {
  for (const BaudCode& b : kBaudCodes)
    if (baud == b.baud) return b.code;
  return baud;
}

void SetFreshCaller() {
  // -1 is the set value here, as ReadCallinfoBbs also uses.
  Door.LocalDisplay = -1;
  SetLogonTimeNow();
  Door.TimesOn = 1;
  Door.LastCallDate = kNoLastCallDate;
}
