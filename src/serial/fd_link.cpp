#include "serial/fd_link.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace serial {

namespace {

constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;
constexpr int kFossilAnswer = 0x1954;
// How long a blocked send sleeps before it looks at the carrier again.
constexpr int kSendRecheckMillis = 1000;
// Purging a descriptor that is not a terminal reads at most this much, so a
// caller who floods the line cannot hold the door in the purge.
constexpr std::size_t kPurgeLimit = 64 * 1024;

// Raw input and output, keeping speed, character size, parity and the flow
// control settings.
void MakeRaw(termios& t) {
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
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
// broken pipe raised.  Ignoring the signal for the whole process instead
// would be inherited by the sysop's shell and the programs run from it.
class SigpipeHold {
 public:
  SigpipeHold() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeHold() {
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
  sigset_t pipe_;
  sigset_t old_;
  bool wasPending_ = false;
};

}  // namespace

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
    if (fcntl(0, F_GETFL) < 0 || fcntl(1, F_GETFL) < 0) return 0;
    open_ = true;
    inFd_ = 0;
    outFd_ = 1;
    if (isatty(0) == 1 && tcgetattr(0, &saved_) == 0) {
      savedValid_ = true;
      termios raw = saved_;
      MakeRaw(raw);
      tcsetattr(0, TCSANOW, &raw);
    }
    modemLines_ = HasModemLines(0);
    return kFossilAnswer;
  }

  open_ = true;
  const std::string path = DevicePath(port);
  const int fd = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    lost_ = true;
    return irq;
  }
  ownsFd_ = true;
  inFd_ = outFd_ = fd;
  if (tcgetattr(fd, &saved_) == 0) {
    savedValid_ = true;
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
      if (tcsetattr(fd, TCSANOW, &u) == 0) break;
    }
  }
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMBIS, &lines);  // fails harmlessly where there are no modem lines
  modemLines_ = HasModemLines(fd);
  return irq;
}

void FdLink::Close() {
  if (!open_) return;
  if (savedValid_) {
    termios t = saved_;
    if (ownsFd_) t.c_cflag &= ~HUPCL;  // our close must not hang up the caller
    tcsetattr(inFd_, TCSANOW, &t);
  }
  if (ownsFd_) close(inFd_);
  open_ = fossil_ = lost_ = ownsFd_ = modemLines_ = savedValid_ = false;
  inFd_ = outFd_ = -1;
  head_ = count_ = 0;
}

void FdLink::MarkLost() {
  lost_ = true;
  head_ = count_ = 0;
}

long FdLink::ReadSome(unsigned char* buf, std::size_t size) {
  // poll, then read: standard input keeps the blocking mode the BBS gave it.
  pollfd p{inFd_, POLLIN, 0};
  const int r = PollRetry(&p, 1, 0);
  if (r <= 0) return 0;
  if ((p.revents & POLLIN) == 0) return -1;  // hung up, nothing left to read
  ssize_t n;
  do n = read(inFd_, buf, size);
  while (n < 0 && errno == EINTR);
  if (n > 0) return static_cast<long>(n);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  return -1;  // end of file, or EIO from a terminal that hung up
}

void FdLink::Fill() {
  if (!open_ || lost_ || count_ == kRingSize) return;
  unsigned char buf[kRingSize];
  const long n = ReadSome(buf, kRingSize - count_);
  if (n < 0) {
    MarkLost();
    return;
  }
  for (long i = 0; i < n; ++i) ring_[(head_ + count_++) % kRingSize] = buf[i];
}

bool FdLink::CharWaiting() {
  Fill();
  return count_ > 0;
}

int FdLink::ReadChar() {
  if (count_ == 0) Fill();
  if (count_ == 0) return -1;
  const unsigned char c = ring_[head_];
  head_ = (head_ + 1) % kRingSize;
  --count_;
  return c == 127 ? 8 : c;
}

void FdLink::Purge() {
  head_ = count_ = 0;
  if (!open_ || lost_) return;
  if (isatty(inFd_) == 1) {
    tcflush(inFd_, TCIFLUSH);
    return;
  }
  unsigned char buf[kRingSize];
  for (std::size_t total = 0; total < kPurgeLimit;) {
    const long n = ReadSome(buf, sizeof buf);
    if (n < 0) {
      MarkLost();
      return;
    }
    if (n == 0) return;
    total += static_cast<std::size_t>(n);
  }
}

bool FdLink::Send(std::string_view bytes) {
  if (!open_ || lost_) return false;
  SigpipeHold hold;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = write(outFd_, bytes.data() + done, bytes.size() - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The driver is full (or the caller sent XOFF): sleep until it takes
      // more, looking at the carrier now and then.
      pollfd p{outFd_, POLLOUT, 0};
      const int r = PollRetry(&p, 1, kSendRecheckMillis);
      if ((r > 0 && (p.revents & kGone) != 0) || (r == 0 && NoCarrier())) {
        MarkLost();
        return false;
      }
      continue;
    }
    if (w < 0 && errno == EPIPE) hold.broken = true;
    MarkLost();
    return false;
  }
  return true;
}

bool FdLink::NoCarrier() {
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
