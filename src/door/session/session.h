// The door session record: the one set of variables that every part of the
// door shares.  One global instance, read and written in place; a single
// thread of control, so no locking.
//
// Types follow the door's conventions: "integer" fields are 16-bit signed,
// "long" fields 32-bit signed, strings are CP437 byte strings.  Flags hold
// -1/0 or 1/0 as noted per field and are always compared with the exact value.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

using Int16 = std::int16_t;
using Int32 = std::int32_t;

struct DoorSession {
  // --- Door identity (set by the game before start-up) ---
  std::string DoorTitle;     // "Quillo"
  std::string DoorVersion;   // " v" and the version number, leading blank included
  std::string DoorBaseName;  // "QUILLO": base name of the door's own files

  // --- Start-up and configuration ---
  std::string CommandTail;   // the configuration path as given; "LOCAL" when started with LOCAL
  Int16 IrqNumber = 0;       // serial interrupt line from the command line / IRQ
  Int16 UseFossil = 0;       // 1: the port is driven through the FOSSIL-mode link
  std::string DropFilePath;  // drop file's full path, upper case, placeholders expanded
  std::string BbsName;        // configuration line 2; "Local" when started with LOCAL
  std::string SysopFirstName; // configuration line 3
  std::string SysopLastName;  // configuration line 4
  std::string SysopName;      // first name, one blank, last name
  std::string SavedDropFilePath;  // DropFilePath while a USERINFO.DAT's DOOR.SYS is read
  std::string CrLf;          // "\r\n"
  std::string EscChar;       // "\x1b"
  std::string SpaceChar;     // " "

  // --- Connection ---
  Int16 LocalMode = 0;       // 1: no serial input or output
  Int16 CarrierDropped = 0;  // 1: the caller hung up (CarrierLost ended the visit)
  Int16 ComPort = 0;         // the port's number; 0 makes the session local
  std::string ComPortText;   // the port as the drop file gives it, for write-back
  std::string BaudRate;      // "LOCAL" for a local session
  std::string LockedBaud;    // the port (DTE) rate as text; "LOCAL" when started with LOCAL
  Int16 FossilStatus = 0;    // 6484 (0x1954): the FOSSIL-mode open answered
  Int16 ErrorCorrecting = 0; // non-zero (1 or -1, by format): the status line shows "E"
  Int16 NodeNumber = 0;      // the BBS node the caller is on, 1 at least
  // DOOR32.SYS: the connection type (0 local, 1 serial, 2 telnet) and the
  // handle as the file gives them, and the descriptor the caller's link
  // runs on when the BBS hands one over (-1: none).
  Int16 CommType = 0;           // the connection type
  std::string CommHandleText;   // the handle, as text
  Int32 LinkHandle = -1;        // the descriptor the link runs on
  std::string BbsSoftware;   // DOOR32.SYS: the BBS program's name

  // --- The caller ---
  std::string UserName;      // the caller's full name, as the drop file gives it
  std::string FirstName;     // its first word
  std::string LastName;      // the rest
  Int32 SecurityLevel = 0;   // the sysop's Right/Left keys move it by 1
  // SecurityLevel as the drop file gave it (0 in a local session), kept
  // unchanged so the status line shows it beside the adjusted level.
  Int32 OriginalSecurityLevel = 0;
  Int16 TimesOn = 0;         // the caller's calls in all; 1 in a local session
  Int16 MinutesAllowed = 0;  // minutes left when the door started
  std::string LogonTimeText; // "HH:MM"
  Int16 LogonMinute = 0;     // minute of the day of LogonTimeText
  std::string LastCallDate;  // the caller's previous call, MM-DD-YY
  Int32 UserRecordNumber = 0;  // 1..65535 in PCBoard's user files
  Int16 LocalDisplay = 0;    // -1: mirrored on the local screen
  Int16 ColorMode = 0;       // -1: the caller wants colour
  Int16 PageLength = 0;      // lines per screen page, kept for write-back
  Int16 PrinterOn = 0;       // -1/0 BBS toggles, written back
  Int16 PageBellOn = 0;      // -1/0, as PrinterOn
  Int16 CallerAlarmOn = 0;   // -1/0, as PrinterOn
  std::string SysopNextFlag; // " ", "N" or "X"
  Int16 DropFileKind = 0;    // 1..11, 0 when no drop file was read

