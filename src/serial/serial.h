// The serial operations the framework relies on, over the installed Link.
// A lost carrier found while checking for a character or while sending
// raises the carrier-loss event once, if it is armed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "serial/link.h"

// Opens the caller's link.  irq is in and out: in FOSSIL mode it returns the
// driver's answer (6484 when present).  Port 0 leaves the link closed,
// except in FOSSIL mode, whose link is standard input and output whatever
// port the drop file names.  The link keeps the speed, framing and flow
// control the BBS set.
void OpenPort(int port, int& irq, int useFossil);
void ClosePort();
// The caller's link on a descriptor the BBS handed over; 1 when it opened.
int OpenHandlePort(int fd);
// What an inherited descriptor is; closed when there is no link.
serial::Handle InspectHandle(int fd);
// 1 when the port is open.
int PortOpen();
// Puts the open port's settings back (raw mode, DTR and RTS) without
// closing it: closing a terminal, standard input or a socket could hang up
// the caller or let the terminal echo their keys meanwhile.
void ReapplyPort();
void PurgeInput();
int CharWaiting();
// The next received character, or the character of code 0 at once when none
// waits.
std::string ReadChar();
// Gathers s for the caller: what the door sends goes out when it next
// waits (FlushOutput), or at once when a few KiB have gathered, and only as
// much of it as changes what the caller's terminal shows (serial/frame.h).
// A lost carrier found by the write raises the event there.
void SendString(std::string_view s);
// Sends what has gathered, in one write.  Every wait of the door (a key, a
// pause, a delay, the shell, the end) does this before it sleeps.
void FlushOutput();
int NoCarrier();
// Before the door exits: waits, a few seconds at most, until the caller's
// side has taken what was sent, so that a relay which stops reading when
// the door exits loses none of it.  Not after a hang-up, nor once output
// to a caller who takes nothing was dropped.
void DrainOutput();
// Waits n x 18 ticks of the 18.2 Hz timer.
void DelaySeconds(int n);
// How long DelaySeconds (n) waits, in milliseconds.
long DelayMillis(int n);

// The carrier-loss event.
void ArmCarrierEvent(std::function<void()> handler);
void DisarmCarrierEvent();
