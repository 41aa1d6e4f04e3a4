// The end of the session and the framework's error trap.
#pragma once

#include <string>

#include "platform/runerror.h"

// Thanks the caller when answer is "Y" (either case), writes the drop file
// back, closes the link and ends the program.
[[noreturn]] void EndSession(const std::string& answer);
// The framework's run-time error handler: clears the local screen first,
// then reports the error with the line number of the section that raised
// it.  (ErrorTrapWithoutClearing is the other routines' trap.)
[[noreturn]] void ErrorTrap(const plat::RunError& error);
