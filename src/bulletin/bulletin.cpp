#include "bulletin/bulletin.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "door/session/text.h"
#include "dropfiles/namecase.h"
#include "platform/ascii.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/platform.h"
#include "platform/runerror.h"
#include "screen/centring.h"
#include "screen/report.h"

ScoreTable ListScores{};
NameTable ListNames{};
bool ScoreListInMemory = false;
bool BulletinUpToDate = false;

void ResetTopTenState() {
  ListScores = {};
  ListNames = {};
  ScoreListInMemory = false;
  BulletinUpToDate = false;
}

namespace {

constexpr int kPlaces = 10;
constexpr int kRuleWidth = 79;
constexpr int kPlainScoreColumn = 57;
constexpr const char* kCrLf = "\r\n";

constexpr const char* kDefaultEntry = "0,NO NAME";

std::string Blanks(long n) { return std::string(n > 0 ? static_cast<std::size_t>(n) : 0, ' '); }

std::string RightAligned(long long n, std::size_t width) {
  std::string digits = std::to_string(n);
  return digits.size() >= width ? digits : std::string(width - digits.size(), ' ') + digits;
}

using ascii::IsDigit;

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
  for (int k = 1; k <= kPlaces; ++k) bytes += std::string(kDefaultEntry) + kCrLf;
  dos::ReplaceFile(listFile, bytes);
}

void DefaultEntries(ScoreTable& scores, NameTable& names) {
  for (int k = 1; k <= kPlaces; ++k) {
    scores[k] = 0;
    names[k] = "NO NAME";
  }
}

// A bulletin name the file system would take but a sysop never meant: no
// name at all, or one holding control characters (line 1 of a damaged list).
bool UsableBulletinName(const std::string& name) {
  return !Trim(name).empty() && WithoutControls(name).size() == name.size();
}

void CheckBulletinName(const std::string& name) {
  if (!UsableBulletinName(name)) throw plat::RunError{plat::kErrBadFileName};
}

// Reads the list; with mayCreate a missing or damaged list is first
// created afresh, without it (no lock held) the defaults are only taken in
// memory.  Throws on a failure.
void ReadList(const std::string& listFile, bool mayCreate, std::string& bulletinFileName,
              ScoreTable& scores, NameTable& names) {
  // A list this short is damaged beyond use; start afresh.
  bool fresh = !dos::FileExists(listFile) || dos::FileLength(listFile) < 10;
  std::vector<std::string> lines;
  if (fresh && !mayCreate) {
    lines.push_back(DefaultBulletinName());
  } else {
    if (fresh) CreateDefaultList(listFile);
    lines = dos::ReadLines(listFile, 1 + kPlaces);
    // NUL bytes mean this is no text list: rewriting it would turn a stray
    // binary into a bulletin path and a list of blanks.
    for (const std::string& line : lines) {
      if (line.find('\0') != std::string::npos) throw plat::RunError{plat::kErrBadFileMode};
    }
  }
  // Entries missing at the end are empty places.
  while (lines.size() < 1 + kPlaces) lines.push_back(lines.empty() ? "" : kDefaultEntry);
  bulletinFileName = lines[0];
  for (int k = 1; k <= kPlaces; ++k) {
    const std::string& line = lines[static_cast<std::size_t>(k)];
    std::string::size_type comma = line.find(',');
    scores[k] = comma == std::string::npos ? 0 : ReadScore(line.substr(0, comma));
    names[k] = comma == std::string::npos ? "" : ListName(line.substr(comma + 1));
  }
}

// --- The three files' lines ------------------------------------------------

std::string Stamp() {
  plat::LocalTime t = plat::P().clock->Now();
  char text[64];
  std::snprintf(text, sizeof text, "Last updated on %02d-%02d-%04d at %02d:%02d", t.month, t.day,
                t.year, t.hour, t.minute);
  return text;
}

long Centred(const std::string& text) { return CentringBlanks(text.size()); }