  // Further caller values: read from the drop file and written back by the
  // writer of the same format; the door itself only shows a few of them.
  std::string AliasName;             // the caller's handle
  std::string City;                  // "city, state"
  std::string HomePhone;             // voice number
  std::string DataPhone;             // business or data number
  std::string Password;              // the caller's BBS password
  std::string BirthDate;             // as the drop file spells it
  std::string ExpertMode;            // "Y": short menus
  std::string ConferencesText;       // the conferences the caller has joined
  std::string ConferenceExitedFrom;  // the conference the caller left for the door
  std::string ExpirationDate;        // when the caller's subscription ends
  std::string DefaultProtocol;       // transfer protocol letter
  std::string MainDirPath;           // the BBS's main folder; empty: the short DOOR.SYS
  std::string GenDirPath;            // its general-files folder; empty: shorter still
  std::string SysopNameFromDropFile; // the sysop as the drop file names them
  std::string EventTime;             // the next scheduled event, HH:MM
  std::string LastNewFilesScan;      // date of the caller's last new-files scan
  std::string LastCallTime;          // time of the caller's previous call
  std::string Comment;               // the sysop's comment on the caller
  std::string GraphicsText;          // the drop file's own graphics word ("GR", "Y", ...)
  std::string SecondsLeftText;       // seconds left, as the drop file gives them
  std::string RecordLockingText;     // the BBS's record-locking flag
  std::string AnsiInNonGraphics;     // the BBS's "ANSI without graphics" flag
  std::string DropBaudText;          // the caller's speed as the drop file spells it

  // Transfer counters and limits from the drop file; the first two also on
  // the status line as "Up:Dn=".
  Int32 TotalUploads = 0;          // files uploaded, all calls
  Int32 TotalDownloads = 0;        // files downloaded, all calls
  Int32 DailyDownloadK = 0;        // K downloaded today
  Int32 MaxDailyDownloadK = 0;     // K allowed a day
  Int32 FilesDownloadedToday = 0;  // files downloaded today
  Int32 TotalUploadK = 0;          // K uploaded, all calls
  Int32 TotalDownloadK = 0;        // K downloaded, all calls
  Int32 DownloadLimitBytes = 0;    // the download limit, in bytes

  // Further drop-file values, written back.
  Int16 DataBits = 0;           // 7 or 8
  Int16 DefaultColor = 0;       // the caller's default colour number
  Int16 TimeCredits = 0;        // minutes of credit
  Int16 MaxDailyFiles = 0;      // files allowed a day
  Int16 DoorsOpened = 0;        // doors opened this call
  Int16 MessagesLeft = 0;       // messages the caller has left
  Int16 MinutesUsedBefore = 0;  // minutes used today before the door

  // --- Time accounting ---
  // Elapsed time is measured on a clock that never steps, read as the local
  // time of day of the first reading (the door's start) plus what the
  // monotonic clock has run since: a daylight-saving night or a time server
  // changes what the door shows, never the time it counts.
  bool ClockAnchored = false;     // true once the first reading set the anchor below
  long long AnchorMonotonic = 0;  // the monotonic clock at the first reading, ms
  long long AnchorDayMillis = 0;  // the local time of day then, ms since midnight
  Int16 DoorStartMinute = 0; // minute of the day the door started
  Int16 NowMinute = 0;       // +1440 once the clock has passed midnight
  Int16 MinutesInDoor = 0;   // minutes since DoorStartMinute
  Int16 MinutesOnline = 0;   // minutes since LogonMinute
  Int16 TimeAdjust = 0;      // minutes charged on top of door time (sysop keys, chat)
  Int16 TimeLeft = 0;        // never below 0
  Int16 InactivityLimit = 0; // seconds; the first time check makes it 300
  Int32 LastKeyTime = 0;     // second of the day of the last keystroke
  Int32 PortRefreshedAt = -1; // second of the day at which the idle window
                              // whose port refresh is done began; -1: none

  // --- Input and screen state ---
  std::string InputLine;     // result of the last read
  Int16 LastKeyCode = 0;     // last key examined: its character, or scan code x 256
  Int16 SuppressLineEnd = 0; // 1: the next completed read emits no line break
  Int16 ChatActive = 0;      // 1 while a sysop chat runs
  // Sysop keys read while a write waited for the caller, held for the next
  // key wait, in the order they came.
  std::deque<std::string> HeldSysopKeys;
  Int32 WriteWaitMark = -1;  // the 30-second mark whose status refresh a write's wait has done
  unsigned long AttachesShown = 0;  // watchers' attaches whose status line is brought up to date
  Int16 NoMarkupOnce = 0;    // 1: the next Display shows markup literally
  Int16 CursorRow = 0;       // caller's print position, 1..23
  Int16 CursorCol = 0;       // 1..80
  Int16 AnsiMode = 0;        // -1: the caller's terminal takes ANSI
  Int16 StatusHelpShown = 0; // 1: the status line shows its help page
  std::string BulletinFileName;  // the plain top-ten bulletin: line 1 of the score list
  std::string StatusNoticeText;  // a file failure shown to the sysop on row 25
  Int32 StatusNoticeSecond = 0;  // second of the day it was raised
};

extern DoorSession Door;

// Puts the record back as a new process has it (game/run_state.h).
void ResetDoorSession();
