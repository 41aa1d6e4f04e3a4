#include "platform/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "door/input.h"
#include "door/session/session.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace {

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

class SignalsTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::InstallSignalHandlers(); }
  void TearDown() override { plat::ClearHangupForTest(); }
};

TEST_F(SignalsTest, HangupSignalsAreRecordedAndWakeWaits) {
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) {
    plat::ClearHangupForTest();
    ASSERT_FALSE(plat::HangupRequested());
    ASSERT_FALSE(Readable(plat::SignalFd()));
    raise(sig);
    EXPECT_TRUE(plat::HangupRequested()) << sig;
    EXPECT_TRUE(Readable(plat::SignalFd())) << sig;
  }
}

TEST_F(SignalsTest, ResizeIsTakenOnce) {
  plat::TakeResize();
  raise(SIGWINCH);
  EXPECT_TRUE(Readable(plat::SignalFd()));
  EXPECT_TRUE(plat::TakeResize());
  EXPECT_FALSE(plat::TakeResize());
  plat::DrainSignalFd();
  EXPECT_FALSE(Readable(plat::SignalFd()));
}

// Runs fn in a child process with the handlers installed; its result is
// the child's exit code, 1000 + the signal when a signal ended it.
int InChild(const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid == 0) {
    plat::InstallSignalHandlers();
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : WEXITSTATUS(status);
}

// A caller gone (SIGPIPE) and a file-size limit (SIGXFSZ) would kill the
// door in the middle of a write: they are ignored, the write that caused
// them fails with its error instead, and neither is taken for a hang-up.
TEST_F(SignalsTest, BrokenPipeAndFileSizeLimitBecomeWriteErrors) {
  fake::TempWorkDir dir;
  EXPECT_EQ(InChild([] {
              raise(SIGPIPE);
              raise(SIGXFSZ);
              int p[2];
              if (pipe(p) != 0) return 1;
              close(p[0]);
              if (write(p[1], "x", 1) != -1 || errno != EPIPE) return 2;
              rlimit limit{4, 4};
              if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
              const int fd = open("big", O_WRONLY | O_CREAT | O_TRUNC, 0600);
              if (fd < 0) return 4;
              if (write(fd, "12345678", 8) != 4) return 5;      // up to the limit
              if (write(fd, "9", 1) != -1 || errno != EFBIG) return 6;  // beyond it
              if (plat::HangupRequested() || Readable(plat::SignalFd())) return 7;
              return 0;
            }),
            0);
}

// Closing a terminal signals the door, and the BBS that closed it may send
// its own signal straight after: together they are one hang-up, which the
// door gets to finish (its drop file written).  Once the first has had its
// time, another one means the BBS insists: the door ends at once.
TEST_F(SignalsTest, SignalsThatComeTogetherAreOneHangup) {
  struct Case {
    const char* name;
    int first, second;
    long graceMillis;
    int exitCode;  // 3: the door went on; 0: ended by the second signal
  } cases[] = {
      {"terminal hang-up, then the BBS's SIGTERM", SIGHUP, SIGTERM, 1000, 3},
      {"the BBS's SIGHUP twice", SIGHUP, SIGHUP, 1000, 3},
      {"SIGTERM after the first had its time", SIGHUP, SIGTERM, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InChild([&] {
                plat::SetRepeatGraceForTest(c.graceMillis);
                raise(c.first);
                raise(c.second);
                return plat::HangupRequested() ? 3 : 4;
              }),
              c.exitCode)
        << c.name;
  }
}

// A BBS that insists (a second hang-up signal, once the first has had its
// time) ends the door at once, even in the middle of a file replacement:
// the temporary being written goes with it.
TEST_F(SignalsTest, EmergencyEndRemovesTheTemporaryBeingWritten) {
  fake::TempWorkDir dir;
  for (bool registered : {true, false}) {
    fake::WriteFile(".QUILLO.BLT.1.abcdef", "half");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      plat::InstallSignalHandlers();
      plat::SetRepeatGraceForTest(0);
      if (registered) plat::SetEmergencyUnlink(".QUILLO.BLT.1.abcdef");
      raise(SIGTERM);
      raise(SIGTERM);
      _exit(3);  // not reached: the second signal ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(std::filesystem::exists(".QUILLO.BLT.1.abcdef"), !registered);
  }
  plat::SetEmergencyUnlink(nullptr);
}

