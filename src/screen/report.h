// The run-time error reporter.
#pragma once

#include <string>

#include "platform/runerror.h"

// Shows the failure on the sysop's screen, appends one line to TRELLIS.ERR
// and ends the program (throws plat::ProgramEnd).  A detail (what the sysop
// has to do) is shown under the error and logged after the line's time.
[[noreturn]] void ReportError(int errorNumber, int lineNumber, const std::string& detail = {});

// The end of an error screen that the sysop reads before the reporter's:
// what the local screen shows stays `seconds`, a local key ending the wait
// early; that key is spent, so that the reporter's own screen gets its
// pause too; then the error is reported, which ends the program.
[[noreturn]] void ReportErrorAfterPause(int seconds, int errorNumber, int lineNumber,
                                        const std::string& detail = {});

// The end of a screen that says why the door cannot start at all: what the
// local screen shows stays `seconds`, whatever key is pressed; then the
// program ends with nothing logged.
[[noreturn]] void EndAfterPause(int seconds);

// The error trap of the drop-file and game routines: reports the error
// with the line number of the section that raised it, as the framework's
// ErrorTrap does but without clearing the local screen first.
[[noreturn]] void ErrorTrapWithoutClearing(const plat::RunError& error);

// The reporter's text for an error number ("Disk Full").
const char* ErrorText(int errorNumber);

// Appends the error's line to TRELLIS.ERR, with the detail in parentheses
// after the time when there is one.  A log that cannot be written (or is
// refused: a link, another user's file) is passed over, the door goes on
// either way; the result is then the log's own error number, 0 when the
// line was written.
int LogError(int errorNumber, int lineNumber, const std::string& detail = {});

// A failure the door gets over (the score list, a bulletin, reset.dat):
// logged like any error, and shown to the sysop on the status line with
// the file's name for a while (and the log's own failure, when the line
// could not be logged).  The caller's screen is left alone and the program
// goes on.
void ReportFileFailure(const plat::RunError& error, const std::string& fileName);

// Runs a file operation in the given section; a failure is reported with
// ReportFileFailure, naming the file.  True when the operation worked.
template <class Op>
bool TryFile(int section, const std::string& fileName, Op&& op) {
  plat::Section running(section);
  try {
    op();
    return true;
  } catch (const plat::RunError& e) {
    ReportFileFailure(e, fileName);
    return false;
  }
}
