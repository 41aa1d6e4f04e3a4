#include "serial/fd_link.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/posix_clock.h"
#include "platform/signals.h"
#include "serial/serial.h"

namespace {

// How long bytes may take to come through a pseudo-terminal: only a fault
// takes this long, so it is generous for a loaded machine.
constexpr int kArrival = 10000;

// A pseudo-terminal whose slave the link opens as COM1; the test plays the
// caller's side on the master.
struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = ptsname(master);
    setenv("TRELLIS_COM1", slave.c_str(), 1);
  }
  ~Pty() { HangUp(); }
  void HangUp() {
    if (master >= 0) close(master);
    master = -1;
  }
  void Type(const std::string& bytes) const {
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  // What the door sent, as far as it arrives within the time.
  std::string Received(std::size_t want, int timeoutMillis = kArrival) const {
    std::string got;
    char buf[256];
    while (got.size() < want) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, timeoutMillis) <= 0) break;
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
};

bool WaitReadable(int fd, int timeoutMillis = kArrival) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMillis) > 0;
}

// Reads n bytes from the link, waiting for them to come in as the door
// does: the link is told that it sleeps, and looks again after.
std::string ReadBytes(serial::FdLink& link, std::size_t n) {
  std::string got;
  while (got.size() < n) {
    int c = link.ReadChar();
    if (c >= 0) {
      got += static_cast<char>(c);
      continue;
    }
    link.DoorSleeps();
    if (!WaitReadable(link.PollFd())) break;
  }
  return got;
}

std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

