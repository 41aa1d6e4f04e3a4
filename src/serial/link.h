// The caller's link as the serial operations see it.  The real one runs over
// a file descriptor (a serial device, a pseudo-terminal, or the standard
// input and output that the BBS hands a native door); tests use a fake.
#pragma once

#include <string>
#include <string_view>

namespace serial {

// What an inherited descriptor (the handle a BBS names in its drop file)
// turns out to be.
enum class Handle {
  kClosed,    // not an open descriptor of this process
  kSocket,    // a connected socket: the caller's connection
  kTerminal,  // a terminal device: a serial line or a pseudo-terminal
  kOther,     // a regular file, a pipe, anything else: not a caller
};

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
};

// The link the serial operations use; null until one is installed.
Link* CurrentLink();
void InstallLink(Link* link);

}  // namespace serial
