#include "bulletin/bulletin.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "door/session/text.h"
#include "dropfiles/namecase.h"
#include "platform/dos.h"
#include "platform/platform.h"
#include "platform/runerror.h"
#include "screen/report.h"

ScoreTable ListScores{};
NameTable ListNames{};

namespace {

constexpr int kPlaces = 10;
constexpr int kRuleWidth = 79;
constexpr int kPlainScoreColumn = 57;
constexpr const char* kCrLf = "\r\n";
constexpr const char* kEsc = "\x1b";

// Runs a bulletin routine in its section, under its error trap.
template <class Body>
void Trapped(Body&& body) {
  plat::Section section(kBulletinSection);
  try {
    body();
  } catch (const plat::RunError& e) {
    TrapError(e);
  }
}

std::string Blanks(long n) { return std::string(n > 0 ? static_cast<std::size_t>(n) : 0, ' '); }

std::string RightAligned(long long n, std::size_t width) {
  std::string digits = std::to_string(n);
  return digits.size() >= width ? digits : std::string(width - digits.size(), ' ') + digits;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The score field of an entry line: a decimal number with blanks anywhere
// ignored, optionally with a fraction and an exponent, read up to the first
// character that cannot continue it; nothing readable is 0.  Rounded to the
// nearest integer (halves to even) and held within 32 bits.
Int32 ReadScore(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c != ' ' && c != '\t') s += c;
  }
  std::string number;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) number += s[i++];
  bool digits = false;
  while (i < s.size() && IsDigit(s[i])) {
    number += s[i++];
    digits = true;
  }
  if (i < s.size() && s[i] == '.') {
    number += s[i++];
    while (i < s.size() && IsDigit(s[i])) {
      number += s[i++];
      digits = true;
    }
  }
  if (!digits) return 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent += s[j++];
    if (j < s.size() && IsDigit(s[j])) {
      while (j < s.size() && IsDigit(s[j])) exponent += s[j++];
      number += exponent;
    }
  }
  double value = std::strtod(number.c_str(), nullptr);
  value = std::nearbyint(value);  // the default rounding: halves to even
  constexpr double lo = std::numeric_limits<Int32>::min();
  constexpr double hi = std::numeric_limits<Int32>::max();
  if (!(value >= lo)) return std::numeric_limits<Int32>::min();
  if (value > hi) return std::numeric_limits<Int32>::max();
  return static_cast<Int32>(value);
}

std::string DefaultBulletinName() { return Trim(Door.DoorBaseName) + ".BLT"; }

void CreateDefaultList(const std::string& listFile) {
  std::string bytes = DefaultBulletinName() + kCrLf;
  for (int k = 1; k <= kPlaces; ++k) bytes += std::string("0,NO NAME") + kCrLf;
  dos::ReplaceFile(listFile, bytes);
}

// --- The three files' lines ------------------------------------------------

std::string Stamp() {
  plat::LocalTime t = plat::P().clock->Now();
  char text[64];
  std::snprintf(text, sizeof text, "Last updated on %02d-%02d-%04d at %02d:%02d", t.month, t.day,
                t.year, t.hour, t.minute);
  return text;
}

long Centred(const std::string& text) { return (80 - static_cast<long>(text.size())) / 2; }

std::string CursorForward(long n) { return std::string(kEsc) + "[" + std::to_string(n) + "C"; }
std::string Colour(const char* sgr) { return std::string(kEsc) + "[" + sgr + "m"; }

// Place k's text: " 1. Ann Lee".
std::string EntryText(int k, const std::string& name) {
  return " " + std::to_string(k) + ". " + name;
}

std::string PlainEntry(int k, const std::string& name, Int32 score) {
  std::string r = EntryText(k, name);
  long start = k == 10 ? 10 : 11;  // names line up in column 15
  std::string line = Blanks(start - 1) + r;
  long next = start + static_cast<long>(r.size());
  if (next > kPlainScoreColumn) {
    line += kCrLf;
    next = 1;
  }
  line += Blanks(kPlainScoreColumn - next) + RightAligned(score, 10) + kCrLf;
  return line;
}

std::string AnsiEntry(int k, const std::string& name, Int32 score) {
  std::string r = EntryText(k, name);
  std::string colour = Colour(k == 1 ? "1;31;40" : "1;36;40");
  long indent = k == 10 ? 10 : 11;
  long gap = (k == 10 ? 50 : 49) - static_cast<long>(r.size());  // score in column 61; may go negative
  return colour + CursorForward(indent) + r + colour + CursorForward(gap) +
         RightAligned(score, 10) + kCrLf;
}

}  // namespace

