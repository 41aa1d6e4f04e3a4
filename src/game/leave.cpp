#include "game/leave.h"

#include <vector>

#include "bulletin/bulletin.h"
#include "door/end.h"
#include "door/prompts.h"
#include "door/session/text.h"
#include "game/door_main.h"
#include "game/play.h"
#include "platform/dos.h"

namespace {
const char* const kResetFile = "reset.dat";
}

void CheckListReset() {
  // Another node may be leaving at the same moment: the test and the reset
  // are one step under the list's lock.
  dos::FileLock lock(ScoreLockFileName());
  int today = static_cast<int>(RoundedValue(DateText().substr(3, 2), 0, 31));
  std::vector<std::string> lines;
  if (dos::FileExists(kResetFile)) lines = dos::ReadLines(kResetFile, 1);
  if (!lines.empty()) {
    long long stored = RoundedValue(lines[0], -2147483648LL, 2147483647LL);
    if (today >= stored) return;
    if (dos::FileExists(ScoreListFileName())) dos::DeleteFile(ScoreListFileName());
    SubmitScore(LastScore);
  }
  dos::ReplaceFile(kResetFile, PrintedNumber(today) + "\r\n");
}

void LeaveGame() {
  SubmitScore(LastScore);
  CheckListReset();
  OfferTopTen("Y");
  ShowClosing();
  EndSession("y");
}