// Runs fn in a child process; its result is the child's exit code.
int InChild(const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

TEST(FdLink, DevicePathFollowsEnvironmentThenTtyS) {
  setenv("TRELLIS_COM2", "/tmp/modem2", 1);
  setenv("TRELLIS_COM3", "", 1);
  unsetenv("TRELLIS_COM1");
  unsetenv("TRELLIS_COM4");
  struct {
    int port;
    const char* path;
  } cases[] = {
      {1, "/dev/ttyS0"},  {2, "/tmp/modem2"}, {3, "/dev/ttyS2"}, {4, "/dev/ttyS3"},
      {5, "/dev/ttyS4"},  {0x2f8, "/tmp/modem2"}, {0x3f8, "/dev/ttyS0"}, {0x2e8, "/dev/ttyS3"},
      {0, ""},            {-1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(serial::FdLink::DevicePath(c.port), c.path) << c.port;
  unsetenv("TRELLIS_COM2");
  unsetenv("TRELLIS_COM3");
}

TEST(FdLink, DirectModeIsRawBothWays) {
  Pty pty;
  serial::FdLink link;
  EXPECT_EQ(link.Open(1, 4, false), 4);
  ASSERT_TRUE(link.IsOpen());
  EXPECT_FALSE(link.NoCarrier());

  // No output processing: LF is not turned into CR LF.
  ASSERT_TRUE(link.Send("a\nb\r\n"));
  EXPECT_EQ(pty.Received(5), "a\nb\r\n");

  // No echo, no CR-to-LF, no line buffering; DEL arrives as Backspace.
  pty.Type("xy\x7f\r");
  EXPECT_EQ(ReadBytes(link, 4), "xy\b\r");
  EXPECT_EQ(link.ReadChar(), -1);
  EXPECT_FALSE(link.CharWaiting());
  EXPECT_EQ(pty.Received(1, 100), "");
}

TEST(FdLink, MoreThanTheRingArrivesInOrder) {
  Pty pty;
  serial::FdLink link;
  link.Open(1, 0, false);
  std::string sent;
  for (int i = 0; i < 3000; ++i) sent += static_cast<char>('a' + i % 26);
  pty.Type(sent);
  EXPECT_EQ(ReadBytes(link, sent.size()), sent);
}

TEST(FdLink, PurgeDropsRingAndDriverInput) {
  Pty pty;
  serial::FdLink link;
  link.Open(1, 0, false);
  pty.Type("abc");
  ASSERT_TRUE(WaitReadable(link.PollFd()));
  ASSERT_TRUE(link.CharWaiting());  // in the ring now
  pty.Type("def");
  ASSERT_TRUE(WaitReadable(link.PollFd()));  // in the driver now
  link.Purge();
  EXPECT_FALSE(link.HasBuffered());
  EXPECT_FALSE(link.CharWaiting());
  pty.Type("g");
  EXPECT_EQ(ReadBytes(link, 1), "g");
}

// On a terminal (direct mode) and an inherited socket alike: the caller
// hangs up after typing, and the first thing the link does on the line
// finds it, a write (EIO, EPIPE) as well as a read or the wait's poll.
TEST(FdLink, HangUpIsCarrierLossWhicheverCallSeesItFirst) {
  struct {
    const char* name;
    std::function<bool(serial::FdLink&)> seesLoss;
  } cases[] = {
      // Without modem lines, asking alone does not look at the line: the
      // door's wait polls it and hands the link what it found.
      {"the wait's poll", [](serial::FdLink& l) {
         pollfd p{l.PollFd(), POLLIN, 0};
         if (poll(&p, 1, kArrival) != 1) return false;
         l.Polled((p.revents & POLLIN) != 0, (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0);
         return l.NoCarrier();
       }},
      {"CharWaiting", [](serial::FdLink& l) { return !l.CharWaiting() && l.ReadChar() == -1; }},
      {"Send", [](serial::FdLink& l) { return !l.Send("bye"); }},
  };
  for (bool socket : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(socket ? "socket, " : "terminal, ") + c.name);
      Pty pty;
      int sv[2] = {-1, -1};
      serial::FdLink link;
      if (socket) {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        ASSERT_TRUE(link.OpenHandle(sv[0]));
        ASSERT_EQ(write(sv[1], "left over", 9), 9);
      } else {
        link.Open(1, 0, false);
        pty.Type("left over");
      }
      ASSERT_TRUE(WaitReadable(link.PollFd()));
      link.CharWaiting();
      if (socket) close(sv[1]);
      else pty.HangUp();
      EXPECT_TRUE(c.seesLoss(link));
      // Lost stays lost, and nothing buffered keeps a wait from sleeping.
      EXPECT_TRUE(link.NoCarrier());
      EXPECT_FALSE(link.HasBuffered());
      EXPECT_FALSE(link.Send("x"));
      EXPECT_TRUE(link.IsOpen());
      link.Close();
      if (socket) close(sv[0]);
    }
  }
}

TEST(FdLink, MissingDeviceIsAPortWithoutCarrier) {
  setenv("TRELLIS_COM1", "/nonexistent/modem", 1);
  serial::FdLink link;
  EXPECT_EQ(link.Open(1, 3, false), 3);
  EXPECT_TRUE(link.IsOpen());
  EXPECT_TRUE(link.NoCarrier());
  EXPECT_FALSE(link.CharWaiting());
  EXPECT_FALSE(link.Send("x"));
  EXPECT_EQ(link.PollFd(), -1);
  link.Close();
  EXPECT_FALSE(link.IsOpen());
  EXPECT_FALSE(link.NoCarrier());
}

// While the link is open the line is raw and HUPCL is off, so that
// nothing the door does hangs the caller up; closing puts the device back
// exactly as found, HUPCL included: a BBS that hangs up by closing the
// port relies on it.
TEST(FdLink, CloseRestoresTheDeviceExactlyAsFound) {
  for (bool hupcl : {true, false}) {
    SCOPED_TRACE(hupcl ? "HUPCL set" : "HUPCL clear");
    Pty pty;
    int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);  // keeps the settings observable
    ASSERT_GE(slave, 0);
    termios before{};
    tcgetattr(slave, &before);
    if (hupcl) before.c_cflag |= HUPCL;
    else before.c_cflag &= ~HUPCL;
    tcsetattr(slave, TCSANOW, &before);
    tcgetattr(slave, &before);

    serial::FdLink link;
    link.Open(1, 0, false);
    termios open{};
    tcgetattr(slave, &open);
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(open.c_oflag & OPOST, 0u);
    EXPECT_EQ(open.c_cflag & HUPCL, 0u);
    EXPECT_NE(open.c_iflag & IXON, 0u);
    EXPECT_EQ(open.c_cflag & CSIZE, before.c_cflag & CSIZE);

    link.Close();
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(after.c_cc), NCCS),
              std::string(reinterpret_cast<char*>(before.c_cc), NCCS));
    close(slave);
  }
}

// FOSSIL mode works on the process's own standard input and output, so it
// runs in a child.  Exit codes name the failed check.
TEST(FdLink, FossilModeUsesStandardInputAndOutput) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const std::string typed = "hi\x7f";
  ASSERT_EQ(write(in[1], typed.data(), typed.size()), 3);
  close(in[1]);  // the caller hangs up after typing

  int code = InChild([&] {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(out[0]);
    serial::FdLink link;
    if (link.Open(1, 0, true) != 0x1954) return 1;
    if (!link.Send("ok")) return 2;
    if (link.ReadChar() != 'h' || link.ReadChar() != 'i' || link.ReadChar() != 8) return 3;
    if (link.CharWaiting()) return 4;  // end of input: carrier gone
    if (!link.NoCarrier()) return 5;
    link.Close();
    if (fcntl(0, F_GETFD) < 0 || fcntl(1, F_GETFD) < 0) return 6;
    return 0;
  });
  EXPECT_EQ(code, 0);
  close(out[1]);
  char buf[8] = {};
  EXPECT_EQ(read(out[0], buf, sizeof buf), 2);
  EXPECT_EQ(std::string(buf), "ok");
  close(in[0]);
  close(out[0]);

  EXPECT_EQ(InChild([] {
              close(0);
              serial::FdLink link;
              return link.Open(1, 0, true) == 0 && !link.IsOpen() ? 0 : 1;
            }),
            0)
      << "no standard input: no FOSSIL answer";
}

