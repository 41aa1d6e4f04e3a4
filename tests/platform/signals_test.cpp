#include "platform/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include "door/input.h"
#include "door/session/session.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"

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
