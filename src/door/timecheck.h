// Time limit, inactivity and carrier supervision.
#pragma once

#include "door/session/session.h"

// True when the idle-time port refresh has something to do: on a serial
// device, or a port still to be opened.  On a socket, a pipe or a
// pseudo-terminal there are no settings or modem lines to put back.
bool PortRefreshes();
// Run on every pass of the key reader: inactivity, time left, port refresh.
void CheckTime(Int32& lastKeyTime);
// Ends the session after the caller hung up; does not return.
[[noreturn]] void CarrierLost();
// Opens the caller's link with the start-up parameters.
void OpenCallerPort();
