// A lone ESC typed at a watcher while the door already waits for a key:
// it resolves as the Escape key after the escape time, and the wait ends
// then, not at its own much longer timeout.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "door/session/session.h"
#include "platform/node_console.h"
#include "platform/posix_clock.h"
#include "platform/posix_waiter.h"
#include "platform/watch_protocol.h"
#include "support/asleep.h"
#include "support/fake_platform.h"

namespace {

// Real time, generous margins: the wait would otherwise last 30 s.
TEST(ConsoleEscapeWaitTest, ALoneEscapeDuringAWaitEndsItAtTheEscapeTime) {
  fake::Platform fp;
  fake::StartRemoteSession(fp);
  plat::NodeConsole console{[] { return plat::CallerInfo{"ANN LEE", 42}; }};
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  console.Adopt(sv[0], geteuid(), 4321);
  const auto send = [&](watch::Msg type, const std::string& payload) {
    const std::string bytes = watch::Encode(type, payload);
    ASSERT_EQ(write(sv[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };
  send(watch::Msg::kAttach, "");
  console.Service();

  plat::PosixWaiter waiter(nullptr);
  waiter.SetConsole(&console);
  // The ESC comes once the wait sleeps.
  bool asleep = false;
  std::thread later([&, self = gettid()] {
    asleep = fake::WaitAsleepInPoll(self);
    send(watch::Msg::kKeys, "\x1b");
  });
  const long long start = plat::MonotonicMillis();
  waiter.WaitKeyboard(30000);
  const long long waited = plat::MonotonicMillis() - start;
  later.join();
  EXPECT_TRUE(asleep) << "the wait was never seen asleep";
  EXPECT_LT(waited, 10000);
  EXPECT_EQ(console.ReadKey(), "\x1b");
  close(sv[1]);
}

}  // namespace