std::string CursorForward(long n) { return std::string(pc::kCsi) + std::to_string(n) + "C"; }
// A PC foreground colour (bright 9-15) on black.
std::string Colour(int fg) { return pc::ColourSequence(fg, 0); }

// Place k's text: " 1. Ann Lee".
std::string EntryText(int k, const std::string& name) {
  return " " + std::to_string(k) + ". " + name;
}

// One line, or two when the entry text reaches the score's column (a name
// longer than the list keeps, handed in directly).
std::vector<std::string> PlainEntry(int k, const std::string& name, Int32 score) {
  std::vector<std::string> lines;
  std::string r = EntryText(k, name);
  long start = k == 10 ? 10 : 11;  // names line up in column 15
  std::string line = Blanks(start - 1) + r;
  long next = start + static_cast<long>(r.size());
  if (next > kPlainScoreColumn) {
    lines.push_back(line);
    line.clear();
    next = 1;
  }
  lines.push_back(line + Blanks(kPlainScoreColumn - next) + RightAligned(score, 10));
  return lines;
}

std::string AnsiEntry(int k, const std::string& name, Int32 score) {
  std::string r = EntryText(k, name);
  std::string colour = Colour(k == 1 ? 12 : 11);
  long indent = k == 10 ? 10 : 11;
  long gap = (k == 10 ? 50 : 49) - static_cast<long>(r.size());  // score in column 61; may go negative
  return colour + CursorForward(indent) + r + colour + CursorForward(gap) +
         RightAligned(score, 10) + kCrLf;
}

// Enters the caller's score into ListScores and ListNames.
void EnterScore(Int32 score) {
  std::string name = ListName(Door.UserName);
  ProperCaseName(name);
  const std::string caller = UpperCase(name);
  int pos = kPlaces;
  bool enter = true;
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
  if (place == 0) return;
  // Moving the entries down from the caller's old place (or the last one)
  // overwrites it: the caller is listed once.
  for (int j = pos; j > place; --j) {
    ListScores[j] = ListScores[j - 1];
    ListNames[j] = ListNames[j - 1];
  }
  ListScores[place] = score;
  ListNames[place] = name;
}

// One change of the list: read it under the lock, enter the score (after
// emptying the entries when asked), write the three files.  Whatever fails
// is reported; the list in memory takes the score all the same.
void ChangeList(Int32 score, bool emptyFirst) {
  const std::string listFile = ScoreListFileName();
  std::optional<dos::FileLock> lock;
  bool locked = LockScoreList(kScoreListSection, lock);

  ScoreTable scores{};
  NameTable names{};
  std::string bulletin;
  bool loaded = TryFile(kScoreListSection, listFile,
                        [&] { ReadList(listFile, locked, bulletin, scores, names); });
  if (loaded) {
    ListScores = scores;
    ListNames = names;
    Door.BulletinFileName = bulletin;
  } else if (!ScoreListInMemory) {
    DefaultEntries(ListScores, ListNames);
  }
  ScoreListInMemory = true;
  if (emptyFirst) DefaultEntries(ListScores, ListNames);
  EnterScore(score);

  BulletinUpToDate = false;
  // Nothing is written without the lock, nor from a list that could not be
  // read: that would throw away the entries on disk.
  if (!locked || !loaded) return;
  // Temporaries that a killed door left: no writer can be at work now.
  dos::SweepStaleTemporaries(listFile);
  if (UsableBulletinName(Door.BulletinFileName)) {
    dos::SweepStaleTemporaries(Door.BulletinFileName);
    dos::SweepStaleTemporaries(AnsiBulletinName(Door.BulletinFileName));
  }
  WriteBulletins(listFile, Door.BulletinFileName, ListScores, ListNames);
}

}  // namespace

std::string ScoreListFileName() { return Trim(Door.DoorBaseName) + ".BUL"; }
std::string ScoreLockFileName() { return Trim(Door.DoorBaseName) + ".LCK"; }

bool LockScoreList(int section, std::optional<dos::FileLock>& lock) {
  const std::string lockFile = ScoreLockFileName();
  return TryFile(section, lockFile, [&] { lock.emplace(lockFile); });
}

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

