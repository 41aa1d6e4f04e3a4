// The caller's link as the serial operations see it.  The real one runs over
// a file descriptor (a serial device, a pseudo-terminal, or the standard
// input and output that the BBS hands a native door); tests use a fake.
#pragma once

#include <string>
#include <string_view>

namespace serial {

class Link {
 public:
  virtual ~Link() = default;
  // Opens the link; returns the irq value as the port open hands it back
  // (0x1954 when the FOSSIL-mode link is there, 0 when not).
  virtual int Open(int port, int irq, bool useFossil) = 0;
  virtual void Close() = 0;
  // Puts the link's settings back without closing it (the idle-time port
  // refresh): nothing the caller typed or is being sent is lost.
  virtual void Refresh() {}
  virtual bool IsOpen() const = 0;
  virtual void Purge() = 0;
  // True when a received byte is waiting; reads what the line has.
  virtual bool CharWaiting() = 0;
  // Next received byte, or -1 when none waits.
  virtual int ReadChar() = 0;
  // Sends all bytes; returns false when the carrier went away.
  virtual bool Send(std::string_view bytes) = 0;
  virtual bool NoCarrier() = 0;
  // Descriptor to poll for input, -1 when none.
  virtual int PollFd() const = 0;
  // True when received bytes are already buffered (a wait must not block).
  virtual bool HasBuffered() const = 0;
  // True when a lost carrier shows only when asked (a DCD line), so that a
  // waiting door must look at it every second; false when a hang-up wakes
  // the wait by itself.
  virtual bool CarrierNeedsPolling() const { return false; }
};

// The link the serial operations use; null until one is installed.
Link* CurrentLink();
void InstallLink(Link* link);

}  // namespace serial
