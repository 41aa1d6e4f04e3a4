// The caller's link as the serial operations see it.  The real one runs over
// a file descriptor (a serial device, a pseudo-terminal, or the standard
// input and output that the BBS hands a native door); tests use a fake.
#pragma once

#include <string>
#include <string_view>

#include "platform/link_source.h"

namespace serial {

// What an inherited descriptor (the handle a BBS names in its drop file)
// turns out to be.
enum class Handle {
  kClosed,    // not an open descriptor of this process
  kSocket,    // a connected socket: the caller's connection
  kTerminal,  // a terminal device: a serial line or a pseudo-terminal
  kOther,     // a regular file, a pipe, anything else: not a caller
};

// Besides what a wait polls (plat::LinkSource: IsOpen, CharWaiting,
// NoCarrier, PollFd, HasBuffered, Polled):
class Link : public plat::LinkSource {
 public:
  // Opens the link; returns the irq value as the port open hands it back
  // (0x1954 when the FOSSIL-mode link is there, 0 when not).
  virtual int Open(int port, int irq, bool useFossil) = 0;
  virtual void Close() = 0;
  // Puts the link's settings back without closing it (the idle-time port
  // refresh): nothing the caller typed or is being sent is lost.
  virtual void Refresh() {}
  virtual void Purge() = 0;
  // Next received byte, or -1 when none waits.  Where the link's last
  // read or the wait's poll found the line empty, and the door has not
  // slept since, it takes that answer without looking again: the door's
  // next wait polls anyway.  CharWaiting always looks.
  virtual int ReadChar() = 0;
  // The door is about to sleep: what the link last found on the line is
  // old by the time it wakes.
  virtual void DoorSleeps() {}
  // Sends all bytes; returns false when the carrier went away.
  virtual bool Send(std::string_view bytes) = 0;
  // What the door hands over for sending, as it hands it over, before it
  // is gathered into a frame and filtered (a test's fake records it).
  virtual void Submitted(std::string_view bytes) { (void)bytes; }
  // True when a lost carrier shows only when asked (a DCD line), so that a
  // waiting door must look at it every second; false when a hang-up wakes
  // the wait by itself.
  virtual bool CarrierNeedsPolling() const { return false; }
  // True on a serial device (a terminal with modem lines), the one kind of
  // link whose settings and DTR the idle-time refresh can put back.
  virtual bool IsSerialDevice() const { return false; }
  // What the descriptor is, looked at without touching it.
  virtual Handle Inspect(int fd) const {
    (void)fd;
    return Handle::kClosed;
  }
  // Opens the link on a descriptor the BBS handed over (a socket or a
  // terminal); false when it is neither.  The descriptor stays the BBS's:
  // closing the link leaves it open.
  virtual bool OpenHandle(int fd) {
    (void)fd;
    return false;
  }
  // Waits, at most maxMillis, until the caller's side has taken what was
  // sent, as far as the link can tell; returns at once on a hang-up.
  virtual void Drain(long maxMillis) { (void)maxMillis; }
};

// The link the serial operations use; null until one is installed.
// Installing one starts afresh: nothing is dropped (below).
Link* CurrentLink();
void InstallLink(Link* link);
// Puts back what a visit leaves here (the write-wait hook, dropped output,
// the carrier-loss event of serial/serial.h) as a new process has it; the
// installed link stays.
void ResetLinkState();

// A write that has to wait for the caller's side to take more keeps the
// sysop served: the link calls ServeWriteWait with the descriptor it waits
// on (-1 for none) and the longest it may sleep, and the hook the door
// installs sleeps until that descriptor takes output, a sysop key or a
// signal comes, or the time is up, then does what a pass of the door's
// key wait does.  Anything the door sends from inside the hook is the
// visit ending (thanks, a time-out): it is dropped, and so is the rest of
// the write that waited and everything after it, since nothing more may
// wait for a caller who takes nothing.
using WriteWaitHook = void (*)(int fd, long millis);
void InstallWriteWaitHook(WriteWaitHook hook);
// Runs the hook; false when none is installed (the link waits by itself).
bool ServeWriteWait(int fd, long millis);
// True while the hook runs.
bool InWriteWait();
// True once output was dropped: what the caller is still sent goes nowhere.
bool OutputDropped();
void DropOutput();

}  // namespace serial
