#include "dropfiles/pcboard.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "door/session/session.h"
#include "door/session/text.h"
#include "dropfiles/common.h"
#include "dropfiles/format.h"
#include "dropfiles/images.h"
#include "platform/dos.h"
#include "platform/platform.h"
#include "platform/runerror.h"
#include "screen/local.h"
#include "screen/report.h"

namespace {

using namespace dropfile;
using D = DoorSession;

// ---------------------------------------------------------------------------
// Values in binary records

// The number field a codec works on, whichever width it has.
long long Get(const Codec& c) {
  return c.number != nullptr ? Door.*c.number : Door.*c.longNumber;
}
void Set(const Codec& c, long long value) {
  if (c.number != nullptr) {
    Door.*c.number = static_cast<Int16>(std::clamp<long long>(value, INT16_MIN, INT16_MAX));
  } else {
    Door.*c.longNumber = static_cast<Int32>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
  }
}

// Little-endian integers; a slot cut short by the end of the record reads
// its missing bytes as 0.
std::uint32_t Unsigned(const std::string& bytes) {
  std::uint32_t value = 0;
  for (size_t i = bytes.size(); i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}
Int16 Int16Of(const std::string& bytes) {
  return static_cast<Int16>(static_cast<std::uint16_t>(Unsigned(bytes.substr(0, 2))));
}
Int32 Int32Of(const std::string& bytes) {
  return static_cast<Int32>(Unsigned(bytes.substr(0, 4)));
}
std::string LittleEndian(long long value, int width) {
  std::string bytes;
  auto u = static_cast<std::uint64_t>(value);
  for (int i = 0; i < width; ++i) bytes += static_cast<char>((u >> (8 * i)) & 0xFF);
  return bytes;
}
// A value put into 16 bits: held at the nearest end of the range instead of
// wrapping round to the other sign.
std::string Int16Bytes(long long value) {
  return LittleEndian(std::clamp<long long>(value, INT16_MIN, INT16_MAX), 2);
}

void ReadInt16(const Codec& c, const std::string& text) { Set(c, Int16Of(text)); }
std::string WriteInt16(const Codec& c, const std::string&) { return Int16Bytes(Get(c)); }

// A 16-bit count that is never negative (0..65535): PCBoard's user files
// grow past record 32767.
void ReadUnsigned16(const Codec& c, const std::string& text) {
  Set(c, Unsigned(text.substr(0, 2)));
}

// A byte value 0..255.  A number the sysop's keys moved past the byte's
// range is held at its end: the write-back goes on.
void ReadByte(const Codec& c, const std::string& text) {
  Set(c, text.empty() ? 0 : static_cast<unsigned char>(text[0]));
}
std::string WriteByte(const Codec& c, const std::string&) {
  return std::string(1, static_cast<char>(std::clamp<long long>(Get(c), 0, 255)));
}

// An int32 of which the door keeps the low 16 bits: while the field still
// holds them, the four bytes go back as read, a count above 32767 included.
void ReadLowWord(const Codec& c, const std::string& text) {
  Set(c, static_cast<Int16>(static_cast<std::uint16_t>(Int32Of(text) & 0xFFFF)));
}
std::string WriteLowWord(const Codec& c, const std::string& asRead) {
  long long value = Get(c);
  if (asRead.size() == 4 && static_cast<Int16>(Int32Of(asRead) & 0xFFFF) == value) return asRead;
  return LittleEndian(value, 4);
}

// A text field, trimmed of blanks; written padded with blanks, or as read
// while the field still holds what it gave.
void ReadTrimmed(const Codec& c, const std::string& text) { Door.*c.text = Trim(text); }
std::string WriteTrimmed(const Codec& c, const std::string& asRead) {
  return Trim(asRead) == Door.*c.text ? asRead : Door.*c.text;
}

// A text field kept whole.
void ReadWhole(const Codec& c, const std::string& text) { Door.*c.text = text; }
std::string WriteWhole(const Codec& c, const std::string&) { return Door.*c.text; }

// Text padded with NUL bytes: each NUL taken as a blank, then trimmed.
std::string NulPadded(std::string text) {
  std::replace(text.begin(), text.end(), '\0', ' ');
  return Trim(text);
}
void ReadNulPadded(const Codec& c, const std::string& text) { Door.*c.text = NulPadded(text); }

// Flag text: "-1" sets the flag to its set value, anything else clears it;
// written "-1" or " 0", or as read while the flag is what it gave.
Int16 FlagOf(const Codec& c, const std::string& text) { return text == "-1" ? c.truth : Int16{0}; }
void ReadFlagText(const Codec& c, const std::string& text) { Door.*c.number = FlagOf(c, text); }
std::string WriteFlagText(const Codec& c, const std::string& asRead) {
  if (FlagOf(c, asRead) == Door.*c.number) return asRead;
  return Door.*c.number == c.truth ? "-1" : " 0";
}

// Read only while the drop file is of kind 1: kind 2 takes these fields
// from USERS.SYS.
template <ReadFn read>
void Kind1(const Codec& c, const std::string& text) {
  if (Door.DropFileKind == 1) read(c, text);
}

constexpr Codec Make(ReadFn read, WriteFn write) { return Codec{read, write}; }
constexpr Codec OnText(Codec c, std::string D::*field) {
  c.text = field;
  return c;
}
constexpr Codec OnNumber(Codec c, Int16 D::*field) {
  c.number = field;
  return c;
}
constexpr Codec OnLong(Codec c, Int32 D::*field) {
  c.longNumber = field;
  return c;
}

constexpr Codec Trimmed(std::string D::*f) { return OnText(Make(ReadTrimmed, WriteTrimmed), f); }
constexpr Codec Whole(std::string D::*f) { return OnText(Make(ReadWhole, WriteWhole), f); }
constexpr Codec Word(Int16 D::*f) { return OnNumber(Make(ReadInt16, WriteInt16), f); }
constexpr Codec Word(Int32 D::*f) { return OnLong(Make(ReadInt16, WriteInt16), f); }
constexpr Codec Byte(Int16 D::*f) { return OnNumber(Make(ReadByte, WriteByte), f); }
constexpr Codec FlagText(Int16 D::*f, Int16 truth) {
  Codec c = OnNumber(Make(ReadFlagText, WriteFlagText), f);
  c.truth = truth;
  return c;
}
constexpr Codec ReadOnly(Codec c) {
  c.write = nullptr;
  return c;
}
constexpr Codec WriteOnly(WriteFn write) { return Codec{nullptr, write}; }

// ---------------------------------------------------------------------------
// Values PCBoard spells its own way

// Bytes 18-22: the speed, upper-cased ("Local" makes a local session).
void ReadSpeed(const Codec&, const std::string& text) { Door.BaudRate = UpperCase(Trim(text)); }

// Byte 11: "Y" is a colour caller.  The door never changes it, so the byte
// goes back as read whatever else PCBoard keeps there.
void ReadGraphics(const Codec&, const std::string& text) {
  Door.GraphicsText = text == "Y" ? "Y" : "N";
  Door.ColorMode = text == "Y" ? -1 : 0;
}
std::string WriteGraphics(const Codec&, const std::string& asRead) {
  return (asRead == "Y" ? "Y" : "N") == Door.GraphicsText ? asRead : Door.GraphicsText;
}

// Byte 125: the port as one digit.
void ReadPortDigit(const Codec&, const std::string& text) {
  Door.ComPort = static_cast<Int16>(RoundedValue(text, 0, 9));
}

// Bytes 63-64: the download limit in K, held in bytes.  Written back in K.
void ReadDownloadK(const Codec&, const std::string& text) {
  Door.DownloadLimitBytes = static_cast<Int32>(Int16Of(text)) * 1024;
}
std::string WriteDownloadK(const Codec&, const std::string&) {
  return Int16Bytes(Door.DownloadLimitBytes / 1024);
}

// Bytes 109-110: minutes allowed in, minutes left out.
std::string WriteTimeLeft(const Codec&, const std::string&) { return Int16Bytes(Door.TimeLeft); }

// YYMMDD in the file, MM-DD-YY in the session.
std::string DashedDate(const std::string& yymmdd) {
  auto part = [&](size_t at) { return at < yymmdd.size() ? yymmdd.substr(at, 2) : std::string(); };
  return part(2) + "-" + part(4) + "-" + part(0);
}
void ReadShortDate(const Codec& c, const std::string& text) { Door.*c.text = DashedDate(Trim(text)); }
std::string WriteShortDate(const Codec& c, const std::string& asRead) {
  const std::string& date = Door.*c.text;
  if (DashedDate(Trim(asRead)) == date) return asRead;
  auto part = [&](size_t at, size_t n) { return at < date.size() ? date.substr(at, n) : std::string(); };
  return part(6, 2) + part(0, 2) + part(3, 2);
}

// USERS.SYS byte 140: 1 is an expert.
void ReadExpert(const Codec&, const std::string& text) {
  Door.ExpertMode.assign(1, !text.empty() && text[0] == 1 ? 'Y' : 'N');
}

// USERS.SYS byte 39: the door was run.
std::string WriteOne(const Codec&, const std::string&) { return std::string(1, '\1'); }

// USERS.SYS bytes 134-139: the time the door ended.
std::string WriteTimeNow(const Codec&, const std::string&) { return TimeText().substr(0, 5) + " "; }

// USERS.SYS bytes 220-221: minutes used before the door, plus the door's
// charges.
std::string WriteMinutesUsed(const Codec&, const std::string&) {
  return Int16Bytes(static_cast<long long>(Door.MinutesUsedBefore) + Door.TimeAdjust);
}

// USERS.SYS bytes 222-223: the expiration date as a day number.  The door
// never changes that date, so a day number that already names it (in
// either century the two-digit year may stand for) stays as read.
std::string WriteExpirationDay(const Codec&, const std::string& asRead) {
  const std::string& date = Door.ExpirationDate;
  auto value = [&](size_t at) {
    return static_cast<int>(RoundedValue(at < date.size() ? date.substr(at, 2) : "", -99, 99));
  };
  int yy = value(0), month = value(2), day = value(4);
  Int16 stored = Int16Of(asRead);
  if (asRead.size() == 2 &&
      (stored == DayNumber(1900 + yy, month, day) || stored == DayNumber(2000 + yy, month, day)))
    return asRead;
  return LittleEndian(DayNumber(1900 + yy, month, day), 2);
}

// USERS.SYS bytes 258-284: "0" for no alias, then the alias, NUL-padded.
// Written padded with blanks, and only where an alias was read.
void ReadAlias(const Codec&, const std::string& text) {
  if (text.empty()) return;  // the short layout has none: the field stays
  Door.AliasName = text[0] == '0' ? "" : NulPadded(text.substr(1));
}
std::string WriteAlias(const Codec&, const std::string& asRead) {
  std::string alias = Door.AliasName.substr(0, 26);
  return asRead.substr(0, 1) + alias + std::string(26 - alias.size(), ' ');
}
bool HasAlias(const Image& image) { return image.record.size() >= 285 && image.record[258] != '0'; }

// ---------------------------------------------------------------------------
// PCBOARD.SYS (one 128-byte record)

constexpr Field kPcboardSysFields[] = {
    // The speeds first: an empty one ends the visit before anything else.
    {18, 5, ReadOnly(Make(ReadSpeed, nullptr))},
    {13, 5, ReadOnly(Trimmed(&D::LockedBaud))},
    {0, 2, FlagText(&D::LocalDisplay, -1)},
    {2, 2, FlagText(&D::PrinterOn, -1)},
    {4, 2, FlagText(&D::PageBellOn, -1)},
    {6, 2, FlagText(&D::CallerAlarmOn, -1)},
    {8, 1, Trimmed(&D::SysopNextFlag)},
    {9, 2, ReadOnly(FlagText(&D::ErrorCorrecting, 1))},
    {11, 1, Make(ReadGraphics, WriteGraphics)},
    {12, 1, Carried()},
    {23, 2, ReadOnly(OnLong(Make(ReadUnsigned16, nullptr), &D::UserRecordNumber))},
    {25, 15, ReadOnly(Trimmed(&D::FirstName))},
    {40, 12, ReadOnly(OnText(Make(Kind1<ReadTrimmed>, nullptr), &D::Password))},
    {52, 2, ReadOnly(Word(&D::LogonMinute))},
    {54, 2, OnNumber(Make(Kind1<ReadInt16>, WriteInt16), &D::MinutesOnline)},
    {56, 5, ReadOnly(Whole(&D::LogonTimeText))},
    {63, 2, Make(ReadDownloadK, WriteDownloadK)},
    {65, 1, ReadOnly(Whole(&D::ConferenceExitedFrom))},
    {80, 4, Carried()},
    {84, 25, ReadOnly(OnText(Make(Kind1<ReadTrimmed>, nullptr), &D::UserName))},
    {109, 2, OnNumber(Make(ReadInt16, WriteTimeLeft), &D::MinutesAllowed)},
    {111, 1, ReadOnly(Byte(&D::NodeNumber))},
    {125, 1, ReadOnly(Make(ReadPortDigit, nullptr))},
};

// ---------------------------------------------------------------------------
// The PCBoard user file (the caller's 400-byte record, in a file that every
// node shares)

constexpr Field kUserFields[] = {
    {25, 24, OnText(Make(Kind1<ReadTrimmed>, WriteTrimmed), &D::City)},
    {61, 13, OnText(Make(Kind1<ReadTrimmed>, WriteTrimmed), &D::DataPhone)},
    {74, 13, OnText(Make(Kind1<ReadTrimmed>, WriteTrimmed), &D::HomePhone)},
    {87, 6, OnText(Make(ReadShortDate, WriteShortDate), &D::LastCallDate)},
    {98, 1, OnText(Make(Kind1<ReadWhole>, WriteWhole), &D::ExpertMode)},
    {99, 1, OnText(Make(Kind1<ReadWhole>, WriteWhole), &D::DefaultProtocol)},
    {101, 6, Whole(&D::LastNewFilesScan)},
    {107, 1, OnLong(Make(Kind1<ReadByte>, WriteByte), &D::SecurityLevel)},
    {108, 2, OnNumber(Make(Kind1<ReadInt16>, WriteInt16), &D::TimesOn)},
    {110, 1, OnNumber(Make(Kind1<ReadByte>, WriteByte), &D::PageLength)},
    {111, 2, OnLong(Make(Kind1<ReadInt16>, WriteInt16), &D::TotalUploads)},
    {113, 2, OnLong(Make(Kind1<ReadInt16>, WriteInt16), &D::TotalDownloads)},
    {123, 30, OnText(Make(Kind1<ReadWhole>, WriteWhole), &D::Comment)},
    {183, 2, ReadOnly(OnNumber(Make(Kind1<ReadInt16>, nullptr), &D::MinutesUsedBefore))},
    {185, 6, Whole(&D::ExpirationDate)},
};

// ---------------------------------------------------------------------------
// USERS.SYS (record 1, 258 bytes, or 285 with the alias)

constexpr Field kUsersSysFields[] = {
    {0, 2, Carried()},  // the version, which chose the layout
    {39, 1, WriteOnly(WriteOne)},
    {40, 26, ReadOnly(OnText(Make(ReadNulPadded, nullptr), &D::UserName))},
    {66, 25, ReadOnly(OnText(Make(ReadNulPadded, nullptr), &D::City))},
    {91, 13, ReadOnly(OnText(Make(ReadNulPadded, nullptr), &D::Password))},
    {104, 14, ReadOnly(Trimmed(&D::DataPhone))},
    {118, 14, ReadOnly(Trimmed(&D::HomePhone))},
    {134, 6, WriteOnly(WriteTimeNow)},
    {140, 1, ReadOnly(Make(ReadExpert, nullptr))},
    {141, 1, Whole(&D::DefaultProtocol)},
    {145, 2, Word(&D::SecurityLevel)},
    {147, 2, ReadOnly(Word(&D::TimesOn))},
    {149, 1, Byte(&D::PageLength)},
    {150, 2, Word(&D::TotalUploads)},
    {152, 2, Word(&D::TotalDownloads)},
    {154, 4, Carried()},
    {158, 31, ReadOnly(OnText(Make(ReadNulPadded, nullptr), &D::Comment))},
    {220, 2, OnNumber(Make(ReadInt16, WriteMinutesUsed), &D::MinutesUsedBefore)},
    {222, 2, WriteOnly(WriteExpirationDay)},
    {226, 2, Carried()},
    {228, 4, Carried()},
    {232, 4, Carried()},
    {236, 1, Carried()},
    {250, 4, Carried()},  // PCBoard's own count: the door changes nothing there
    {254, 4, OnNumber(Make(ReadLowWord, WriteLowWord), &D::MessagesLeft)},
    {258, 27, Make(ReadAlias, WriteAlias), HasAlias},
};

// ---------------------------------------------------------------------------
// Storage: records read and written in place under a lock on their bytes

constexpr size_t kPcboardSysLength = 128;
constexpr size_t kUserRecordLength = 400;
constexpr size_t kUsersSysShort = 258;
constexpr size_t kUsersSysLong = 285;
constexpr int kUsersSysLongVersion = 1500;

void LoadFirstRecord(const std::string& path, size_t size, Image& image) {
  image.record = dos::ReadLockedRecord(path, 1, static_cast<int>(size));
}
void StoreFirstRecord(const std::string& path, const Image& image) {
  dos::WriteLockedRecord(path, 1, image.record);
}

// The user record is the one PCBOARD.SYS names; the writer puts back the
// very record the reader took.
void LoadUserRecord(const std::string& path, size_t size, Image& image) {
  Images.userRecordNumber = Door.UserRecordNumber;
  image.record = dos::ReadLockedRecord(path, Images.userRecordNumber, static_cast<int>(size));
}
void StoreUserRecord(const std::string& path, const Image& image) {
  dos::WriteLockedRecord(path, Images.userRecordNumber, image.record);
}

// USERS.SYS: the 285-byte layout from version 1500 on, when the file is
// long enough to hold it; otherwise the 258-byte one.  The record written
// back is as long as the one read, so the file never grows.
void LoadUsersSys(const std::string& path, size_t size, Image& image) {
  image.record = dos::ReadLockedRecord(path, 1, static_cast<int>(size));
  if (Int16Of(image.record) >= kUsersSysLongVersion &&
      dos::FileLength(path) >= static_cast<long long>(kUsersSysLong))
    image.record = dos::ReadLockedRecord(path, 1, static_cast<int>(kUsersSysLong));
}

constexpr Storage kFirstRecord{false, LoadFirstRecord, StoreFirstRecord};
constexpr Storage kUserRecord{false, LoadUserRecord, StoreUserRecord};
constexpr Storage kUsersSysRecord{false, LoadUsersSys, StoreFirstRecord};

const Format kPcboardSys{kPcboardSysCode, kPcboardSysWriteSection, kPcboardSysLength,
                         kFirstRecord, kPcboardSysFields};
const Format kUserFile{kUserFileCode, kUserFileWriteSection, kUserRecordLength, kUserRecord,
                       kUserFields};
const Format kUsersSys{kUsersSysCode, kUsersSysWriteSection, kUsersSysShort, kUsersSysRecord,
                       kUsersSysFields};

constexpr size_t kPcboardDatLines = 119;
constexpr size_t kUserFileLine = 29;
constexpr size_t kSysopNextLine = 78;

// ---------------------------------------------------------------------------
// Paths

// The file named `name` in the folder of a drop-file path that ends in
// `tail` (the kind table makes sure it does).
std::string Beside(const std::string& path, size_t tail, const std::string& name) {
  return path.substr(0, path.size() - std::min(tail, path.size())) + name;
}

std::string CompanionPath() { return Beside(Door.DropFilePath, 9, "PCBOARD.SYS"); }

// Everything after PCBOARD.SYS, and an empty speed ends it all.
void ReadRest() {
  if (Door.BaudRate.empty()) {
    // The BBS gave no caller: end at once, writing nothing back.
    throw plat::ProgramEnd{};
  }
  ReadPcboardDat();
  ReadFormat(kUserFile, Images.userFilePath, Images.userRecord);
}

// The companion PCBOARD.SYS of kind 2 could not be read: said on the
// sysop's screen for four seconds (a key ends it early), then reported.
[[noreturn]] void CompanionError(const plat::RunError& error) {
  plat::ScreenModel& screen = plat::P().screen;
  screen.SetWindow(1, 25);
  LocalPrint("Error reading PCBOARD.SYS", true);
  ReportErrorAfterPause(4, error.number, kPcboardSysCode, error.detail);
}

}  // namespace

Int16 DayNumber(int year, int month, int day) {
  static constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  long long days = (static_cast<long long>(year) * 36525 - 69397500) / 100 + day;
  if (month >= 2 && month <= 12) days += kDaysBefore[month - 1];
  // The first term counts a leap year's extra day from its 1 January on;
  // it belongs after 28 February.
  if (year % 4 == 0 && year != 1900 && (month == 1 || month == 2)) days -= 1;
  return static_cast<Int16>(static_cast<std::uint16_t>(days & 0xFFFF));
}

void ReadPcboardDat() {
  plat::Section section(kPcboardDatCode);
  std::string path = dos::Environ("PCBDAT");
  if (path.empty())
    path = Door.DropFileKind == 2 ? Beside(Door.DropFilePath, 9, "PCBOARD.DAT")
                                  : Beside(Door.DropFilePath, 3, "DAT");
  std::vector<std::string> lines = dos::ReadLines(path, kPcboardDatLines);
  if (lines.size() < kPcboardDatLines) throw plat::RunError{plat::kErrInputPastEnd};
  Images.userFilePath = lines[kUserFileLine - 1];
  if (NumericValue(lines[kSysopNextLine - 1]) == -1 && Trim(Door.SysopNextFlag).empty())
    Door.SysopNextFlag = "X";
}

void ReadPcboardSys() {
  RunReader(1, kPcboardSys, Images.pcboardSys);
  try {
    ReadRest();
  } catch (const plat::RunError& e) {
    ErrorTrapWithoutClearing(e);
  }
}

void ReadUsersSys() {
  Door.DropFileKind = 2;
  try {
    ReadFormat(kPcboardSys, CompanionPath(), Images.pcboardSys);
  } catch (const plat::RunError& e) {
    CompanionError(e);
  }
  try {
    ReadRest();
    ReadFormat(kUsersSys, Door.DropFilePath, Images.usersSys);
  } catch (const plat::RunError& e) {
    ErrorTrapWithoutClearing(e);
  }
}

void WritePcboardSys() {
  try {
    WriteFormat(kUserFile, Images.userFilePath, Images.userRecord);
    WriteFormat(kPcboardSys, Door.DropFilePath, Images.pcboardSys);
  } catch (const plat::RunError& e) {
    ErrorTrapWithoutClearing(e);
  }
}

void WriteUsersSys() {
  try {
    WriteFormat(kUserFile, Images.userFilePath, Images.userRecord);
    WriteFormat(kPcboardSys, CompanionPath(), Images.pcboardSys);
    WriteFormat(kUsersSys, Door.DropFilePath, Images.usersSys);
  } catch (const plat::RunError& e) {
    ErrorTrapWithoutClearing(e);
  }
}