std::string ScoreListFileName() { return Trim(Door.DoorBaseName) + ".BUL"; }
std::string ScoreLockFileName() { return Trim(Door.DoorBaseName) + ".LCK"; }

std::string AnsiBulletinName(const std::string& plainName) {
  std::string::size_type sep = plainName.find_last_of("\\/");
  std::string folder = sep == std::string::npos ? "" : plainName.substr(0, sep + 1);
  std::string name = sep == std::string::npos ? plainName : plainName.substr(sep + 1);
  std::string::size_type dot = name.find('.');
  if (dot != std::string::npos) {
    std::string::size_type keep = dot == 8 ? 7 : dot;  // eight before the dot keep seven
    return folder + name.substr(0, keep) + "G" + name.substr(dot);
  }
  return folder + (name.size() >= 8 ? name.substr(0, 7) : name) + "G";
}

void LoadScoreList(const std::string& listFile, std::string& bulletinFileName,
                   ScoreTable& scores, NameTable& names) {
  Trapped([&] {
    // A list this short is damaged beyond use; start afresh.
    if (dos::FileExists(listFile) && dos::FileLength(listFile) < 10) dos::DeleteFile(listFile);
    if (!dos::FileExists(listFile)) CreateDefaultList(listFile);

    std::vector<std::string> lines = dos::ReadLines(listFile, 11);
    if (lines.size() < 1 + kPlaces) throw plat::RunError{plat::kErrInputPastEnd};
    bulletinFileName = lines[0];
    for (int k = 1; k <= kPlaces; ++k) {
      const std::string& line = lines[k];
      std::string::size_type comma = line.find(',');
      scores[k] = comma == std::string::npos ? 0 : ReadScore(line.substr(0, comma));
      names[k] = comma == std::string::npos ? "" : line.substr(comma + 1);
    }
  });
}

void WriteBulletins(const std::string& listFile, const std::string& bulletinFileName,
                    const ScoreTable& scores, const NameTable& names) {
  Trapped([&] {
    std::string title = Door.DoorTitle + " Top Ten Scores";
    std::string stamp = Stamp();
    std::string rule(kRuleWidth, '=');
    std::string ansiRule = Colour("1;33;40") + std::string(kRuleWidth, '\xCD');

    std::string plain = Blanks(Centred(title)) + title + kCrLf + Blanks(Centred(stamp)) + stamp +
                        kCrLf + rule + kCrLf;
    std::string ansi = Colour("1;37;40") + CursorForward(Centred(title)) + title + kCrLf +
                       Colour("1;32;40") + CursorForward(Centred(stamp)) + stamp + kCrLf +
                       ansiRule + kCrLf;
    std::string list = bulletinFileName + kCrLf;
    for (int k = 1; k <= kPlaces; ++k) {
      list += PrintedNumber(scores[k]) + "," + names[k] + kCrLf;
      plain += PlainEntry(k, names[k], scores[k]);
      ansi += AnsiEntry(k, names[k], scores[k]);
    }
    plain += rule + kCrLf;
    ansi += ansiRule + kCrLf;

    std::string ansiName = AnsiBulletinName(bulletinFileName);
    dos::ReplaceFile(bulletinFileName, plain);
    dos::ReplaceFile(listFile, list);
    dos::ReplaceFile(ansiName, ansi);
  });
}

void SubmitScore(Int32 score) {
  Trapped([&] {
    dos::FileLock lock(ScoreLockFileName());
    std::string listFile = ScoreListFileName();
    ListScores.fill(0);
    ListNames.fill("");
    LoadScoreList(listFile, Door.BulletinFileName, ListScores, ListNames);

    int pos = kPlaces;
    bool enter = true;
    std::string caller = UpperCase(Door.UserName);
    for (int k = 1; k <= kPlaces; ++k) {
      if (UpperCase(ListNames[k]) != caller) continue;
      if (ListScores[k] >= score) enter = false;  // the caller's best stands
      pos = k;
      break;
    }
    int place = 0;
    if (enter) {
      for (int k = 1; k <= kPlaces && place == 0; ++k) {
        if (ListScores[k] < score) place = k;
      }
    }
    if (place != 0) {
      // Moving the entries down from the caller's old place (or the last
      // one) overwrites it: the caller is listed once.
      for (int j = pos; j > place; --j) {
        ListScores[j] = ListScores[j - 1];
        ListNames[j] = ListNames[j - 1];
      }
      ListScores[place] = score;
      ListNames[place] = Door.UserName;
      ProperCaseName(ListNames[place]);
    }
    WriteBulletins(listFile, Door.BulletinFileName, ListScores, ListNames);
  });
}