// A BBS hands its pseudo-terminal over cooked.  While the link is open it
// is raw: no echo, no line editing, no signals from keys, no CR or LF
// translation, no output processing, no XON/XOFF; closing puts every
// setting back as found.
TEST(FdLink, FossilModeTerminalIsRawWhileOpen) {
  Pty pty;
  EXPECT_EQ(InChild([&] {
              int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
              if (slave < 0) return 1;
              dup2(slave, 0);
              dup2(slave, 1);
              termios cooked{};
              tcgetattr(0, &cooked);
              cooked.c_iflag |= ICRNL | IXON | IXOFF;
              cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
              cooked.c_oflag |= OPOST | ONLCR;
              tcsetattr(0, TCSANOW, &cooked);
              serial::FdLink link;
              if (link.Open(1, 0, true) != 0x1954) return 2;
              termios t{};
              tcgetattr(0, &t);
              if ((t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN)) != 0) return 3;
              if ((t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY)) != 0) return 4;
              if ((t.c_oflag & OPOST) != 0) return 5;
              link.Close();
              tcgetattr(0, &t);
              if (t.c_iflag != cooked.c_iflag || t.c_oflag != cooked.c_oflag ||
                  t.c_lflag != cooked.c_lflag || t.c_cflag != cooked.c_cflag)
                return 6;
              return 0;
            }),
            0);
}

// The idle-time refresh puts the link's settings back where something
// changed them, without closing the line or dropping a byte either way.
TEST(FdLink, RefreshPutsTheSettingsBackAndLosesNothing) {
  for (bool fossil : {false, true}) {
    SCOPED_TRACE(fossil ? "FOSSIL mode" : "direct mode");
    Pty pty;
    EXPECT_EQ(InChild([&] {
                int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
                if (slave < 0) return 1;
                if (fossil) {
                  dup2(slave, 0);
                  dup2(slave, 1);
                }
                serial::FdLink link;
                link.Open(1, 0, fossil);
                termios raw{};
                tcgetattr(slave, &raw);
                pty.Type("ab");
                if (!WaitReadable(slave)) return 2;
                // Someone makes the line cooked again.
                termios cooked = raw;
                cooked.c_lflag |= ICANON | ECHO;
                tcsetattr(slave, TCSANOW, &cooked);
                link.Refresh();
                termios after{};
                tcgetattr(slave, &after);
                if (after.c_lflag != raw.c_lflag || after.c_iflag != raw.c_iflag) return 3;
                pty.Type("c");
                if (ReadBytes(link, 3) != "abc") return 4;
                if (link.NoCarrier() || !link.IsOpen()) return 5;
                if (!link.Send("ok")) return 6;
                return 0;
              }),
              0);
    EXPECT_EQ(pty.Received(2), "ok");
  }
}

// Standard input and output belong to the BBS as well: the link never
// changes their file descriptions' flags (its writes go through a
// description of its own) and leaves them open.
TEST(FdLink, FossilModeLeavesTheBbsDescriptorsAlone) {
  Pty pty;
  EXPECT_EQ(InChild([&] {
              int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
              if (slave < 0) return 1;
              dup2(slave, 0);
              dup2(slave, 1);
              close(slave);
              const int in = fcntl(0, F_GETFL), out = fcntl(1, F_GETFL);
              const std::size_t open = OpenDescriptors();
              serial::FdLink link;
              if (link.Open(1, 0, true) != 0x1954) return 2;
              if (!link.Send(std::string(3000, 'x'))) return 3;
              if (fcntl(0, F_GETFL) != in || fcntl(1, F_GETFL) != out) return 4;
              link.Close();
              if (fcntl(0, F_GETFL) != in || fcntl(1, F_GETFL) != out) return 5;
              // The link's own description is closed again.
              if (OpenDescriptors() != open) return 6;
              return 0;
            }),
            0);
  EXPECT_EQ(pty.Received(3000), std::string(3000, 'x'));
}

