#include "door/prompts.h"

#include <vector>

#include "bulletin/bulletin.h"
#include "door/end.h"
#include "door/input.h"
#include "door/session/clock.h"
#include "door/session/session.h"
#include "door/session/text.h"
#include "door/timecheck.h"
#include "platform/dos.h"
#include "platform/platform.h"
#include "platform/runerror.h"
#include "platform/signals.h"
#include "screen/display.h"
#include "screen/report.h"
#include "serial/serial.h"

namespace {

long long Elapsed(long long since) { return SteadyMillis() - since; }

// One probe: asks for the cursor position and collects what comes back
// within the two-second wait, stopping early once the answer is complete.
std::string ProbeOnce() {
  const long long kWait = DelayMillis(2);
  PurgeInput();
  SendString(Door.EscChar + "[6n");
  std::string answer;
  const long long start = SteadyMillis();
  for (;;) {
    // The BBS closing the node ends the visit here as in the key reader:
    // the wait below no longer sleeps once a hang-up signal has come.
    if (plat::HangupRequested()) CarrierLost();
    while (CharWaiting() != 0) answer += ReadChar();
    size_t open = answer.find('[');
    if (open != std::string::npos && answer.find('R', open) != std::string::npos) break;
    long long spent = Elapsed(start);
    if (spent >= kWait) break;
    plat::P().waiter->WaitLink(kWait - spent);
  }
  return answer;
}

}  // namespace

void DetectTerminal() {
  try {
    if (Door.LocalMode == 1) {
      Door.AnsiMode = -1;
      return;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (ProbeOnce().find('[') != std::string::npos) {
        Door.AnsiMode = -1;
        PurgeInput();
        return;
      }
    }
  } catch (const plat::RunError& e) {
    ErrorTrap(e);
  }
}

void PressEnter() {
  try {
    if (Door.CursorRow == 23) NewLines(1);
    Int16 row = Door.CursorRow, col = Door.CursorCol;
    if (Door.AnsiMode == -1) {
      ClrEol(23, 1, 0);
      Display(" Press (%}ENTER}) to Continue ",
              {.fg = 12, .row = 23, .centre = true, .markup = true});
    } else {
      if (Door.CursorRow < 23) NewLines(1);
      Display(std::string(27, ' ') + " Press (ENTER) to Continue ");
    }
    Door.SuppressLineEnd = 1;
    GetInput(80, {.autoFinish = false, .echo = false});
    if (Door.AnsiMode == -1) {
      ClrEol(23, 1, 0);
      Door.CursorRow = row;
      Door.CursorCol = col;
    }
  } catch (const plat::RunError& e) {
    ErrorTrap(e);
  }
}

namespace {

void Apologise() {
  NewLines(2);
  Display("Sorry, couldn't find the Top Ten List!",
          {.fg = 12, .bell = true, .newLine = true, .centre = true});
  PressEnter();
}

}  // namespace

void OfferTopTen(const std::string& ask) {
  try {
    ClearScreen(0);
    if (UpperCase(ask) == "Y") {
      Display("                Would you like to see the Top Ten List? [Y/n] > ",
              {.fg = 14, .row = 11, .column = 1});
      GetInput(1);
      if (UpperCase(Door.InputLine) == "N") return;
    }
    std::string listFile = ScoreListFileName();
    if (dos::FileExists(listFile)) {
      std::vector<std::string> first;
      long long length = 0;
      bool read = TryFile(kScoreListSection, listFile, [&] {
        first = dos::ReadLines(listFile, 1);  // refuses what is not a plain file
        length = dos::FileLength(listFile);
      });
      if (read && length < 10) {
        TryFile(kScoreListSection, listFile, [&] { dos::DeleteFile(listFile); });
        Apologise();
        return;
      }
      if (read && !first.empty()) Door.BulletinFileName = first[0];
    }
    ClearScreen(0);

    // The bulletin on disk, unless this visit's last change of the list
    // could not be written: then (or when the file fails) the list in
    // memory, which holds the caller's score.
    std::vector<std::string> bulletin;
    bool fromFile = BulletinUpToDate || !ScoreListInMemory;
    if (fromFile) {
      fromFile = TryFile(kPlainBulletinSection, Door.BulletinFileName, [&] {
        bulletin = dos::ReadLines(Door.BulletinFileName, 14);
        if (bulletin.size() < 14) throw plat::RunError{plat::kErrInputPastEnd};
      });
    }
    if (!fromFile) {
      if (!ScoreListInMemory) {
        Apologise();
        return;
      }
      bulletin = PlainBulletinLines(ListScores, ListNames);
    }
    static const int kColours[14] = {15, 10, 14, 12, 11, 11, 11, 11, 11, 11, 11, 11, 11, 14};
    for (int k = 0; k < 14; ++k)
      // Control characters would act on the caller's terminal (clear it,
      // move the cursor) instead of showing.
      Display(WithoutControls(bulletin[static_cast<size_t>(k)]),
              {.fg = kColours[k], .newLine = true});
    PressEnter();
  } catch (const plat::RunError& e) {
    ErrorTrap(e);
  }
}