std::string ListName(const std::string& name) {
  return WithoutControls(name).substr(0, kListNameWidth);
}

bool LoadScoreList(const std::string& listFile, std::string& bulletinFileName,
                   ScoreTable& scores, NameTable& names) {
  std::string bulletin;
  ScoreTable readScores{};
  NameTable readNames{};
  if (!TryFile(kScoreListSection, listFile,
               [&] { ReadList(listFile, true, bulletin, readScores, readNames); })) {
    return false;
  }
  bulletinFileName = bulletin;
  scores = readScores;
  names = readNames;
  return true;
}

namespace {

std::vector<std::string> PlainLines(const ScoreTable& scores, const NameTable& names,
                                    const std::string& stamp) {
  std::string title = Door.DoorTitle + " Top Ten Scores";
  std::vector<std::string> lines{Blanks(Centred(title)) + title, Blanks(Centred(stamp)) + stamp,
                                 std::string(kRuleWidth, '=')};
  for (int k = 1; k <= kPlaces; ++k) {
    for (std::string& line : PlainEntry(k, names[k], scores[k])) lines.push_back(line);
  }
  lines.push_back(std::string(kRuleWidth, '='));
  return lines;
}

}  // namespace

std::vector<std::string> PlainBulletinLines(const ScoreTable& scores, const NameTable& names) {
  return PlainLines(scores, names, Stamp());
}

void WriteBulletins(const std::string& listFile, const std::string& bulletinFileName,
                    const ScoreTable& scores, const NameTable& names) {
  BulletinUpToDate = false;
  // Line 1 of the list names the bulletins, and the door replaces whatever
  // it names: only a list of the door's user, of the folder's owner (the
  // sysop) or of root is taken at its word.  Another user's list (planted in
  // a folder open to all) could name any file.  Judged on the list as it
  // was read: the door's replacement may be the door's own.
  const bool nameTrusted = !dos::FileExists(listFile) || dos::OwnedByTrustedUser(listFile);
  std::string list = bulletinFileName + kCrLf;
  for (int k = 1; k <= kPlaces; ++k) list += PrintedNumber(scores[k]) + "," + names[k] + kCrLf;
  if (!TryFile(kScoreListSection, listFile, [&] { dos::ReplaceFile(listFile, list); })) return;

  if (!TryFile(kPlainBulletinSection, bulletinFileName, [&] {
        if (!nameTrusted) throw plat::RunError{plat::kErrPermission};
      })) {
    return;
  }

  const std::string stamp = Stamp();  // one time for both bulletins
  std::string plain;
  for (const std::string& line : PlainLines(scores, names, stamp)) plain += line + kCrLf;
  if (!TryFile(kPlainBulletinSection, bulletinFileName, [&] {
        CheckBulletinName(bulletinFileName);
        dos::ReplaceFile(bulletinFileName, plain);
      })) {
    if (!UsableBulletinName(bulletinFileName)) return;  // no ANSI name to derive either
  } else {
    BulletinUpToDate = true;
  }

  std::string title = Door.DoorTitle + " Top Ten Scores";
  std::string ansiRule = Colour(14) + std::string(kRuleWidth, '\xCD');
  std::string ansi = Colour(15) + CursorForward(Centred(title)) + title + kCrLf +
                     Colour(10) + CursorForward(Centred(stamp)) + stamp + kCrLf +
                     ansiRule + kCrLf;
  for (int k = 1; k <= kPlaces; ++k) ansi += AnsiEntry(k, names[k], scores[k]);
  ansi += ansiRule + kCrLf;
  std::string ansiName = AnsiBulletinName(bulletinFileName);
  TryFile(kAnsiBulletinSection, ansiName, [&] { dos::ReplaceFile(ansiName, ansi); });
}

void SubmitScore(Int32 score) { ChangeList(score, false); }

void ResetScoreList(Int32 score) { ChangeList(score, true); }
