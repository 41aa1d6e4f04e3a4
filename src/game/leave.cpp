#include "game/leave.h"

#include <optional>
#include <vector>

#include "bulletin/bulletin.h"
#include "door/end.h"
#include "door/prompts.h"
#include "door/session/text.h"
#include "game/door_main.h"
#include "game/play.h"
#include "game/state.h"
#include "platform/dos.h"
#include "platform/platform.h"
#include "platform/runerror.h"
#include "screen/report.h"

namespace {

const char* const kResetFile = "reset.dat";

int MonthIndex(const plat::LocalTime& t) { return t.year * 12 + t.month; }

}  // namespace

void CheckListReset() {
  // Another node may be leaving at the same moment: the test and the reset
  // are one step under the list's lock.
  std::optional<dos::FileLock> lock;
  if (!LockScoreList(kResetSection, lock)) return;
  dos::SweepStaleTemporaries(kResetFile);  // of a door killed while writing it

  const plat::LocalTime now = plat::P().clock->Now();
  const int today = now.day;
  bool due = false;
  bool read = TryFile(kResetSection, kResetFile, [&] {
    if (!dos::FileExists(kResetFile)) return;
    std::vector<std::string> lines = dos::ReadLines(kResetFile, 1);
    if (lines.empty()) return;  // no line at all: as if there were no file
    long long stored = RoundedValue(lines[0], -2147483648LL, 2147483647LL);
    // The file is rewritten on every leave, so a smaller day, or a stamp
    // of an earlier month (a month without visitors), means a new period.
    due = today < stored || MonthIndex(dos::FileModified(kResetFile)) < MonthIndex(now);
  });
  if (!read) return;

  // The day is recorded before the list is emptied: should reset.dat not
  // take it, the list must not be emptied on every leave.
  bool recorded = TryFile(kResetSection, kResetFile, [&] {
    dos::ReplaceOwnFile(kResetFile, PrintedNumber(today) + "\r\n");
    dos::SetFileModified(kResetFile, now);
  });
  if (recorded && due) ResetScoreList(LastScore);
}

void LeaveGame() {
  SubmitScore(LastScore);
  CheckListReset();
  OfferTopTen("Y");
  ShowClosing();
  EndSession("y");
}
