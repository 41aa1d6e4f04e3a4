#include "serial/fd_link.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/signals.h"
#include "platform/posix_clock.h"
#include "platform/raw_mode.h"

namespace serial {

namespace {

constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;
constexpr int kFossilAnswer = 0x1954;
// How long a blocked send sleeps before it looks at the carrier again.
constexpr int kSendRecheckMillis = 1000;
// A purge reads at most this much, so a caller who floods the line cannot
// hold the door in it.
constexpr std::size_t kPurgeLimit = 64 * 1024;
// How often a drain looks at a queue that cannot wake it when it empties.
constexpr int kDrainRecheckMillis = 20;

// Raw input and output, keeping speed, character size, parity and the flow
// control settings, with the receiver on.
void MakeRaw(termios& t) {
  plat::MakeRaw(t);
  t.c_cflag |= CREAD;
}

// Standard input as a caller's line wants it: raw as above, and no XON/XOFF
// either (the BBS's relay does any flow control; a caller's Ctrl-S or
// Ctrl-Q is just a key).
void MakeRawStdio(termios& t) {
  MakeRaw(t);
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
}

// Two descriptors on the same file (or terminal, or pipe).
bool SameFile(int a, int b) {
  struct stat sa {}, sb{};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino && sa.st_rdev == sb.st_rdev;
}

bool HasModemLines(int fd) {
  int status = 0;
  return ioctl(fd, TIOCMGET, &status) == 0;
}

int PollRetry(pollfd* fds, nfds_t count, int timeoutMillis) {
  int r;
  do r = poll(fds, count, timeoutMillis);
  while (r < 0 && errno == EINTR);
  return r;
}

// Holds SIGPIPE back while the link writes, and takes back a SIGPIPE that a
// broken pipe raised.  The door ignores the signal for the whole process once
// its handlers are in (platform/signals.cpp, which gives the sysop's shell
// the default back); the hold keeps a write safe before that, and in a
// program that has not ignored it, without leaving a SIGPIPE pending.
// Only a pipe raises it (a socket is sent to with MSG_NOSIGNAL, a terminal
// reports EIO), and only where the link found it not ignored when it
// opened: elsewhere the hold does nothing.
class SigpipeHold {
 public:
  explicit SigpipeHold(bool needed) : needed_(needed) {
    if (!needed_) return;
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeHold() {
    if (!needed_) return;
    if (broken && !wasPending_) {
      timespec zero{};
      while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeHold(const SigpipeHold&) = delete;
  SigpipeHold& operator=(const SigpipeHold&) = delete;
  bool broken = false;  // a write failed with EPIPE

 private:
  bool needed_;
  sigset_t pipe_;
  sigset_t old_;
  bool wasPending_ = false;
};

// True when the process ignores SIGPIPE, as the door does once its
// handlers are in: then a broken pipe raises nothing that needs holding.
bool SigpipeIgnored() {
  struct sigaction now {};
  return sigaction(SIGPIPE, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

bool gSharedOutputForTest = false;
long gStallMillis = FdLink::kStallMillis;

}  // namespace

void FdLink::UseSharedOutputForTest(bool shared) { gSharedOutputForTest = shared; }
void FdLink::SetStallMillisForTest(long millis) { gStallMillis = millis; }

std::string FdLink::DevicePath(int port) {
  if (port <= 0) return "";
  int n = port;
  switch (port) {
    case 0x3f8: n = 1; break;
    case 0x2f8: n = 2; break;
    case 0x3e8: n = 3; break;
    case 0x2e8: n = 4; break;
    default: break;
  }
  const std::string name = "TRELLIS_COM" + std::to_string(n);
  const char* device = std::getenv(name.c_str());
  if (device != nullptr && *device != '\0') return device;
  return "/dev/ttyS" + std::to_string(n - 1);
}

int FdLink::Open(int port, int irq, bool useFossil) {
  Close();
  fossil_ = useFossil;
  if (useFossil) {
    if (fcntl(STDIN_FILENO, F_GETFL) < 0 || fcntl(STDOUT_FILENO, F_GETFL) < 0) return 0;
    OpenStandardStreams();
    return kFossilAnswer;
  }

  open_ = true;
  output_ = Output::kOwn;
  const std::string path = DevicePath(port);
  const int fd = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    lost_ = true;
    return irq;
  }
  ownsIn_ = true;
  inFd_ = outFd_ = fd;
  struct stat st {};
  holdSigpipe_ = (fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode)) && !SigpipeIgnored();
  MakeDeviceRaw(fd);
  return irq;
}

void FdLink::MakeDeviceRaw(int fd) {
  if (tcgetattr(fd, &saved_) == 0) {
    savedValid_ = true;
    applied_ = saved_;
    termios t = saved_;
    MakeRaw(t);
    t.c_iflag &= ~IXANY;
    t.c_cflag &= ~HUPCL;
    // Flow control by the driver: as much of XON/XOFF and CTS/RTS as the
    // device takes.
    const tcflag_t flows[][2] = {{IXON | IXOFF, CRTSCTS}, {IXON | IXOFF, 0}, {0, 0}};
    for (const auto& flow : flows) {
      termios u = t;
      u.c_iflag |= flow[0];
      u.c_cflag |= flow[1];
      if (tcsetattr(fd, TCSANOW, &u) == 0) {
        applied_ = u;
        break;
      }
    }
  }
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMBIS, &lines);  // fails harmlessly where there are no modem lines
  modemLines_ = HasModemLines(fd);
}

Handle FdLink::Inspect(int fd) const {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return Handle::kClosed;
  if (S_ISSOCK(st.st_mode)) return Handle::kSocket;
  if (S_ISCHR(st.st_mode) && isatty(fd) == 1) return Handle::kTerminal;
  return Handle::kOther;
}

bool FdLink::OpenHandle(int fd) {
  Close();
  const Handle kind = Inspect(fd);
  if (kind != Handle::kSocket && kind != Handle::kTerminal) return false;
  // Not handed on to the sysop's shell: a program left running there
  // would keep the caller's connection up after the door has gone.
  const int fdFlags = fcntl(fd, F_GETFD);
  if (fdFlags >= 0) fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC);
  open_ = true;
  inFd_ = fd;
  inSocket_ = kind == Handle::kSocket;
  if (kind == Handle::kTerminal) {
    MakeDeviceRaw(fd);
    // Put back by the watchdog too, should the door be ended in haste.
    if (savedValid_) plat::SetEmergencyLinkRestore(fd, &saved_);
    emergencyRestore_ = savedValid_;
  }
  SetUpOutput(fd);
  return true;
}

void FdLink::OpenStandardStreams() {
  open_ = true;
  fossil_ = true;
  inFd_ = STDIN_FILENO;
  if (isatty(inFd_) == 1 && tcgetattr(inFd_, &saved_) == 0) {
    applied_ = saved_;
    MakeRawStdio(applied_);
    // Put back by the watchdog too, should the door be ended in haste.
    plat::SetEmergencyLinkRestore(inFd_, &saved_);
    savedValid_ = tcsetattr(inFd_, TCSANOW, &applied_) == 0;
    if (!savedValid_) plat::SetEmergencyLinkRestore(-1, nullptr);
  }
  // Output on a terminal of its own (seldom): no output processing there.
  if (isatty(STDOUT_FILENO) == 1 && !SameFile(inFd_, STDOUT_FILENO) &&
      tcgetattr(STDOUT_FILENO, &outSaved_) == 0) {
    outApplied_ = outSaved_;
    outApplied_.c_oflag &= ~OPOST;
    if (tcsetattr(STDOUT_FILENO, TCSANOW, &outApplied_) == 0) outTtyFd_ = STDOUT_FILENO;
  }
  SetUpOutput(STDOUT_FILENO);
  modemLines_ = HasModemLines(inFd_);
}

namespace {

// The terminal `fd` is, opened anew by its name; -1 when it has none.  A
// function of its own, so that its page-sized name buffer is on the stack
// only when a terminal is looked up, not on every link's start.
[[gnu::noinline]] int OpenTerminalByName(int fd, int flags) {
  char name[PATH_MAX];
  if (ttyname_r(fd, name, sizeof name) != 0) return -1;
  return open(name, flags);
}

}  // namespace

void FdLink::SetUpOutput(int shared) {
  outFd_ = shared;
  ownsOut_ = false;
  output_ = Output::kShared;
  holdSigpipe_ = !SigpipeIgnored();  // until known otherwise
  struct stat given {};
  if (fstat(shared, &given) != 0) return;
  // A terminal, a file or a socket (sent to without the signal) raises no
  // SIGPIPE: their writes need no hold on it.
  if (!S_ISFIFO(given.st_mode)) holdSigpipe_ = false;
  if (S_ISSOCK(given.st_mode)) {
    output_ = Output::kSocket;
    return;
  }
  // A file or a directory never makes a write wait for a reader.
  if (!S_ISCHR(given.st_mode) && !S_ISFIFO(given.st_mode)) return;
  if (gSharedOutputForTest) return;
  const int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  int fd = open(("/proc/self/fd/" + std::to_string(shared)).c_str(), flags);
  if (fd < 0 && S_ISCHR(given.st_mode)) fd = OpenTerminalByName(shared, flags);
  if (fd < 0) return;
  if (!SameFile(fd, shared)) {
    close(fd);
    return;
  }
  outFd_ = fd;
  ownsOut_ = true;
  output_ = Output::kOwn;
}

void FdLink::Close() {
  if (!open_) return;
  if (savedValid_) {
    // Exactly as found, HUPCL included: a BBS that hangs up by closing the
    // port relies on it.  Found set, it cannot make this close hang up a
    // caller who is still there: the BBS holds the line open, or its own
    // last close would have hung up already.
    tcsetattr(inFd_, TCSANOW, &saved_);
    if (fossil_ || emergencyRestore_) plat::SetEmergencyLinkRestore(-1, nullptr);
  }
  if (outTtyFd_ >= 0) tcsetattr(outTtyFd_, TCSANOW, &outSaved_);
  if (ownsOut_ && outFd_ != inFd_) close(outFd_);
  if (ownsIn_) close(inFd_);
  open_ = fossil_ = lost_ = ownsIn_ = ownsOut_ = modemLines_ = savedValid_ = false;
  emergencyRestore_ = inSocket_ = holdSigpipe_ = announced_ = drained_ = false;
  inFd_ = outFd_ = outTtyFd_ = -1;
  output_ = Output::kOwn;
  head_ = count_ = 0;
  telnet_ = TelnetFilter{};  // a line opened again is a new connection
  utf8_.Reset();
}

void FdLink::Refresh() {
  if (!open_ || lost_) return;
  // TCSANOW: nothing waiting in either direction is flushed or held.
  if (savedValid_) tcsetattr(inFd_, TCSANOW, &applied_);
  if (outTtyFd_ >= 0) tcsetattr(outTtyFd_, TCSANOW, &outApplied_);
  if (!fossil_) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(inFd_, TIOCMBIS, &lines);
  }
}

void FdLink::MarkLost() {
  lost_ = true;
  head_ = count_ = 0;
}

long FdLink::ReadSome(unsigned char* buf, std::size_t size) {
  // Standard input and an inherited terminal keep the blocking mode the
  // BBS gave them: poll, then read, unless the wait's poll just said there
  // are bytes.  A socket (read without waiting) and a device the link
  // opened non-blocking need no poll: the read is the look.
  if (!announced_ && !inSocket_ && !ownsIn_) {
    pollfd p{inFd_, POLLIN, 0};
    const int r = PollRetry(&p, 1, 0);
    if (r < 0) return 0;
    if (r == 0) {
      drained_ = true;
      return 0;
    }
    if ((p.revents & POLLIN) == 0) return -1;  // hung up, nothing left to read
  }
  announced_ = false;
  ssize_t n;
  // The BBS holds the same socket: a read that finds its bytes gone must
  // not wait for more.
  do n = inSocket_ ? recv(inFd_, buf, size, MSG_DONTWAIT) : read(inFd_, buf, size);
  while (n < 0 && errno == EINTR);
  if (n > 0) {
    // Less than there was room for: the line is empty now.
    drained_ = static_cast<std::size_t>(n) < size;
    return static_cast<long>(n);
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    drained_ = true;
    return 0;
  }
  return -1;  // end of file, or EIO from a terminal that hung up
}

void FdLink::Take(const unsigned char* raw, std::size_t n, std::string& data) {
  std::string answers;
  const std::string_view in(reinterpret_cast<const char*>(raw), n);
  if (charset_ == Charset::kUtf8) {
    std::string cleaned;
    telnet_.Filter(in, cleaned, answers);
    utf8_.Feed(cleaned, data);
  } else {
    telnet_.Filter(in, data, answers);
  }
  if (!answers.empty()) SendRaw(answers);
}

void FdLink::Fill(bool trustDrained) {
  if (!open_ || lost_ || count_ == kRingSize) return;
  if (trustDrained && drained_ && !announced_) return;
  unsigned char buf[kRingSize];
  const long n = ReadSome(buf, kRingSize - count_);
  if (n < 0) {
    MarkLost();
    return;
  }
  // Never more bytes than were read: the ring has room for them.
  std::string data;
  Take(buf, static_cast<std::size_t>(n), data);
  if (lost_) return;  // the refusal found the caller gone
  for (char c : data) ring_[(head_ + count_++) % kRingSize] = static_cast<unsigned char>(c);
}

bool FdLink::CharWaiting() {
  Fill(false);
  return count_ > 0;
}

int FdLink::ReadChar() {
  if (count_ == 0) Fill(true);
  if (count_ == 0) return -1;
  const unsigned char c = ring_[head_];
  head_ = (head_ + 1) % kRingSize;
  --count_;
  return c == 127 ? 8 : c;
}

void FdLink::DoorSleeps() {
  // Bytes announced before the sleep may be gone after it (a hang-up
  // flushes a terminal's input): a blocking descriptor is polled again.
  announced_ = drained_ = false;
}

void FdLink::Polled(bool readable, bool gone) {
  if (!open_ || lost_) return;
  if (gone) {
    MarkLost();
    return;
  }
  announced_ = readable;
  drained_ = !readable;
}

void FdLink::Purge() {
  head_ = count_ = 0;
  utf8_.Reset();
  if (!open_ || lost_) return;
  // Read and dropped rather than flushed in the driver, terminal or not:
  // the telnet filter sees every byte, so a negotiation is answered and a
  // subnegotiation cut in half cannot swallow the keys after it.
  unsigned char buf[kRingSize];
  std::string dropped;
  for (std::size_t total = 0; total < kPurgeLimit;) {
    const long n = ReadSome(buf, sizeof buf);
    if (n < 0) {
      MarkLost();
      return;
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    dropped.clear();
    Take(buf, static_cast<std::size_t>(n), dropped);
    if (lost_) return;
  }
  utf8_.Reset();
}

long FdLink::WriteSome(const char* data, std::size_t size, bool& broken) {
  for (;;) {
    ssize_t w;
    if (output_ == Output::kSocket) {
      w = send(outFd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else if (output_ == Output::kShared) {
      // A blocking description: only what the output takes at once.  A
      // piece that still has to wait is cut short by a hang-up signal,
      // after which no write here may wait again.
      if (plat::HangupRequested()) return 0;
      pollfd p{outFd_, POLLOUT, 0};
      const int r = PollRetry(&p, 1, 0);
      if (r < 0 || (p.revents & kGone) != 0) return -1;
      if ((p.revents & POLLOUT) == 0) return 0;
      w = write(outFd_, data, std::min<std::size_t>(size, PIPE_BUF));
    } else {
      w = write(outFd_, data, size);
    }
    if (w > 0) return static_cast<long>(w);
    if (w < 0 && errno == EINTR) {
      if (plat::HangupRequested()) return 0;
      continue;
    }
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (w < 0 && errno == EPIPE) broken = true;
    return -1;
  }
}

FdLink::WriteWait FdLink::WaitWritable() {
  const long long giveUpAt = plat::MonotonicMillis() + gStallMillis;
  for (;;) {
    // The BBS is closing the node: nothing waits for the caller any more.
    if (plat::HangupRequested()) return WriteWait::kGone;
    const long long left = giveUpAt - plat::MonotonicMillis();
    if (left <= 0) return WriteWait::kGone;
    const long slice = static_cast<long>(std::min<long long>(kSendRecheckMillis, left + 1));
    // The door serves the sysop meanwhile, and may end the visit there.
    if (ServeWriteWait(outFd_, slice)) {
      if (OutputDropped()) return WriteWait::kDropped;
      if (!open_ || lost_) return WriteWait::kGone;
      pollfd p{outFd_, POLLOUT, 0};
      const int r = PollRetry(&p, 1, 0);
      if (r < 0 || (p.revents & kGone) != 0) return WriteWait::kGone;
      if ((p.revents & POLLOUT) != 0) return WriteWait::kReady;
      if (ProbeCarrier()) return WriteWait::kGone;
      continue;
    }
    pollfd p[2] = {{outFd_, POLLOUT, 0}, {plat::SignalFd(), POLLIN, 0}};
    const nfds_t n = p[1].fd >= 0 ? 2 : 1;
    const int r = PollRetry(p, n, static_cast<int>(slice));
    if (r < 0) return WriteWait::kGone;
    if (r == 0) {
      if (ProbeCarrier()) return WriteWait::kGone;
      continue;
    }
    if ((p[0].revents & kGone) != 0) return WriteWait::kGone;
    if ((p[0].revents & POLLOUT) != 0) return WriteWait::kReady;
    if (n == 2 && p[1].revents != 0) {
      // A signal: a hang-up is seen above; a resized console is drawn.
      plat::DrainSignalFd();
      plat::FlushScreen();
    }
  }
}

void FdLink::Drain(long maxMillis) {
  if (!open_ || lost_ || outFd_ < 0 || maxMillis <= 0) return;
  struct stat st {};
  if (fstat(outFd_, &st) != 0) return;
  long long until = plat::MonotonicMillis() + maxMillis;
  // What tells the bytes the other side has not taken yet: a socket's send
  // queue (not sent or not acknowledged), what waits in a pipe, a serial
  // line's output queue.  A pseudo-terminal's side never learns what the
  // other side has read: there the door stays a while after its last write.
  unsigned long request = 0;
  bool serialLine = false;
  if (S_ISSOCK(st.st_mode)) {
    request = SIOCOUTQ;
  } else if (S_ISFIFO(st.st_mode)) {
    request = FIONREAD;
  } else if (S_ISCHR(st.st_mode) && isatty(outFd_) == 1) {
    serialLine = HasModemLines(outFd_);
    if (serialLine) request = TIOCOUTQ;
    else until = std::min(until, lastWriteMillis_ + kPtyLingerMillis);
  } else {
    return;  // a file: nothing waits for a reader
  }
  for (;;) {
    if (plat::HangupRequested()) return;
    if (request != 0) {
      int waiting = 0;
      if (ioctl(outFd_, request, &waiting) != 0) return;
      // The driver's queue is empty: what the UART still holds goes out
      // within a few characters' time, where the driver tells.
      unsigned int lsr = TIOCSER_TEMT;
      if (waiting <= 0 && serialLine && ioctl(outFd_, TIOCSERGETLSR, &lsr) != 0)
        lsr = TIOCSER_TEMT;
      if (waiting <= 0 && (lsr & TIOCSER_TEMT) != 0) return;
    }
    const long long left = until - plat::MonotonicMillis();
    if (left <= 0) return;
    // Woken early by a hang-up (a signal, or the other side gone).
    pollfd p[2] = {{outFd_, 0, 0}, {plat::SignalFd(), POLLIN, 0}};
    const nfds_t n = p[1].fd >= 0 ? 2 : 1;
    const long long slice = request != 0 ? std::min<long long>(left, kDrainRecheckMillis) : left;
    if (PollRetry(p, n, static_cast<int>(slice)) < 0) return;
    if ((p[0].revents & kGone) != 0) return;
    if (n == 2 && p[1].revents != 0) {
      plat::DrainSignalFd();
      plat::FlushScreen();  // a resized console is drawn; a hang-up is seen above
    }
  }
}

bool FdLink::Send(std::string_view bytes) {
  if (!open_ || lost_) return false;
  // Most frames go out as they are, without a copy of them on the heap.
  if (!NeedsEncoding(bytes, charset_)) return SendRaw(bytes);
  return SendRaw(EncodeForCaller(bytes, charset_));
}

bool FdLink::SendRaw(std::string_view bytes) {
  if (!open_ || lost_) return false;
  SigpipeHold hold(holdSigpipe_ && output_ != Output::kSocket);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long w = WriteSome(bytes.data() + done, bytes.size() - done, hold.broken);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      lastWriteMillis_ = plat::MonotonicMillis();
      continue;
    }
    // The output is full (or the caller sent XOFF): sleep until it takes
    // more, looking at the carrier now and then.
    if (w == 0) {
      const WriteWait wait = WaitWritable();
      if (wait == WriteWait::kReady) continue;
      // The door is ending the visit: the rest goes nowhere, on purpose.
      if (wait == WriteWait::kDropped) return true;
    }
    MarkLost();
    return false;
  }
  return true;
}

bool FdLink::NoCarrier() {
  if (!open_) return false;
  if (lost_) return true;
  // Without modem lines a hang-up shows in what the link reads, writes and
  // is polled for, and is known already.
  return modemLines_ && ProbeCarrier();
}

bool FdLink::ProbeCarrier() {
  if (!open_) return false;
  if (lost_) return true;
  pollfd p[2] = {{inFd_, 0, 0}, {outFd_, 0, 0}};
  const int r = PollRetry(p, outFd_ != inFd_ ? 2 : 1, 0);
  int status = 0;
  if (r > 0 && ((p[0].revents | p[1].revents) & kGone) != 0)
    MarkLost();
  else if (modemLines_ && ioctl(inFd_, TIOCMGET, &status) == 0 && (status & TIOCM_CAR) == 0)
    MarkLost();
  return lost_;
}

}  // namespace serial
