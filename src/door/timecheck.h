// Time limit, inactivity and carrier supervision.
#pragma once

#include "door/session/session.h"

// Run on every pass of the key reader: inactivity, time left, port refresh.
void CheckTime(Int32& lastKeyTime);
// Ends the session after the caller hung up; does not return.
[[noreturn]] void CarrierLost();
// Opens the caller's link with the start-up parameters.
void OpenCallerPort();
