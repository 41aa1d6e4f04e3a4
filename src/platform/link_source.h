// What a wait needs of the caller's link: whether it is open, the
// descriptor to poll, input already taken in, and the carrier.  The serial
// link implements it (serial/link.h); the platform sees no more of it.
#pragma once

namespace plat {

class LinkSource {
 public:
  virtual ~LinkSource() = default;
  virtual bool IsOpen() const = 0;
  // True when a received byte is waiting; reads what the line has.
  virtual bool CharWaiting() = 0;
  virtual bool NoCarrier() = 0;
  // Descriptor to poll for input, -1 when none.
  virtual int PollFd() const = 0;
  // True when received bytes are already buffered (a wait must not block).
  virtual bool HasBuffered() const = 0;
};

}  // namespace plat
