// Run-time errors and the end of the program, as exceptions.
//
// A failing DOS service throws RunError with the error number of the
// reporter's table; the innermost routine that installed an error trap
// catches it and hands it, with the line number of the section that was
// running, to the reporter.  Ending the program throws ProgramEnd, which
// unwinds to main() and exit code 0.
#pragma once

#include <string>

namespace plat {

// Error numbers the platform produces.
enum ErrorNumber : int {
  kErrIllegalFunctionCall = 5,
  kErrDeviceTimeout = 24,
  kErrFileNotFound = 53,
  kErrBadFileMode = 54,
  kErrDeviceIo = 57,
  kErrDiskFull = 61,
  kErrInputPastEnd = 62,
  kErrBadFileName = 64,
  kErrDeviceUnavailable = 68,
  kErrPermission = 70,
  kErrPathFileAccess = 75,
  kErrPathNotFound = 76,
};

// The numbered section of the program that is running: what the error log
// records as the failing line.  Sections nest; leaving one restores the
// enclosing number.
int CurrentSectionLine();
// Leaves every section at once: the number is 0, as a new process has it.
void ResetSectionLine();

// A run-time error remembers the section in which it was raised, since the
// trap that catches it runs after the section has been left.  Where the
// number alone cannot tell the sysop what to do, `detail` says it (logged
// after the error's line, shown under the error).
struct RunError {
  int number;
  int line = CurrentSectionLine();
  std::string detail = {};
};

struct ProgramEnd {};

class Section {
 public:
  explicit Section(int line);
  ~Section();
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

 private:
  int saved_;
};

}  // namespace plat
