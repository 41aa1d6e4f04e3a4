// The run-time error reporter.
#pragma once

#include "platform/runerror.h"

// Shows the failure on the sysop's screen, appends one line to TRELLIS.ERR
// and ends the program (throws plat::ProgramEnd).
[[noreturn]] void ReportError(int errorNumber, int lineNumber);

// The error trap of the screen, game and bulletin routines: reports the
// error with the line number of the section that raised it.
[[noreturn]] void TrapError(const plat::RunError& error);