// ... and so does the node's console socket, together with a temporary.
TEST_F(SignalsTest, EmergencyEndRemovesTheConsoleSocket) {
  fake::TempWorkDir dir;
  fake::WriteFile("quillo-node2.sock", "");
  fake::WriteFile(".QUILLO.BLT.1.abcdef", "half");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    plat::InstallSignalHandlers();
    plat::SetRepeatGraceForTest(0);
    plat::SetEmergencySocketUnlink("quillo-node2.sock");
    plat::SetEmergencyUnlink(".QUILLO.BLT.1.abcdef");
    raise(SIGTERM);
    raise(SIGTERM);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(std::filesystem::exists("quillo-node2.sock"));
  EXPECT_FALSE(std::filesystem::exists(".QUILLO.BLT.1.abcdef"));
}

// ... and the node's name of that socket while it is still the door's,
// never a newer door's that took the name meanwhile.
TEST_F(SignalsTest, EmergencyEndRemovesTheNodesNameOnlyWhileItIsTheDoors) {
  fake::TempWorkDir dir;
  for (bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "a newer door took the name" : "the name is the door's");
    fake::WriteFile("quillo-node2.77.sock", "");
    ASSERT_EQ(link("quillo-node2.77.sock", "quillo-node2.sock"), 0);
    struct stat own{};
    ASSERT_EQ(lstat("quillo-node2.77.sock", &own), 0);
    if (taken) {
      fake::WriteFile("quillo-node2.78.sock", "");
      std::filesystem::rename("quillo-node2.78.sock", "quillo-node2.sock");
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      plat::InstallSignalHandlers();
      plat::SetRepeatGraceForTest(0);
      plat::SetEmergencySocketUnlink("quillo-node2.77.sock");
      plat::SetEmergencyNodeSocketUnlink("quillo-node2.sock", own.st_dev, own.st_ino);
      raise(SIGTERM);
      raise(SIGTERM);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(std::filesystem::exists("quillo-node2.77.sock"));
    EXPECT_EQ(std::filesystem::exists("quillo-node2.sock"), taken);
    std::filesystem::remove("quillo-node2.sock");
  }
}

// ... and the caller's terminal that the link took over goes back to the
// BBS as it was handed over.
TEST_F(SignalsTest, EmergencyEndPutsTheCallersTerminalBack) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios cooked{};
  ASSERT_EQ(tcgetattr(slave, &cooked), 0);
  ASSERT_NE(cooked.c_lflag & ICANON, 0u);
  EXPECT_EQ(InChild([&] {
              termios raw = cooked;
              raw.c_lflag &= ~(ICANON | ECHO | ISIG);
              tcsetattr(slave, TCSANOW, &raw);
              plat::SetEmergencyLinkRestore(slave, &cooked);
              plat::SetRepeatGraceForTest(0);
              raise(SIGTERM);
              raise(SIGTERM);
              return 3;  // not reached
            }),
            0);
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, cooked.c_lflag);
  EXPECT_EQ(after.c_iflag, cooked.c_iflag);
  close(slave);
  close(master);
}

// The fake platform forgets a hang-up between tests (and between a fuzz
// target's inputs): that must not stop a timer that is not the watchdog's,
// such as the fuzzer's own hang detection.
TEST_F(SignalsTest, ForgettingAHangupLeavesOtherTimersRunning) {
  itimerval armed{};
  armed.it_value.tv_sec = 100;
  ASSERT_EQ(setitimer(ITIMER_REAL, &armed, nullptr), 0);
  plat::ClearHangupForTest();
  itimerval now{};
  getitimer(ITIMER_REAL, &now);
  EXPECT_GT(now.it_value.tv_sec, 0);
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
}

// The BBS closing the node reaches a waiting read like a lost carrier.
TEST_F(SignalsTest, HangupEndsAWaitingReadAsCarrierLoss) {
  fake::Platform fp;
  fp.clock.Set(2026, 12, 13, 10, 0, 5);
  fake::StartRemoteSession(fp);
  long long before = fp.clock.NowMillis();
  plat::SimulateHangup();
  EXPECT_THROW(GetInput(0, {.promptFg = 15}), plat::ProgramEnd);
  EXPECT_LT(fp.clock.NowMillis() - before, 1000) << "no pause on the way out";
}

}  // namespace
