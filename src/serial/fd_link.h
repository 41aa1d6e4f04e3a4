// The caller's link over a file descriptor.
//
// Direct mode: port n is the device named by the environment variable
// TRELLIS_COM<n>, else /dev/ttyS<n-1> (the PC base addresses 3F8h, 2F8h,
// 3E8h and 2E8h stand for COM1..COM4).  The device is put in raw mode with
// the speed and framing the BBS left, flow control is left to the driver,
// and HUPCL is cleared while the link is open; closing puts every setting
// back exactly as found, HUPCL included.
// A device that cannot be opened leaves the link open without carrier, as a
// PC port with nothing attached: the door sees the carrier lost at once.
//
// FOSSIL mode (/FD): the link is the door's standard input and output, as
// Linux BBSes start native doors, whatever port the drop file names; they
// are never closed here.  A terminal there (the BBS hands one over cooked)
// is put in raw mode: no echo, no line editing, no signals from keys, no CR
// or LF translation, no output processing, no XON/XOFF; it is put back as
// found when the link closes, and by the hang-up watchdog.
//
// An inherited handle (a descriptor the BBS names in its drop file): a
// socket is the caller's connection, read and written without waiting
// (MSG_DONTWAIT) and never shut down, since the BBS holds the same
// connection; a terminal is a serial line, put in raw mode as in direct
// mode (HUPCL off) and put back exactly as found when the link closes.
// Either is kept from the programs the door starts (close-on-exec, which
// is the descriptor's own flag and not shared), and neither is closed by
// the link: it goes when the door ends.
//
// Writes never hold the door once the caller has gone.  The descriptors
// the BBS hands over are shared with it, so their flags are never changed:
// output to a terminal or a pipe goes through a description of its own,
// opened anew and non-blocking; to a socket without waiting
// (MSG_DONTWAIT).  A write that has to wait (the caller's side is full)
// looks at the carrier every second and gives up when it is gone or a
// hang-up signal has come; meanwhile the door's hook keeps the sysop
// served (serial/link.h: ServeWriteWait), and should the door end the
// visit there, the rest of the write is dropped.
//
// The carrier is DCD where the device has modem lines, looked at whenever
// asked; otherwise it stays up until the other side hangs up, and the link
// learns that from what it already does: a read that finds the end of file
// or an error, a write that fails, a wait's poll that finds the line hung
// up or in error.  Asking costs nothing there.  Once lost it stays lost
// until the link is opened again.
//
// A read that the wait's poll announced goes ahead without a look of its
// own; one that took less than it asked for emptied the line, and the
// door's own key reads trust that until the door next sleeps (whose wait
// polls).  Standard input and an inherited terminal keep the blocking mode
// the BBS gave them: they are read only once a poll has said so.
//
// A caller's DEL arrives as Backspace (8): most terminal programs send DEL
// for their Backspace key.
//
// Every link speaks telnet as far as a door must (serial/telnet.h): what
// comes in is cleaned of telnet commands before anything else sees it, and
// the door's requests refused on the line; what goes out never holds the
// byte 255.  For a UTF-8 caller (serial/charset.h) the bytes are translated
// after the telnet filter coming in and before writing going out; the
// refusals go out as they are.
#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "serial/charset.h"
#include "serial/link.h"
#include "serial/telnet.h"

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
  Handle Inspect(int fd) const override;
  bool OpenHandle(int fd) override;
  // Puts the settings made at opening back (something may have changed
  // them) and raises DTR and RTS again; nothing is closed or flushed.
  void Refresh() override;
  bool IsOpen() const override { return open_; }
  void Purge() override;
  bool CharWaiting() override;
  int ReadChar() override;
  void DoorSleeps() override;
  bool Send(std::string_view bytes) override;
  bool NoCarrier() override;
  void Polled(bool readable, bool gone) override;
  int PollFd() const override { return open_ && !lost_ ? inFd_ : -1; }
  bool HasBuffered() const override { return count_ > 0; }
  bool CarrierNeedsPolling() const override { return open_ && modemLines_; }
  bool IsSerialDevice() const override { return open_ && modemLines_; }
  // Until the caller's side has taken the output: a socket's send queue, a
  // pipe's unread bytes or a serial line's output queue empty; on a
  // pseudo-terminal, which cannot tell, kPtyLingerMillis after the last
  // write.  At most maxMillis; at once on a hang-up.
  void Drain(long maxMillis) override;

  // The caller's character set; CP437 until set.
  void SetCharset(Charset charset) { charset_ = charset; }

  // The device that direct mode opens for a port ("" for none).
  static std::string DevicePath(int port);

  // Keys read ahead of the door.  Small: what does not fit waits in the
  // system's own buffer, and a read's buffer on the stack of this size stays
  // resident for the whole visit.
  static constexpr std::size_t kRingSize = 512;

  // For tests: FOSSIL mode writes to standard output as the BBS handed it
  // over, as where no description of its own can be opened.
  static void UseSharedOutputForTest(bool shared);

  // A caller whose line takes nothing at all for this long (a terminal
  // left in XOFF, a connection nobody reads any more) is taken as gone, so
  // that a write can never hold the node for good.  As long as the door's
  // own inactivity limit.
  static constexpr long kStallMillis = 300 * 1000;
  static void SetStallMillisForTest(long millis);

  // A relay on the other side of a pseudo-terminal that reads now and then
  // has read the door's last bytes within this time.
  static constexpr long kPtyLingerMillis = 1000;

 private:
  // How output reaches the caller.
  enum class Output {
    kOwn,     // a non-blocking description of the door's own
    kSocket,  // a socket: each send without waiting
    kShared,  // the BBS's blocking description: bounded pieces when ready
  };

  void OpenStandardStreams();
  // Output through `fd`: a socket as it is, a terminal or pipe through a
  // non-blocking description of the door's own where one can be opened.
  void SetUpOutput(int fd);
  // Raw mode on a serial device, flow control by the driver, HUPCL off.
  void MakeDeviceRaw(int fd);
  // Reads what the line has into buf without blocking: the byte count, 0
  // when nothing waits, -1 when the other side has gone.
  long ReadSome(unsigned char* buf, std::size_t size);
  // The carrier looked at on the line itself: the descriptors hung up or
  // in error, and DCD where there are modem lines.
  bool ProbeCarrier();
  // Writes what the output takes now: the byte count, 0 when it takes
  // nothing now, -1 when the other side has gone.
  long WriteSome(const char* data, std::size_t size, bool& broken);
  enum class WriteWait {
    kReady,    // the output takes more
    kGone,     // the caller has gone, or the door has to end
    kDropped,  // the door ended the visit meanwhile: what is left is dropped
  };
  // Waits until the output takes more, serving the sysop meanwhile
  // (ServeWriteWait) where the door has installed its hook.
  WriteWait WaitWritable();
  // Writes the bytes to the line as they are.
  bool SendRaw(std::string_view bytes);
  // Reads what the line has, through the telnet filter and the character
  // set, into the ring.  trustDrained: a line found empty since the door
  // last slept is not looked at again.
  void Fill(bool trustDrained);
  // The bytes read from the line as the door takes them: appended to
  // `data`; refusals the filter made are sent.
  void Take(const unsigned char* raw, std::size_t n, std::string& data);
  void MarkLost();

  bool open_ = false;
  bool fossil_ = false;
  bool lost_ = false;
  bool ownsIn_ = false;      // direct mode opened the device itself
  bool ownsOut_ = false;     // the output description is the door's own
  bool modemLines_ = false;  // DCD can be read
  Output output_ = Output::kOwn;
  int inFd_ = -1;
  int outFd_ = -1;
  termios saved_{};          // the input device's settings as found
  termios applied_{};        // ... and as the link set them
  bool savedValid_ = false;
  bool emergencyRestore_ = false;  // the watchdog knows saved_ (inherited terminal)
  bool inSocket_ = false;  // input from an inherited socket
  bool holdSigpipe_ = false;  // a write may raise a SIGPIPE that nothing ignores
  bool announced_ = false;  // the wait's poll found bytes that are not read yet
  bool drained_ = false;    // the line was found empty since the door last slept
  long long lastWriteMillis_ = 0;  // monotonic time of the last bytes written
  int outTtyFd_ = -1;        // standard output on a terminal of its own
  termios outSaved_{};
  termios outApplied_{};

  std::array<unsigned char, kRingSize> ring_{};
  std::size_t head_ = 0;   // next byte to read
  std::size_t count_ = 0;  // bytes waiting

  Charset charset_ = Charset::kCp437;
  TelnetFilter telnet_;
  Utf8Decoder utf8_;
};

}  // namespace serial