// A caller who takes nothing more (the BBS stopped reading their side)
// holds a write only while the caller is there: it gives up when the door
// has to end (a hang-up signal) or the other side has gone, on a terminal,
// a pipe or a socket, through the link's own description or the BBS's.
TEST(FdLink, BlockedWriteGivesUpWhenTheCallerHasGoneOrTheDoorMustEnd) {
  enum Kind { kPty, kPipe, kSocket };
  const char* kindNames[] = {"terminal", "pipe", "socket"};
  for (Kind kind : {kPty, kPipe, kSocket}) {
    for (bool shared : {false, true}) {
      for (bool hangupSignal : {true, false}) {
        SCOPED_TRACE(std::string(kindNames[kind]) + (shared ? ", shared" : ", own") +
                     (hangupSignal ? ", hang-up signal" : ", other side gone"));
        EXPECT_EQ(InChild([&] {
                    plat::InstallSignalHandlers();
                    signal(SIGALRM, SIG_DFL);
                    alarm(20);  // a write that never gives up fails the test
                    int other = -1;  // the BBS's side
                    if (kind == kPty) {
                      other = posix_openpt(O_RDWR | O_NOCTTY);
                      if (other < 0 || grantpt(other) != 0 || unlockpt(other) != 0) return 1;
                      int slave = open(ptsname(other), O_RDWR | O_NOCTTY);
                      dup2(slave, 0);
                      dup2(slave, 1);
                      close(slave);
                    } else if (kind == kPipe) {
                      int in[2], out[2];
                      if (pipe(in) != 0 || pipe(out) != 0) return 1;
                      dup2(in[0], 0);
                      dup2(out[1], 1);
                      close(in[0]);
                      close(out[1]);
                      other = out[0];  // in[1] stays open: no end of input
                    } else {
                      int sv[2];
                      if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 1;
                      dup2(sv[0], 0);
                      dup2(sv[0], 1);
                      close(sv[0]);
                      other = sv[1];
                    }
                    serial::FdLink::UseSharedOutputForTest(shared);
                    serial::FdLink link;
                    if (link.Open(1, 0, true) != 0x1954) return 2;
                    const pthread_t writer = pthread_self();
                    std::thread later([&] {
                      std::this_thread::sleep_for(std::chrono::milliseconds(100));
                      if (hangupSignal) {
                        pthread_kill(writer, SIGTERM);  // the BBS closing the node
                      } else {
                        close(other);
                      }
                    });
                    const auto start = std::chrono::steady_clock::now();
                    const bool sent = link.Send(std::string(4 << 20, 'x'));
                    const auto took = std::chrono::steady_clock::now() - start;
                    later.join();
                    if (sent) return 3;
                    if (took > std::chrono::seconds(10)) return 4;
                    if (!link.NoCarrier()) return 5;
                    if ((fcntl(1, F_GETFL) & O_NONBLOCK) != 0) return 6;
                    return 0;
                  }),
                  0);
      }
    }
  }
}

// A caller who is still connected but takes nothing at all (a terminal
// left in XOFF, a side nobody reads) cannot hold the node for good: after
// the stall limit, and not before it, the write gives up as for a caller
// gone.  A slow reader that keeps taking bytes is never cut off, however
// much longer than the limit the whole write takes.
TEST(FdLink, StalledCallerIsGoneButASlowOneIsNot) {
  constexpr long kLimit = 1000;
  // A run in which the machine kept the slow reader from reading for the
  // whole limit tested nothing: it is tried again.
  constexpr int kStarved = 10;
  for (bool reads : {false, true}) {
    SCOPED_TRACE(reads ? "slow reader" : "nobody reads");
    int result = kStarved;
    for (int attempt = 0; attempt < 5 && result == kStarved; ++attempt) {
      result = InChild([&] {
        signal(SIGALRM, SIG_DFL);
        alarm(60);  // a write that never gives up fails the test
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 1;
        dup2(sv[0], 0);
        dup2(sv[0], 1);
        close(sv[0]);
        serial::FdLink::SetStallMillisForTest(kLimit);
        serial::FdLink link;
        if (link.Open(1, 0, true) != 0x1954) return 2;
        std::atomic<bool> stop{false};
        std::atomic<long long> longestGap{0};
        const long long start = plat::MonotonicMillis();
        // 16 KiB every 50 ms: the megabyte takes seconds.
        std::thread reader([&] {
          static char buf[16384];
          long long last = start;
          while (reads && !stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const ssize_t n = read(sv[1], buf, sizeof buf);
            const long long now = plat::MonotonicMillis();
            longestGap = std::max(longestGap.load(), now - last);
            last = now;
            if (n <= 0) break;
          }
        });
        const bool sent = link.Send(std::string(1 << 20, 'x'));
        const long long took = plat::MonotonicMillis() - start;
        stop = true;
        shutdown(sv[1], SHUT_RD);
        reader.join();
        if (reads && !sent && longestGap >= kLimit) return kStarved;
        if (sent != reads) return 3;
        if (link.NoCarrier() == reads) return 4;
        if (took < kLimit) return 5;  // gave up early, or the reader was not slow
        return 0;
      });
    }
    EXPECT_EQ(result, 0);
  }
}

