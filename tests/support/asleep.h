// Real-time tests that must act in the middle of a wait: the act comes
// once the waiting thread is seen asleep in poll(), not after a guessed
// delay that a loaded machine may overrun (the act landing before the wait
// or after it, and the test passing without testing its point).
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace fake {

// Generous: a wait that began is seen asleep within milliseconds; only a
// thread that never waits takes this long.
constexpr long kAsleepBoundMillis = 30000;

// True once thread `tid` of this process sleeps in poll() or ppoll(),
// false when that is not seen within timeoutMillis.  The kernel names the
// system call a thread is blocked in, and says "running" otherwise.
inline bool WaitAsleepInPoll(pid_t tid, long timeoutMillis = kAsleepBoundMillis) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
  for (;;) {
    std::ifstream in(path);
    long number = -1;
    if (in >> number) {
#ifdef SYS_poll
      if (number == SYS_poll) return true;
#endif
      if (number == SYS_ppoll) return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace fake
