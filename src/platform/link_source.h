// What a wait needs of the caller's link: whether it is open, the
// descriptor to poll, input already taken in, and the carrier; and what
// the wait's poll found there, so that the link need not look again.  The
// serial link implements it (serial/link.h); the platform sees no more of
// it.
#pragma once

namespace plat {

class LinkSource {
 public:
  virtual ~LinkSource() = default;
  virtual bool IsOpen() const = 0;
  // True when a received byte is waiting; reads what the line has.
  virtual bool CharWaiting() = 0;
  // True once the carrier is lost.  Where a hang-up shows in what the link
  // reads, writes and is polled for, it answers from that, without a look.
  virtual bool NoCarrier() = 0;
  // Descriptor to poll for input, -1 when none.
  virtual int PollFd() const = 0;
  // True when received bytes are already buffered (a wait must not block).
  virtual bool HasBuffered() const = 0;
  // What a wait's poll of PollFd() found, woken by it or not: bytes to
  // read (the next read needs no look of its own), or the other side gone
  // (hung up, or the descriptor in error).
  virtual void Polled(bool readable, bool gone) {
    (void)readable;
    (void)gone;
  }
};

}  // namespace plat