// A write to a caller who takes nothing lets the door serve the sysop: the
// installed hook runs with the descriptor the write waits on, a second at
// most at a time.  What the door sends from inside it (the visit ending)
// is dropped with the rest of the waiting write, which then returns at
// once, and nothing more goes to that caller; the caller does not count
// as gone.
TEST(FdLink, StalledWriteServesTheDoorWhichMayDropTheRest) {
  EXPECT_EQ(InChild([] {
              signal(SIGALRM, SIG_DFL);
              alarm(20);  // a write that never returns fails the test
              int sv[2];
              if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 1;
              serial::FdLink link;
              serial::InstallLink(&link);
              if (!link.OpenHandle(sv[0])) return 2;
              static int calls = 0, waitedOn = -2;
              static long longest = 0;
              serial::InstallWriteWaitHook([](int fd, long millis) {
                waitedOn = fd;
                longest = std::max(longest, millis);
                if (++calls == 3) {
                  SendString("Thank you");
                  return;
                }
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 10);
              });
              SendString(std::string(4 << 20, 'x'));
              if (calls != 3) return 3;
              if (waitedOn != sv[0] || longest > 1000 || longest <= 0) return 4;
              if (!serial::OutputDropped()) return 5;
              if (link.NoCarrier() || NoCarrier() != 0) return 6;
              std::string got;
              char buf[65536];
              ssize_t n;
              while ((n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0)
                got.append(buf, static_cast<std::size_t>(n));
              if (got.empty() || got.size() >= (4u << 20)) return 7;
              if (got.find_first_not_of('x') != std::string::npos) return 8;
              SendString("more");
              if (recv(sv[1], buf, sizeof buf, MSG_DONTWAIT) != -1) return 9;
              serial::InstallWriteWaitHook(nullptr);
              serial::InstallLink(nullptr);
              return 0;
            }),
            0);
}

// The caller's side on a socket, a pipe or a pseudo-terminal, as the BBS
// hands it over on standard input and output; `caller` is the far end the
// caller reads (a pseudo-terminal's master).  In a child process, with
// standard input and output replaced.
struct StdioCaller {
  enum Kind { kSocket, kPipe, kPty };
  static const char* Name(Kind kind) {
    return kind == kSocket ? "socket" : kind == kPipe ? "pipe" : "pseudo-terminal";
  }
  explicit StdioCaller(Kind kind) {
    if (kind == kSocket) {
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
      dup2(sv[0], 0);
      dup2(sv[0], 1);
      close(sv[0]);
      caller = sv[1];
    } else if (kind == kPipe) {
      int in[2], out[2];
      if (pipe(in) != 0 || pipe(out) != 0) return;
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]);
      close(out[1]);
      typing = in[1];
      caller = out[0];
    } else {
      caller = posix_openpt(O_RDWR | O_NOCTTY);
      if (caller < 0 || grantpt(caller) != 0 || unlockpt(caller) != 0) return;
      const int slave = open(ptsname(caller), O_RDWR | O_NOCTTY);
      dup2(slave, 0);
      dup2(slave, 1);
      close(slave);
    }
  }
  // Reads everything there is, 300 ms from now (a relay's pace), on a
  // thread of its own; `read` counts the bytes.
  void ReadLater() {
    reader = std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      char buf[65536];
      pollfd p{caller, POLLIN, 0};
      while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
        const ssize_t n = read(caller, buf, sizeof buf);
        if (n <= 0) break;
        read_ += static_cast<std::size_t>(n);
      }
      done = true;
    });
  }
  ~StdioCaller() {
    if (reader.joinable()) reader.join();
  }
  int caller = -1;
  int typing = -1;
  std::thread reader;
  std::atomic<std::size_t> read_{0};
  std::atomic<bool> done{false};
};

// At the end of a visit the door waits until the caller's side has taken
// its last output: a socket's peer and a pipe's reader have read it all,
// and on a pseudo-terminal, which cannot tell, the door stays a second
// after its last write.  Never past the bound.
TEST(FdLink, DrainWaitsUntilTheCallersSideHasTakenTheOutput) {
  for (auto kind : {StdioCaller::kSocket, StdioCaller::kPipe, StdioCaller::kPty}) {
    SCOPED_TRACE(StdioCaller::Name(kind));
    EXPECT_EQ(InChild([kind] {
                signal(SIGALRM, SIG_DFL);
                alarm(20);  // a drain that never returns fails the test
                StdioCaller side(kind);
                serial::FdLink link;
                if (link.Open(1, 0, true) != 0x1954) return 1;
                const std::string goodbye(2000, 'x');  // the line holds it all
                if (!link.Send(goodbye)) return 2;
                const long long sent = plat::MonotonicMillis();
                side.ReadLater();
                link.Drain(10000);
                const long long took = plat::MonotonicMillis() - sent;
                if (kind == StdioCaller::kPty) {
                  if (took < serial::FdLink::kPtyLingerMillis - 50) return 3;
                  if (took >= 9000) return 4;
                } else if (!side.done || side.read_ != goodbye.size()) {
                  return 5;
                }
                return 0;
              }),
              0);
  }
}

