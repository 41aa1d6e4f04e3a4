// DOOR32.SYS (kind 11): eleven lines, read only; nothing is written back.
//
//   1 connection type: 0 local, 1 serial, 2 telnet
//   2 the handle: a descriptor the door inherits from the BBS
//   3 speed                      7 alias
//   4 the BBS program's name     8 security level
//   5 the caller's record number 9 minutes left (seconds from WWIV)
//   6 real name                 10 emulation: 0 plain, 1 ANSI, 2 Avatar,
//                                  3 RIP, 4 Max Graphics, or ANSI / ASCII
//                               11 node number
//
// BBSes fill lines 1 and 2 as their own way of starting a door needs (a
// socket's number, 0 for standard input, -1, a stale number), so the link
// is chosen from what the handle really is, never from the two lines alone.
#pragma once

#include <functional>
#include <string>

#include "door/session/session.h"
#include "serial/link.h"

// Reads DropFilePath as DOOR32.SYS (location code 130).
void ReadDoor32Sys();

// Where the caller is, as the link choice finds it.
enum class CallerLink {
  kStdio,     // standard input and output (the /FD link)
  kSocket,    // the inherited socket
  kTerminal,  // the inherited terminal (a serial line)
  kLocal,     // nobody on a link: the sysop at the console
  kRefused,   // a handle that is none of these: the door cannot go on
};

struct LinkChoice {
  CallerLink link;
  int handle;       // the descriptor for kSocket and kTerminal, else -1
  std::string why;  // for kRefused: what is wrong with the handle
};

// The caller's link from lines 1 and 2 and the /FD switch: /FD or a
// handle of 0, 1 or 2 is standard input and output; an open socket or
// terminal is used as it is; a local type (0) with no handle (-1, none,
// closed) is a local session; anything else is refused.  `inspect` says
// what a descriptor is.
LinkChoice ChooseDoor32Link(Int16 commType, const std::string& handleText, bool stdioSwitch,
                            const std::function<serial::Handle(int)>& inspect);

// Start-up's part: takes the choice for the session read from DOOR32.SYS
// (UseFossil for standard input and output, LinkHandle for an inherited
// descriptor, BaudRate "LOCAL" for a local session).  A refused handle is
// a caller's link the door cannot use (RefuseCallerLink), which ends the
// program.
void TakeDoor32Link();
