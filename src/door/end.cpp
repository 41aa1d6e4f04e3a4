/*
 * The visit ends here. A LOCAL start prints a local goodbye. Otherwise the caller is thanked if
 * asked, the drop file is written back, and on a remote line the output is drained before the port
 * is closed. A RunError raised along the way goes to ErrorTrap, which clears the local window and
 * reports it. The screen is then flushed and ProgramEnd is thrown, so control never returns to the
 * caller.
 */
#include "door/end.h"

#include "door/session/session.h"
#include "door/session/text.h"
#include "door/startup.h"
#include "dropfiles/select.h"
#include "platform/node_console.h"
#include "platform/platform.h"
#include "platform/runerror.h"
#include "screen/centring.h"
#include "screen/display.h"
#include "screen/local.h"
#include "screen/report.h"
#include "serial/serial.h"

namespace {

// The leading blanks that centre a text for a caller without ANSI.
std::string CentringPad(const std::string& plain) {
  // The pad is measured on the text without its ^ and | markup, so it matches the width the caller
  // actually sees.
  return std::string(static_cast<size_t>(EvenCentringBlanks(plain.size())), ' ');
}

void ThankCaller() {
  NewLines(1);
  std::string thanks = "Thank you for using ^" + Door.DoorTitle + "^";
  // With AnsiMode -1, Display centres the text itself; in the other modes the pad is worked out
  // here.
  if (Door.AnsiMode == -1) {
    Display(thanks, {.fg = 14, .newLine = true, .centre = true, .markup = true});
  } else {
    Display(CentringPad("Thank you for using " + Door.DoorTitle) + thanks,
            {.fg = 14, .newLine = true, .markup = true});
  }
  NewLines(1);
  std::string bbs = Trim(Door.BbsName);
  std::string wait = "Please wait while |" + bbs + "| reloads.";
  if (Door.AnsiMode == -1) {
    Display(wait, {.fg = 11, .centre = true, .markup = true});
  } else {
    // Only the length of the first text matters for the pad, and upper-case "RELOADS" has the same
    // length as the word shown.
    Display(CentringPad("Please wait while " + bbs + " RELOADS.") + wait,
            {.fg = 11, .markup = true});
  }
  Display(" ", {.newLine = true});
}

void SystemFileError() {
  ErrorBanner(true);
  LocalPrint("Error writing System File!!", false);
  DelaySeconds(4);
}

void WriteDropFileBack() {
  // A failed write shows the error banner and the message locally, then pauses 4 seconds before
  // the session goes on ending.
  if (!WriteDropFile()) SystemFileError();
}

}  // namespace

void EndSession(const std::string& answer) {
  plat::NoteSessionEnd("The caller left.");
  try {
    if (StartedLocal()) {
      LocalPrint("", true);
      LocalPrint("Returning you to DOS", true);
    } else {
      if (UpperCase(answer) == "Y") ThankCaller();
      WriteDropFileBack();
      if (Door.LocalMode == 0) {
        // A BBS relay that stops reading when the door exits would lose the
        // goodbye: the caller's side takes it first.
        DrainOutput();
        ClosePort();
      }
    }
  } catch (const plat::RunError& e) {
    ErrorTrap(e);
  }
  plat::FlushScreen();
  // Leaving by this throw is what lets EndSession keep its [[noreturn]] declaration.
  throw plat::ProgramEnd{};
}

void ErrorTrap(const plat::RunError& error) {
  plat::ScreenModel& screen = plat::P().screen;
  screen.ClearWindow();
  ReportError(error.number, error.line, error.detail);
}