// Nobody reads: the drain ends at its bound.  A hang-up signal, or the
// other side gone, ends it at once.
TEST(FdLink, DrainEndsAtItsBoundOrAtAHangUp) {
  enum End { kBound, kSignal, kGone };
  const char* names[] = {"bound", "hang-up signal", "other side gone"};
  for (auto kind : {StdioCaller::kSocket, StdioCaller::kPipe, StdioCaller::kPty}) {
    for (End end : {kBound, kSignal, kGone}) {
      SCOPED_TRACE(std::string(StdioCaller::Name(kind)) + ", " + names[end]);
      EXPECT_EQ(InChild([kind, end] {
                  plat::InstallSignalHandlers();
                  signal(SIGALRM, SIG_DFL);
                  alarm(20);
                  StdioCaller side(kind);
                  serial::FdLink link;
                  if (link.Open(1, 0, true) != 0x1954) return 1;
                  if (!link.Send("Thank you for using Quillo")) return 2;
                  if (end == kSignal) plat::SimulateHangup();
                  if (end == kGone) close(side.caller);
                  const long bound = end == kBound ? 200 : 60000;
                  const long long start = plat::MonotonicMillis();
                  link.Drain(bound);
                  const long long took = plat::MonotonicMillis() - start;
                  if (end == kBound && took > 10000) return 3;
                  if (end != kBound && took > 10000) return 4;
                  return 0;
                }),
                0);
    }
  }
}

// A key read that found the line empty need not look again until the door
// sleeps (its wait polls); but a key that came meanwhile, while the door
// sent a screen, is found by a look for one (CharWaiting, as a check for a
// key that cuts output short makes), and by the first key read after a
// sleep.  On every kind of standard input, blocking as the BBS gave it.
TEST(FdLink, AKeyThatCameAfterTheLineWasEmptiedIsFound) {
  for (auto kind : {StdioCaller::kSocket, StdioCaller::kPipe, StdioCaller::kPty}) {
    SCOPED_TRACE(StdioCaller::Name(kind));
    EXPECT_EQ(InChild([kind] {
                signal(SIGALRM, SIG_DFL);
                alarm(20);  // a read that blocks fails the test
                StdioCaller side(kind);
                const int typing = side.typing >= 0 ? side.typing : side.caller;
                serial::FdLink link;
                if (link.Open(1, 0, true) != 0x1954) return 1;
                auto type = [&](const char* key) {
                  return write(typing, key, 1) == 1 && WaitReadable(0);
                };
                if (!type("a") || link.ReadChar() != 'a') return 2;  // the line is empty now
                if (!type("b") || !link.Send(std::string(2000, 'x'))) return 3;
                if (!link.CharWaiting() || link.ReadChar() != 'b') return 4;
                if (!type("c")) return 5;
                link.DoorSleeps();
                if (link.ReadChar() != 'c') return 6;
                if (link.ReadChar() != -1 || link.CharWaiting()) return 7;
                return 0;
              }),
              0);
  }
}

// A caller on a TCP connection who hangs up is seen by the look for a key
// itself (end of file; the connection shows no hang-up to a poll), and the
// carrier-loss event is raised there, not at some later step.
TEST(FdLink, ALookForAKeyThatFindsTheCallerGoneRaisesTheEvent) {
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 1), 0);
  ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int door = accept(server, nullptr, nullptr);
  ASSERT_GE(door, 0);
  close(server);

  serial::FdLink link;
  serial::InstallLink(&link);
  ASSERT_EQ(OpenHandlePort(door), 1);
  static int raised = 0;
  raised = 0;
  ArmCarrierEvent([] { ++raised; });
  close(caller);
  ASSERT_TRUE(WaitReadable(door));
  EXPECT_EQ(CharWaiting(), 0);
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(NoCarrier(), 1);
  DisarmCarrierEvent();
  ClosePort();
  serial::InstallLink(nullptr);
  close(door);
}

