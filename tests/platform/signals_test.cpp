#include "platform/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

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

TEST_F(SignalsTest, BrokenPipeAndFileSizeLimitDoNotKill) {
  raise(SIGPIPE);
  raise(SIGXFSZ);
  SUCCEED();
}

// A BBS that insists (a second hang-up signal) ends the door at once, even
// in the middle of a file replacement: the temporary being written goes
// with it.
TEST_F(SignalsTest, EmergencyEndRemovesTheTemporaryBeingWritten) {
  fake::TempWorkDir dir;
  for (bool registered : {true, false}) {
    fake::WriteFile(".QUILLO.BLT.1.abcdef", "half");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      plat::InstallSignalHandlers();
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

// The BBS closing the node reaches a waiting read like a lost carrier.
TEST_F(SignalsTest, HangupEndsAWaitingReadAsCarrierLoss) {
  fake::Platform fp;
  fp.clock.Set(2026, 12, 13, 10, 0, 5);
  fake::StartRemoteSession(fp);
  long long before = fp.clock.NowMillis();
  plat::SimulateHangup();
  EXPECT_THROW(GetInput(0, 0, 10, 0, 1, "", 15, 0, 0, 0, 1), plat::ProgramEnd);
  EXPECT_LT(fp.clock.NowMillis() - before, 1000) << "no pause on the way out";
}

}  // namespace
