#include "door/timecheck.h"

#include "door/end.h"
#include "door/session/clock.h"
#include "door/session/text.h"
#include "platform/node_console.h"
#include "platform/pc.h"
#include "platform/platform.h"
#include "platform/runerror.h"
#include "screen/display.h"
#include "screen/local.h"
#include "serial/link.h"
#include "serial/serial.h"

void OpenCallerPort() {
  if (Door.LinkHandle >= 0) {
    // The descriptor the BBS handed over; gone meanwhile, the caller is.
    if (OpenHandlePort(Door.LinkHandle) == 0) CarrierLost();
    return;
  }
  int irq = Door.UseFossil == 1 ? Door.FossilStatus : Door.IrqNumber;
  OpenPort(Door.ComPort, irq, Door.UseFossil);
  if (Door.UseFossil == 1) {
    Door.FossilStatus = static_cast<Int16>(irq);
    if (Door.FossilStatus != 6484) {
      ClearScreen(0);
      Display("Fossil driver not initialized!",
              {.fg = 12, .row = 10, .column = 1, .blink = true, .newLine = true, .centre = true});
      DelaySeconds(5);
    }
  }
}

namespace {

// The idle-time port refresh.  A PC port could be closed and opened again;
// on Linux that would hang up a caller on a terminal, standard input or a
// socket, or let the terminal echo their keys meanwhile.  So the link's
// settings are put back in place and the carrier looked at, at once.
void RefreshPort() {
  DisarmCarrierEvent();
  if (PortOpen() != 0) {
    ReapplyPort();
  } else {
    OpenCallerPort();  // a port that did not open at start-up is tried again
  }
  if (NoCarrier() != 0) CarrierLost();
  ArmCarrierEvent(CarrierLost);
  Door.LocalMode = 0;
}

// The second of the day at which the idle window holding `idle` began, or
// -1 outside the windows (50 to 55 and 110 to 115 seconds idle).
Int32 RefreshWindow(Int32 lastKeyTime, Int32 idle) {
  for (Int32 start : {50, 110})
    if (idle >= start && idle <= start + 5) return (lastKeyTime + start) % pc::kSecondsPerDay;
  return -1;
}

}  // namespace

bool PortRefreshes() {
  if (Door.LocalMode != 0 && Door.BaudRate == "LOCAL") return false;
  // A port that did not open at start-up is tried again.
  if (PortOpen() == 0) return true;
  serial::Link* link = serial::CurrentLink();
  return link != nullptr && link->IsSerialDevice();
}

void CheckTime(Int32& lastKeyTime) {
  try {
    const Int32 now = SecondsNow();
    if (lastKeyTime < 1) lastKeyTime = now;
    Int32 idle = SecondsBetween(lastKeyTime, now);
    if (Door.InactivityLimit < 60) Door.InactivityLimit = 300;
    if (idle > Door.InactivityLimit) {
      NewLines(2);
      std::string message = "Keyboard timeout after" + SignedNumber(Door.InactivityLimit / 60) +
                            "." + std::to_string(Door.InactivityLimit % 60 * 100 / 60) +
                            " minutes . . .";
      Display(message, {.fg = 12, .bell = true, .newLine = true, .centre = true});
      DelaySeconds(3);
      plat::NoteSessionEnd("Inactivity.");
      EndSession("Y");
    }
    // A sysop chat is not charged to the caller: it is credited when it
    // ends, and the limit holds again from then on.
    if (Door.TimeLeft < 2 && Door.ChatActive != 1) {
      NewLines(1);
      Display("Sorry, but your time has expired!",
              {.fg = 12, .bell = true, .newLine = true, .centre = true});
      plat::NoteSessionEnd("Time limit reached.");
      EndSession("Y");
    }
    LocalLocate(Door.CursorRow, Door.CursorCol);
    // Once per window: the refresh takes no time now, and every pass of
    // the window would repeat it.
    const Int32 window = RefreshWindow(lastKeyTime, idle);
    if (window >= 0 && window != Door.PortRefreshedAt && PortRefreshes()) {
      Door.PortRefreshedAt = window;
      RefreshPort();
    }
  } catch (const plat::RunError& e) {
    ErrorTrap(e);
  }
}

void CarrierLost() {
  plat::NoteSessionEnd("The caller hung up.");
  Door.CarrierDropped = 1;
  try {
    if (Door.LocalDisplay == -1) {
      ClearScreen(0);
      LocalColor(12, 0);
      LocalLocate(10, 20);
      LocalPrint("Carrier lost ...", false);
      LocalColor(11, 0);
      LocalPrint(" Loading " + Door.BbsName, true);
    }
    EndSession("N");
  } catch (const plat::RunError& e) {
    ErrorTrap(e);
  }
}