// In FOSSIL mode the port number means nothing: a drop file that names
// port 0 (a local session) still gets standard input and output.
TEST(FdLink, FossilPortZeroIsStandardInputAndOutput) {
  EXPECT_EQ(InChild([] {
              int in[2], out[2];
              if (pipe(in) != 0 || pipe(out) != 0) return 1;
              dup2(in[0], 0);
              dup2(out[1], 1);
              serial::FdLink link;
              serial::InstallLink(&link);
              int irq = 0;
              OpenPort(0, irq, 1);
              if (irq != 0x1954 || PortOpen() != 1) return 2;
              ClosePort();
              irq = 5;
              OpenPort(0, irq, 0);
              if (irq != 5 || PortOpen() != 0) return 3;
              serial::InstallLink(nullptr);
              return 0;
            }),
            0);
}

// Telnet on a real line: a negotiation split over two writes gives the
// door nothing, its refusal goes out on the line as it is, CR LF is one
// Enter, and the door's own 255 goes out as a blank.
TEST(FdLink, TelnetIsCleanedOnTheLineAndRefusalsGoOutRaw) {
  Pty pty;
  serial::FdLink link;
  link.Open(1, 0, false);
  pty.Type("\xff\xfd");
  ASSERT_TRUE(WaitReadable(link.PollFd()));
  EXPECT_FALSE(link.CharWaiting());
  EXPECT_FALSE(link.HasBuffered());
  EXPECT_EQ(pty.Received(1, 100), "") << "no answer before the option byte";
  pty.Type("\x18");
  ASSERT_TRUE(WaitReadable(link.PollFd()));
  EXPECT_FALSE(link.CharWaiting());
  EXPECT_FALSE(link.HasBuffered());
  EXPECT_EQ(link.ReadChar(), -1);
  EXPECT_EQ(pty.Received(3), "\xff\xfc\x18");

  pty.Type("5\r\n\xff\xff");
  EXPECT_EQ(ReadBytes(link, 3), "5\r\xff");
  EXPECT_EQ(link.ReadChar(), -1);

  ASSERT_TRUE(link.Send("a\xff" "b"));
  EXPECT_EQ(pty.Received(3), "a b");
}

// A UTF-8 caller on a socket, as a BBS's relay hands one over: the door's
// CP437 goes out as UTF-8, telnet never reaches the decoder as text, and a
// character split over writes comes in as its CP437 byte.
TEST(FdLink, Utf8CallerBothWaysOverASocket) {
  EXPECT_EQ(InChild([] {
              int sv[2];
              if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 1;
              dup2(sv[0], 0);
              dup2(sv[0], 1);
              close(sv[0]);
              serial::FdLink link;
              link.SetCharset(serial::Charset::kUtf8);
              if (link.Open(1, 0, true) != 0x1954) return 2;
              if (!link.Send("\x1b[1m\xdb\xff\xc9\r\n")) return 3;
              const std::string want = "\x1b[1m\u2588 \u2554\r\n";
              std::string got(want.size(), '\0');
              if (read(sv[1], got.data(), got.size()) != static_cast<ssize_t>(want.size())) return 4;
              if (got != want) return 5;
              // é split inside the character, a DO inside the split.
              if (write(sv[1], "\xc3", 1) != 1) return 6;
              if (!WaitReadable(0) || link.CharWaiting()) return 7;
              if (write(sv[1], "\xff\xfd\x01\xa9x", 5) != 5) return 8;
              if (ReadBytes(link, 2) != "\x82x") return 9;
              char answer[4] = {};
              if (read(sv[1], answer, 3) != 3 || std::string(answer, 3) != "\xff\xfc\x01") return 10;
              return 0;
            }),
            0);
}

// Purging reads through the filter: a subnegotiation cut by the purge
// does not swallow the keys after it, and a request is still answered.
TEST(FdLink, PurgeKeepsTheTelnetStateInStep) {
  Pty pty;
  serial::FdLink link;
  link.Open(1, 0, false);
  pty.Type("junk\xff\xfa\x18");
  ASSERT_TRUE(WaitReadable(link.PollFd()));
  EXPECT_TRUE(link.CharWaiting());  // the filter is inside the subnegotiation now
  pty.Type(std::string("\x00xterm\xff\xf0\xff\xfb\x03", 11));
  ASSERT_TRUE(WaitReadable(link.PollFd()));
  link.Purge();
  EXPECT_FALSE(link.HasBuffered());
  EXPECT_EQ(pty.Received(3), "\xff\xfe\x03");
  pty.Type("ok");
  EXPECT_EQ(ReadBytes(link, 2), "ok");
}

