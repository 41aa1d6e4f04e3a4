#include "platform/posix_waiter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/posix_clock.h"
#include "platform/signals.h"
#include "platform/tty_keyboard.h"
#include "serial/fd_link.h"
#include "support/asleep.h"

namespace {

using plat::MonotonicMillis;

// Real time on a machine that may be loaded (sanitizers, ctest -j): a wait
// that should end early is given a long timeout and passes when it ends
// well before it, so only a wait that sleeps its whole time fails.
constexpr long kLongWait = 30000;
constexpr long long kEarly = 10000;

// A keyboard on a pipe and a link on a pseudo-terminal, both as the door
// would have them.
class PosixWaiterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(keys_), 0);
    keyboard_ = std::make_unique<plat::TtyKeyboard>(keys_[0]);
    waiter_ = std::make_unique<plat::PosixWaiter>(keyboard_.get());
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    setenv("TRELLIS_COM1", ptsname(master_), 1);
    link_.Open(1, 0, false);
    ASSERT_FALSE(link_.NoCarrier());
    serial::InstallLink(&link_);
    waiter_->SetLink(&link_);
  }
  void TearDown() override {
    serial::InstallLink(nullptr);
    link_.Close();
    CloseFd(master_);
    CloseFd(keys_[0]);
    CloseFd(keys_[1]);
  }
  static void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  void Press(const std::string& bytes) { ASSERT_EQ(write(keys_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void CallerTypes(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

  // Milliseconds that one wait took.
  long long Timed(const std::function<void()>& wait) {
    const long long start = MonotonicMillis();
    wait();
    return MonotonicMillis() - start;
  }
  long long Wait(long timeout) { return Timed([&] { waiter_->Wait(timeout); }); }

  // Does something once the wait that follows sleeps in the kernel; the
  // test fails when that wait is never seen asleep.
  void Later(std::function<void()> act) {
    actedInTheWait_ = false;
    later_ = std::thread([this, waiter = gettid(), act = std::move(act)] {
      actedInTheWait_ = fake::WaitAsleepInPoll(waiter);
      act();
    });
  }
  void JoinLater() {
    if (later_.joinable()) later_.join();
    EXPECT_TRUE(actedInTheWait_) << "the wait was never seen asleep";
  }

  int keys_[2] = {-1, -1};
  int master_ = -1;
  std::unique_ptr<plat::TtyKeyboard> keyboard_;
  std::unique_ptr<plat::PosixWaiter> waiter_;
  serial::FdLink link_;
  std::thread later_;
  std::atomic<bool> actedInTheWait_{false};
};

TEST_F(PosixWaiterTest, TimesOutWhenNothingComes) {
  EXPECT_GE(Wait(150), 140);
  EXPECT_GE(Timed([&] { waiter_->WaitKeyboard(150); }), 140);
}

TEST_F(PosixWaiterTest, ReturnsWhenInputArrivesDuringTheWait) {
  struct {
    const char* name;
    std::function<void()> arrive;
    std::function<bool()> check;
  } cases[] = {
      {"caller's byte", [&] { CallerTypes("z"); }, [&] { return link_.ReadChar() == 'z'; }},
      {"sysop's key", [&] { Press("k"); }, [&] { return keyboard_->ReadKey() == "k"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Later(c.arrive);
    EXPECT_LT(Wait(kLongWait), kEarly);
    JoinLater();
    EXPECT_TRUE(c.check());
  }
}

TEST_F(PosixWaiterTest, WaitKeyboardIgnoresTheCaller) {
  CallerTypes("z");
  EXPECT_GE(Timed([&] { waiter_->WaitKeyboard(150); }), 140);
  Later([&] { Press("k"); });
  EXPECT_LT(Timed([&] { waiter_->WaitKeyboard(kLongWait); }), kEarly);
  JoinLater();
}

// The wait of a write that the caller holds up: it ends when the output
// takes more or the sysop presses a key, and sleeps through the caller's
// typing (which the write cannot take in).
TEST_F(PosixWaiterTest, WaitOutputEndsForRoomOrASysopKeyNotForTheCaller) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
  const std::string chunk(65536, 'x');
  while (write(sv[0], chunk.data(), chunk.size()) > 0) {
  }
  CallerTypes("z");
  EXPECT_GE(Timed([&] { waiter_->WaitOutput(sv[0], 150); }), 140);
  // The key is taken after its case: a key left waiting would end the
  // next wait before it slept.
  struct {
    const char* name;
    std::function<void()> arrive;
    std::function<void()> check;
  } cases[] = {
      {"sysop's key", [&] { Press("k"); }, [&] { EXPECT_EQ(keyboard_->ReadKey(), "k"); }},
      {"room for output", [&] {
         char buf[65536];
         while (read(sv[1], buf, sizeof buf) > 0) {
         }
       }, [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Later(c.arrive);
    EXPECT_LT(Timed([&] { waiter_->WaitOutput(sv[0], kLongWait); }), kEarly);
    JoinLater();
    c.check();
  }
  close(sv[0]);
  close(sv[1]);
}

TEST_F(PosixWaiterTest, ReturnsAtOnceWhileInputIsBuffered) {
  // Nothing new on either descriptor: what was taken in must not be slept on.
  Press("ab");
  Wait(1000);
  EXPECT_EQ(keyboard_->ReadKey(), "a");
  EXPECT_LT(Wait(kLongWait), kEarly) << "decoded key waiting";
  EXPECT_EQ(keyboard_->ReadKey(), "b");

  CallerTypes("xy");
  Wait(1000);
  EXPECT_EQ(link_.ReadChar(), 'x');
  EXPECT_LT(Wait(kLongWait), kEarly) << "byte in the link's ring";
}

// Telnet that the caller's side sends by itself (a negotiation, a window
// size) is no key: the wait sleeps on through it, answers the request on
// the line, and still wakes for the key that follows.
TEST_F(PosixWaiterTest, TelnetAloneDoesNotEndTheWait) {
  Later([&] { CallerTypes(std::string("\xff\xfd\x01\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0", 12)); });
  EXPECT_GE(Wait(400), 390);
  JoinLater();
  EXPECT_FALSE(link_.HasBuffered());
  char buf[8];
  pollfd p{master_, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, kLongWait), 1);
  ASSERT_EQ(read(master_, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "\xff\xfc\x01");

  Later([&] { CallerTypes("\xff\xf1z"); });
  EXPECT_LT(Wait(kLongWait), kEarly);
  JoinLater();
  EXPECT_EQ(link_.ReadChar(), 'z');
}

TEST_F(PosixWaiterTest, LoneEscapeEndsTheWaitAfterTheEscapeTime) {
  Press("\x1b");
  Wait(1000);
  EXPECT_EQ(keyboard_->ReadKey(), "");  // may still become a sequence
  EXPECT_LT(Wait(kLongWait), kEarly);
  EXPECT_EQ(keyboard_->ReadKey(), "\x1b");
}

// A source that went away keeps signalling; after its first report every
// later wait must sleep its full time.
TEST_F(PosixWaiterTest, DeadSourcesDoNotMakeWaitsSpin) {
  struct {
    const char* name;
    std::function<void()> kill;
  } cases[] = {
      {"caller hangs up", [&] { CloseFd(master_); }},
      {"keyboard pipe closed", [&] { CloseFd(keys_[1]); }},
      {"keyboard at end of file", [&] {
         CloseFd(keys_[0]);
         keys_[0] = open("/dev/null", O_RDONLY);
         keyboard_ = std::make_unique<plat::TtyKeyboard>(keys_[0]);
         waiter_ = std::make_unique<plat::PosixWaiter>(keyboard_.get());
         waiter_->SetLink(&link_);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.kill();
    Wait(100);  // may return at once: that is the report
    long long total = 0;
    for (int i = 0; i < 5; ++i) total += Wait(100);
    EXPECT_GE(total, 450);
  }
}

// The caller hangs up after the door last looked at the carrier and
// before it sleeps: the wait ends at once for the door to see it, rather
// than sleep through the hang-up until it times out.
TEST_F(PosixWaiterTest, AHangUpJustBeforeTheWaitEndsItAtOnce) {
  CloseFd(master_);
  EXPECT_LT(Wait(kLongWait), kEarly);
  EXPECT_TRUE(link_.NoCarrier());
}

// A resized terminal is drawn anew at once, and the wait is not cut short:
// a pause on the sysop's screen lasts as long with a resize in it.  The
// same for the key and link wait and for the clock's whole-second pause.
TEST_F(PosixWaiterTest, ResizeRedrawsAndTheWaitGoesOn) {
  struct CountingRenderer : plat::Renderer {
    int flushes = 0;
    void Flush(const plat::ScreenModel&) override { ++flushes; }
    void Suspend() override {}
    void Resume() override {}
  };
  plat::PosixClock clock;
  const std::pair<const char*, std::function<void()>> waits[] = {
      {"wait", [&] { waiter_->Wait(400); }},
      {"pause", [&] { clock.Sleep(400); }},
  };
  plat::InstallSignalHandlers();
  for (const auto& [name, wait] : waits) {
    CountingRenderer renderer;
    plat::P().renderer = &renderer;
    Later([] { kill(getpid(), SIGWINCH); });
    const long long took = Timed(wait);
    JoinLater();
    plat::P().renderer = nullptr;
    plat::TakeResize();
    EXPECT_GE(took, 350) << name;
    EXPECT_GE(renderer.flushes, 2) << name << ": drawn before the wait and after the resize";
  }
}

TEST_F(PosixWaiterTest, HangUpDuringAWaitEndsItPromptly) {
  Later([&] { CloseFd(master_); });
  EXPECT_LT(Wait(kLongWait), kEarly);
  JoinLater();
  EXPECT_TRUE(link_.NoCarrier());
}

}  // namespace
