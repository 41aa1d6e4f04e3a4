// The caller's link over a file descriptor.
//
// Direct mode: port n is the device named by the environment variable
// TRELLIS_COM<n>, else /dev/ttyS<n-1> (the PC base addresses 3F8h, 2F8h,
// 3E8h and 2E8h stand for COM1..COM4).  The device is put in raw mode with
// the speed and framing the BBS left, flow control is left to the driver,
// and HUPCL is cleared so that closing the port never hangs up the caller.
// A device that cannot be opened leaves the link open without carrier, as a
// PC port with nothing attached: the door sees the carrier lost at once.
//
// FOSSIL mode: the link is the door's standard input and output, as Linux
// BBSes start native doors; they are never closed here.
//
// The carrier is DCD where the device has modem lines; otherwise it stays up
// until the other side hangs up (hang-up, end of file, a broken pipe).  Once
// lost it stays lost until the link is opened again.  A caller's DEL arrives
// as Backspace (8): most terminal programs send DEL for their Backspace key.
#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "serial/link.h"

namespace serial {

class FdLink : public Link {
 public:
  FdLink() = default;
  ~FdLink() override { Close(); }
  FdLink(const FdLink&) = delete;
  FdLink& operator=(const FdLink&) = delete;

  // Direct mode returns irq as given; FOSSIL mode 0x1954 when standard input
  // and output are there, else 0 (and the link stays closed).
  int Open(int port, int irq, bool useFossil) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  void Purge() override;
  bool CharWaiting() override;
  int ReadChar() override;
  bool Send(std::string_view bytes) override;
  bool NoCarrier() override;
  int PollFd() const override { return open_ && !lost_ ? inFd_ : -1; }
  bool HasBuffered() const override { return count_ > 0; }
  bool CarrierNeedsPolling() const override { return open_ && modemLines_; }

  // The device that direct mode opens for a port ("" for none).
  static std::string DevicePath(int port);

  static constexpr std::size_t kRingSize = 2048;

 private:
  // Reads what the line has into buf without blocking: the byte count, 0
  // when nothing waits, -1 when the other side has gone.
  long ReadSome(unsigned char* buf, std::size_t size);
  void Fill();
  void MarkLost();

  bool open_ = false;
  bool fossil_ = false;
  bool lost_ = false;
  bool ownsFd_ = false;      // direct mode opened the device itself
  bool modemLines_ = false;  // DCD can be read
  int inFd_ = -1;
  int outFd_ = -1;
  termios saved_{};          // the input device's settings as found
  bool savedValid_ = false;

  std::array<unsigned char, kRingSize> ring_{};
  std::size_t head_ = 0;   // next byte to read
  std::size_t count_ = 0;  // bytes waiting
};

}  // namespace serial