TEST(FdLink, BrokenPipeNeitherKillsNorLeavesSigpipeIgnored) {
  EXPECT_EQ(InChild([] {
              signal(SIGPIPE, SIG_DFL);
              int out[2];
              if (pipe(out) != 0) return 1;
              dup2(out[1], 1);
              close(out[0]);  // nobody reads the caller's side any more
              serial::FdLink link;
              if (link.Open(1, 0, true) != 0x1954) return 2;
              if (link.Send("x")) return 3;
              if (!link.NoCarrier()) return 4;
              // The sysop's shell must inherit the default disposition.
              struct sigaction now {};
              sigaction(SIGPIPE, nullptr, &now);
              if (now.sa_handler != SIG_DFL) return 5;
              sigset_t pending;
              sigpending(&pending);
              if (sigismember(&pending, SIGPIPE)) return 6;
              return 0;
            }),
            0);
}

}  // namespace

namespace {

// An inherited socket is the caller: bytes both ways without the shared
// description's flags changing, kept from the door's children, never shut
// down or closed by the link (the BBS holds the same connection), and the
// caller's end of file is carrier loss.
TEST(FdLink, InheritedSocketIsTheCallerAndStaysTheBbss) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const int door = sv[0], caller = sv[1];
  const int flagsBefore = fcntl(door, F_GETFL);

  serial::FdLink link;
  ASSERT_TRUE(link.OpenHandle(door));
  EXPECT_TRUE(link.IsOpen());
  EXPECT_EQ(link.PollFd(), door);
  EXPECT_EQ(fcntl(door, F_GETFL), flagsBefore);
  EXPECT_NE(fcntl(door, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_FALSE(link.CharWaiting()) << "an empty socket never holds the read";

  ASSERT_EQ(write(caller, "5\r", 2), 2);
  EXPECT_EQ(ReadBytes(link, 2), "5\r");
  EXPECT_TRUE(link.Send("Move #1"));
  char buf[16] = {};
  ASSERT_TRUE(WaitReadable(caller));
  EXPECT_EQ(read(caller, buf, sizeof buf), 7);
  EXPECT_EQ(std::string(buf, 7), "Move #1");

  link.Close();
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(fcntl(door, F_GETFL), flagsBefore) << "the descriptor is still the BBS's";
  ASSERT_EQ(write(door, "bbs", 3), 3) << "not shut down";
  ASSERT_TRUE(WaitReadable(caller));
  EXPECT_EQ(read(caller, buf, sizeof buf), 3);

  // The caller hangs up: end of file is the carrier gone, and a send after
  // it neither blocks nor kills the door.
  ASSERT_TRUE(link.OpenHandle(door));
  close(caller);
  ASSERT_TRUE(WaitReadable(link.PollFd()));
  EXPECT_FALSE(link.CharWaiting());
  EXPECT_TRUE(link.NoCarrier());
  EXPECT_FALSE(link.Send("Thanks"));
  link.Close();
  close(door);
}

// An inherited terminal is a serial line: raw as in direct mode, HUPCL
// off, put back exactly as found (HUPCL on again) and left open.
TEST(FdLink, InheritedTerminalIsRawAndPutBack) {
  Pty pty;
  const int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before{};
  tcgetattr(slave, &before);
  before.c_cflag |= HUPCL;
  before.c_lflag |= ICANON | ECHO;
  tcsetattr(slave, TCSANOW, &before);
  const int flagsBefore = fcntl(slave, F_GETFL);

  serial::FdLink link;
  ASSERT_TRUE(link.OpenHandle(slave));
  termios open{};
  tcgetattr(slave, &open);
  EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(open.c_oflag & OPOST, 0u);
  EXPECT_EQ(open.c_cflag & HUPCL, 0u);
  EXPECT_EQ(fcntl(slave, F_GETFL), flagsBefore);

  pty.Type("8\r");
  EXPECT_EQ(ReadBytes(link, 2), "8\r");
  EXPECT_TRUE(link.Send("to "));
  EXPECT_EQ(pty.Received(3), "to ");

  link.Close();
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_NE(after.c_cflag & HUPCL, 0u);
  EXPECT_GE(fcntl(slave, F_GETFD), 0) << "left open";
  close(slave);
}

TEST(FdLink, InheritedHandleThatIsNoCallerIsRefused) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const int file = open("/proc/self/exe", O_RDONLY);
  ASSERT_GE(file, 0);
  const int closed = dup(file);
  close(closed);
  struct Case {
    const char* what;
    int fd;
    serial::Handle kind;
  } cases[] = {
      {"pipe", p[0], serial::Handle::kOther},
      {"regular file", file, serial::Handle::kOther},
      {"closed", closed, serial::Handle::kClosed},
      {"negative", -1, serial::Handle::kClosed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serial::FdLink link;
    EXPECT_EQ(link.Inspect(c.fd), c.kind);
    EXPECT_FALSE(link.OpenHandle(c.fd));
    EXPECT_FALSE(link.IsOpen());
  }
  close(p[0]);
  close(p[1]);
  close(file);
}

}  // namespace
