#include "dropfiles/gtuser.h"

#include <algorithm>
#include <array>
#include <string>

#include "door/session/clock.h"
#include "door/session/session.h"
#include "door/session/text.h"
#include "dropfiles/common.h"
#include "dropfiles/format.h"
#include "platform/pc.h"
#include "platform/runerror.h"

namespace {

using namespace dropfile;

// ---------------------------------------------------------------------------
// The line's fields

// Field k (1..8) lies between blank k and blank k+1.  Each blank is the
// first after the one before, but for blank 7, which is looked for from the
// second character after blank 6 on (a doubled blank before the date of
// field 6 is passed over).
constexpr int kBlanks = 9;
using Blanks = std::array<size_t, kBlanks + 1>;  // [1..9], positions from 0

// The blanks of the line; a line with fewer than nine has fields missing,
// which is reading past its end.
Blanks FindBlanks(const std::string& line) {
  Blanks at{};
  size_t from = 0;
  for (int k = 1; k <= kBlanks; ++k) {
    if (k == 7) from = at[6] + 2;
    at[k] = from < line.size() ? line.find(' ', from) : std::string::npos;
    if (at[k] == std::string::npos) throw plat::RunError{plat::kErrInputPastEnd};
    from = at[k] + 1;
  }
  return at;
}

// The time limits of fields 7 and 8, the smaller of which counts.
struct Limits {
  Int16 a = 0, b = 0;
};

void TakeFirstName(const std::string& f, Limits&) { Door.FirstName = f; }
void TakeLastName(const std::string& f, Limits&) { Door.LastName = f == ";" ? " " : f; }

// "19200,2400" is the locked speed and the caller's; a field naming LOCAL
// anywhere is a local session.
void TakeSpeed(const std::string& f, Limits&) {
  size_t comma = f.find(',');
  if (comma == std::string::npos) {
    Door.BaudRate = f;
  } else {
    std::string locked = f.substr(0, comma);
    Door.LockedBaud = locked.substr(std::min(locked.find_first_not_of(' '), locked.size()));
    std::string speed = f.substr(comma + 1);
    Door.BaudRate = speed.substr(0, speed.find_last_not_of(' ') + 1);
  }
  if (f.find(kLocalBaud) != std::string::npos) Door.BaudRate = kLocalBaud;
}

void TakeGraphics(const std::string& f, Limits&) {
  if (f == "ANSI") Door.ColorMode = -1;
}
void TakeLastCallDate(const std::string& f, Limits&) { Door.LastCallDate = f; }
void TakeLimitA(const std::string& f, Limits& limits) { limits.a = NumberField(f); }
void TakeLimitB(const std::string& f, Limits& limits) { limits.b = NumberField(f); }

struct GtuserField {
  int number;
  void (*take)(const std::string& field, Limits& limits);
};

// Field 3 is not used.
constexpr GtuserField kGtuserFields[] = {
    {1, TakeFirstName}, {2, TakeLastName},     {4, TakeSpeed},  {5, TakeGraphics},
    {6, TakeLastCallDate}, {7, TakeLimitA}, {8, TakeLimitB},
};

// The security level is the line's first character: z..a 1..26, Z..A
// 27..52, 9..0 53..62, anything else 63.
Int32 SecurityFromLetter(unsigned char c) {
  if (c >= 'a' && c <= 'z') return 123 - c;
  if (c >= 'A' && c <= 'Z') return 117 - c;
  if (c >= '0' && c <= '9') return 110 - c;
  return 63;
}

void ReadLine(const Codec&, const std::string& line) {
  // The first character's code is taken before anything else.
  if (line.empty()) throw plat::RunError{plat::kErrIllegalFunctionCall};
  Door.SecurityLevel = SecurityFromLetter(static_cast<unsigned char>(line[0]));
  const Blanks at = FindBlanks(line);
  Limits limits;
  for (const GtuserField& g : kGtuserFields) {
    size_t from = at[static_cast<size_t>(g.number)] + 1;
    size_t to = at[static_cast<size_t>(g.number) + 1];
    g.take(Trim(line.substr(from, to > from ? to - from : 0)), limits);
  }
  Door.UserName = JoinedName(Door.FirstName, Door.LastName);
  SetLogonTime(line.substr(line.size() > 5 ? line.size() - 5 : 0));

  // The smaller limit less the minutes since logon, which may have been
  // before midnight.  A logon less than half a day "ahead" is a BBS clock a
  // little ahead of ours: no time has gone by.
  int since = MinuteNow() - Door.LogonMinute;
  if (since <= -pc::kMinutesPerDay / 2) since += pc::kMinutesPerDay;
  else if (since < 0) since = 0;
  int allowed = std::min(limits.a, limits.b) - since;
  Door.MinutesAllowed = static_cast<Int16>(std::clamp(allowed, -32768, 32767));
  Door.LocalDisplay = -1;
}

// The one line, trimmed, as one slot.
constexpr Field kGtuserLine[] = {{1, 0, Codec{ReadLine, nullptr}}};

// A file without a line is read past its end, as a line without its fields
// is; only a line that is there but empty fails on its first character.
void LoadTheLine(const std::string& path, size_t size, Image& image) {
  kTrimmedLines.load(path, size, image);
  if (image.lines.empty()) throw plat::RunError{plat::kErrInputPastEnd};
}
constexpr Storage kTheLine{true, LoadTheLine, nullptr};

constexpr int kGtuserCode = 45;
constexpr int kNoWriter = 0;  // the door writes nothing back into GTUSER.BBS
const Format kGtuser{kGtuserCode, kNoWriter, 1, kTheLine, kGtuserLine};

}  // namespace

void ReadGtuserBbs() {
  Image image;  // nothing is written back
  RunReader(9, kGtuser, image);
}
