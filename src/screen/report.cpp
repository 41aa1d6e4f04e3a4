/*
 * Run-time error reporting. ReportError shows the sysop's banner and message, logs one line
 * through LogError and ends the program by throwing plat::ProgramEnd. ReportFileFailure is the
 * path the door survives: it logs the error, then shows it as a status-line notice, naming the
 * file and the log's own failure when there is one. TryFile wraps an operation in a section and
 * routes its RunError there.
 */
#include "screen/report.h"

#include <string>

#include "door/session/session.h"
#include "door/session/text.h"
#include "platform/dos.h"
#include "platform/platform.h"
#include "platform/runerror.h"
#include "screen/local.h"
#include "screen/status.h"
#include "serial/serial.h"

// Numbers not listed give "Undefined error".
const char* ErrorText(int number) {
  switch (number) {
    case 1: return "NEXT without FOR";
    case 2: return "Syntax Error";
    case 3: return "RETURN without GOSUB";
    case 4: return "Out of DATA";
    case 5: return "Illegal Function Call";
    case 6: return "Overflow";
    case 7: return "Out of Memory";
    case 9: return "Subscript out of range";
    case 10: return "Duplicate Definition";
    case 11: return "Division by Zero";
    case 13: return "Type Mismatch";
    case 14: return "Out of String Space";
    case 24: return "Device Timeout";
    case 26: return "FOR without NEXT";
    case 29: return "WHILE without WEND";
    case 30: return "WEND without WHILE";
    case 50: return "FIELD overflow";
    case 52: return "Bad File Number";
    case 53: return "File not found";
    case 54: return "Bad File Mode";
    case 55: return "File already OPEN";
    case 57: return "Device I/O Error";
    case 58: return "File Already Exists";
    case 61: return "Disk Full";
    case 62: return "Input Past End";
    case 63: return "Bad record number";
    case 64: return "Bad file name";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    default: return "Undefined error";
  }
}

namespace {

bool ConfigurationSection(int line) {
  return line >= 10 && line <= 70 && line % 10 == 0;
}

}  // namespace

void ReportError(int errorNumber, int lineNumber, const std::string& detail) {
  if (ConfigurationSection(lineNumber)) {
    // An error in these sections forces local mode with the local display on.
    Door.LocalMode = 1;
    Door.LocalDisplay = -1;
  }
  // false keeps the status line.
  ErrorBanner(false);
  // 28 is in the blinking foreground range 16-31 that LocalColor takes.
  LocalColor(28, 0);
  LocalPrint(ErrorText(errorNumber), false);
  LocalColor(15, 0);
  LocalPrint("  Aborting.......", true);
  if (!detail.empty()) {
    LocalLocate(22, 20);
    LocalPrint(detail, false);
  }
  // A local key ends the wait early. Then the line is logged, the screen flushed and the program
  // ended.
  plat::P().waiter->WaitKeyboard(DelayMillis(2));
  LogError(errorNumber, lineNumber, detail);
  plat::FlushScreen();
  throw plat::ProgramEnd{};
}

void ReportErrorAfterPause(int seconds, int errorNumber, int lineNumber,
                           const std::string& detail) {
  plat::P().waiter->WaitKeyboard(DelayMillis(seconds));
  // Spends the key that ended the wait, so it does not cut short the reporter's own pause.
  plat::P().keyboard->ReadKey();
  ReportError(errorNumber, lineNumber, detail);
}

void EndAfterPause(int seconds) {
  DelaySeconds(seconds);
  plat::FlushScreen();
  throw plat::ProgramEnd{};
}

int LogError(int errorNumber, int lineNumber, const std::string& detail) {
  std::string line = "Trellis: ERROR # " + PrintedNumber(errorNumber) + " in Line" +
                     PrintedNumber(lineNumber) + " ON " + DateText() + " AT " + TimeText();
  if (!detail.empty()) line += " (" + detail + ")";
  // Each entry ends in CR LF.
  line += "\r\n";
  try {
    dos::AppendFile("TRELLIS.ERR", line);
  } catch (const plat::RunError& e) {
    // Without a writable log the door still goes on (or ends).
    return e.number;
  }
  return 0;
}

void ReportFileFailure(const plat::RunError& error, const std::string& fileName) {
  int logError = LogError(error.number, error.line, error.detail);
  std::string what = std::string(ErrorText(error.number)) + " (" + std::to_string(error.number) +
                     ") on ";
  // The sysop's only word of it when the log itself failed.
  std::string tail = logError == 0 ? std::string(" - see TRELLIS.ERR")
                                   : " - TRELLIS.ERR: " + std::string(ErrorText(logError));
  // A long path loses its beginning: the file's own name is what counts.
  std::string name = fileName;
  // The name gets the room left on 80 columns. For example, "File not found (53) on " is 23
  // characters and " - see TRELLIS.ERR" is 18, which leaves 39. A 50-character path becomes "..."
  // plus its last 36 characters.
  std::size_t room = 80 - what.size() - tail.size();
  if (name.size() > room) name = "..." + name.substr(name.size() - (room - 3));
  StatusNotice(what + name + tail);
}

void ErrorTrapWithoutClearing(const plat::RunError& error) {
  // Same report, with the error's own section line and detail.
  ReportError(error.number, error.line, error.detail);
}
