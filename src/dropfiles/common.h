// What all drop-file formats share: the existence check, numbers, flags,
// the port text, logon times, dates, names and the baud codes.
#pragma once

#include <string>
#include <string_view>

#include "door/session/session.h"
#include "door/session/text.h"

// ---------------------------------------------------------------------------
// The existence check

// Returns when the drop file exists; otherwise shows "Error reading System
// File!!", waits three seconds (a local key ends the wait) and reports
// error 53 with the reader's location code, which ends the program.
void CheckDropFile(const std::string& path, int locationCode);

// ---------------------------------------------------------------------------
// A caller the door cannot reach

// The section whose failures are callers' links the door cannot use.
inline constexpr int kCallerLinkSection = 131;

// Refuses a caller's link that the door cannot use, at once, instead of
// leaving the caller before a blank screen until the inactivity limit.  On
// the sysop's side only: the headline, what is wrong and what to do, for
// three seconds (a local key ends the wait early); then error 52 (bad file
// number) in kCallerLinkSection, which ends the program with nothing
// written back.
[[noreturn]] void RefuseCallerLink(const std::string& headline, const std::string& why,
                                   const std::string& advice);

// What to do when the BBS hands the caller over on standard input and
// output.
inline constexpr const char* kGiveFdAdvice =
    "Give /FD when the BBS hands the caller over on standard input and output.";

// ---------------------------------------------------------------------------
// Numbers

// The numeric value of a drop-file text stored into a 16-bit ("number") or
// 32-bit ("long") field; values beyond the field's range are held at its
// nearest end.
Int16 NumberField(std::string_view text);
Int32 LongField(std::string_view text);

// A field's text to write back.  When the field still holds what the line
// as read gave it, the line's own number goes back (so 40000 calls stay
// 40000 even though the field stops at 32767); otherwise the field's value.
std::string NumberText(Int16 value, const std::string& asRead);
std::string LongText(Int32 value, const std::string& asRead);

// ---------------------------------------------------------------------------
// Flags, port and local mode

// A session kept local: no serial port, as a reader marks it in BaudRate.
inline constexpr const char* kLocalBaud = "LOCAL";

// The text of a yes/no line for a flag that holds `truth` when set.
Int16 FlagFromYes(const std::string& text, Int16 truth);  // exactly "Y"
std::string YesNo(Int16 flag, Int16 truth);                // "Y" or "N"

// The port rule: ComPortText is the text as given; ComPort is the number
// after its first three characters (COM2: gives 2); a port outside 1..15
// makes ComPort 0 and the session local.
void TakePortText(const std::string& text);

// ---------------------------------------------------------------------------
// Logon time, dates, names

// LogonTimeText as given and LogonMinute from it: the value of its first two
// characters times 60 plus the value of its last two.
void SetLogonTime(const std::string& hhmm);
// The caller counts as logged on now (formats without a logon time).
void SetLogonTimeNow();

// Today as MM-DD-YY.
std::string ShortDateToday();
// The date of the previous call for formats that carry none.
inline constexpr const char* kNoLastCallDate = "01-01-80";

// A format that carries no logon time, call count or date of the last
// call: the caller counts as logged on now, on a first call, and is shown
// on the local screen.
void SetFreshCaller();

// "First Last" from the two parts of a name.
std::string JoinedName(const std::string& first, const std::string& last);

// ---------------------------------------------------------------------------
// Baud codes of the one-character speed field

// "0".."5" to "2400", "300", "1200", "9600", "19200", "LOCAL"; any other text
// is kept as the speed itself.
std::string BaudFromCode(const std::string& code);
// The reverse, by exact comparison; a speed without a code is kept.
std::string CodeFromBaud(const std::string& baud);
