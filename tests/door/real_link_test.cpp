// The key reader over the real link and the real wait, on each line a BBS
// hands a door: what an echoed key costs in system calls, and a caller who
// hangs up while the door sleeps in its key wait.  The clock, the sysop's
// keyboard and the screen stay the fake platform's.  The door runs in a
// child process: standard input and output become the caller's line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "door/input.h"
#include "door/session/session.h"
#include "platform/posix_waiter.h"
#include "platform/runerror.h"
#include "serial/fd_link.h"
#include "serial/serial.h"
#include "support/asleep.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace {

// An inherited socket (DOOR32.SYS), or the caller's pseudo-terminal or a
// pair of pipes on standard input and output (/FD).
enum class Line { kSocket, kTerminal, kPipes };
constexpr Line kLines[] = {Line::kSocket, Line::kTerminal, Line::kPipes};

const char* Name(Line line) {
  return line == Line::kSocket ? "socket" : line == Line::kTerminal ? "terminal" : "pipes";
}

// Both ends of the caller's line.
struct CallerLine {
  explicit CallerLine(Line kind) : line(kind) {
    if (line == Line::kSocket) {
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
      door = sv[0];
      typing = reading = sv[1];
    } else if (line == Line::kTerminal) {
      typing = reading = posix_openpt(O_RDWR | O_NOCTTY);
      if (typing < 0 || grantpt(typing) != 0 || unlockpt(typing) != 0) return;
      door = open(ptsname(typing), O_RDWR | O_NOCTTY);
    } else {
      int in[2], out[2];
      if (pipe(in) != 0 || pipe(out) != 0) return;
      door = in[0];
      doorOut = out[1];
      typing = in[1];
      reading = out[0];
    }
  }
  bool Made() const { return door >= 0 && typing >= 0; }
  // The caller types.
  bool Type(const std::string& keys) const {
    return write(typing, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }
  // The caller's side goes away.
  void HangUp() {
    close(typing);
    if (reading != typing) close(reading);
    typing = reading = -1;
  }
  // In the door's process: the link opened on the door's end, as the
  // door opens it from a DOOR32.SYS or with /FD.
  bool OpenDoorSide(serial::FdLink& link) {
    if (line == Line::kSocket) return link.OpenHandle(door);
    dup2(door, 0);
    dup2(doorOut >= 0 ? doorOut : door, 1);
    return link.Open(1, 0, true) == 0x1954;
  }
  void CloseDoorSide() {
    close(door);
    if (doorOut >= 0) close(doorOut);
  }

  Line line;
  int door = -1;
  int doorOut = -1;  // pipes: the door's output
  int typing = -1;   // where the caller's keys go in
  int reading = -1;  // where the door's output comes out
};

// The door's side in the child, as far as the key reader needs: a caller
// on the line, the real link installed, the real wait on it.
struct DoorSide {
  explicit DoorSide(CallerLine& line) : waiter(nullptr) {
    signal(SIGPIPE, SIG_IGN);  // as the door's signal handlers leave it
    fp.clock.Set(2026, 12, 13, 10, 0, 5);
    fake::StartRemoteSession(fp);
    Door.DropFileKind = 9;  // nothing to write back
    Door.CursorRow = 18;
    Door.CursorCol = 11;
    serial::InstallLink(&link);
    opened = line.OpenDoorSide(link);
    waiter.SetLink(&link);
    plat::P().waiter = &waiter;
  }
  // The move prompt's read.
  void Read() { GetInput(2, {.promptFg = 15, .autoFinish = false}); }

  fake::Platform fp;
  serial::FdLink link;
  plat::PosixWaiter waiter;
  bool opened = false;
};

// A child's exit code; 1000 + the signal that ended it.
int ExitCode(int status) {
  return WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Runs fn in a child process whose exit code is fn's.
int InChild(const std::function<int()>& fn) {
  const pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  waitpid(pid, &status, 0);
  return ExitCode(status);
}

// --- counting a traced child's system calls ---------------------------------

// The allocator's calls come and go with the heap, not with the key.
bool IsMemoryCall(long nr) {
  return nr == SYS_brk || nr == SYS_mmap || nr == SYS_munmap || nr == SYS_mremap ||
         nr == SYS_madvise || nr == SYS_mprotect;
}

// A poll that may sleep: the door's wait (a poll that only looks has no
// timeout).
bool IsWait(pid_t pid, const __ptrace_syscall_info& call) {
#ifdef SYS_poll
  if (call.entry.nr == SYS_poll) return static_cast<int>(call.entry.args[2]) != 0;
#endif
  if (call.entry.nr != SYS_ppoll) return false;
  if (call.entry.args[2] == 0) return true;  // no timeout at all
  timespec t{};
  errno = 0;
  const long seconds = ptrace(PTRACE_PEEKDATA, pid, call.entry.args[2], nullptr);
  const long nanos = ptrace(PTRACE_PEEKDATA, pid, call.entry.args[2] + sizeof t.tv_sec, nullptr);
  return errno != 0 || seconds != 0 || nanos != 0;
}

std::string CallName(long nr) {
  switch (nr) {
#ifdef SYS_poll
    case SYS_poll: return "poll";
#endif
    case SYS_ppoll: return "ppoll";
    case SYS_read: return "read";
    case SYS_recvfrom: return "recvfrom";
    case SYS_write: return "write";
    case SYS_sendto: return "sendto";
    default: return "#" + std::to_string(nr);
  }
}

// What a traced child did: the calls of each key typed (those after the
// wait it was typed in, up to and with the next wait), and its exit code.
struct Traced {
  std::vector<std::vector<long>> calls;
  int exitCode = -1;
};

// Traces the child `pid`, which stops itself once its door is set up, to
// its end, typing the next of `keys` each time it enters its wait.
Traced CallsPerKey(pid_t pid, CallerLine& line, const std::vector<std::string>& keys) {
  Traced traced;
  std::vector<std::vector<long>>& calls = traced.calls;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return traced;
  if (!WIFSTOPPED(status)) {
    traced.exitCode = ExitCode(status);
    return traced;
  }
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int signal = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, signal) != 0) break;
    signal = 0;
    if (waitpid(pid, &status, 0) != pid) break;
    if (!WIFSTOPPED(status)) {
      traced.exitCode = ExitCode(status);
      return traced;
    }
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);  // the child's own signal goes on to it
      continue;
    }
    __ptrace_syscall_info call{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call) <= 0 ||
        call.op != PTRACE_SYSCALL_INFO_ENTRY || IsMemoryCall(static_cast<long>(call.entry.nr)))
      continue;
    if (!calls.empty()) calls.back().push_back(static_cast<long>(call.entry.nr));
    if (!IsWait(pid, call)) continue;
    // A wait after the last key: the read did not end where it should.
    if (calls.size() == keys.size() || !line.Type(keys[calls.size()])) {
      kill(pid, SIGKILL);
      break;
    }
    calls.emplace_back();
  }
  if (waitpid(pid, &status, 0) == pid) traced.exitCode = ExitCode(status);
  return traced;
}

// An echoed key costs the wait's poll, one read and one write: the carrier
// is known from what the link reads and what the wait's poll finds, and a
// read the wait announced needs no look of its own.
TEST(RealLink, AnEchoedKeyCostsTheWaitOneReadAndOneWrite) {
  const std::vector<std::string> keys = {"1", "\x7f", "2", "\x7f", "3",
                                         "\x7f", "4", "\x7f", "5", "\r"};
  constexpr int kNoTracing = 77;
  for (Line kind : kLines) {
    SCOPED_TRACE(Name(kind));
    fake::TempWorkDir dir;
    CallerLine line(kind);
    ASSERT_TRUE(line.Made());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(60);  // a door that never ends fails the test
      close(line.typing);
      if (line.reading != line.typing) close(line.reading);
      DoorSide door(line);
      if (!door.opened) _exit(2);
      if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kNoTracing);
      raise(SIGSTOP);
      door.Read();
      _exit(Door.InputLine == "5" ? 0 : 3);
    }
    line.CloseDoorSide();
    Traced traced = CallsPerKey(pid, line, keys);
    line.HangUp();
    if (traced.exitCode == kNoTracing) GTEST_SKIP() << "no ptrace here";
    EXPECT_EQ(traced.exitCode, 0);
    std::vector<std::vector<long>>& calls = traced.calls;
    ASSERT_EQ(calls.size(), keys.size()) << "one wait per key";
    calls.pop_back();  // Enter ends the read: no wait follows
    for (std::size_t k = 0; k < calls.size(); ++k) {
      std::string names;
      for (long nr : calls[k]) names += " " + CallName(nr);
      EXPECT_LE(calls[k].size(), 3u) << "key " << k + 1 << ":" << names;
    }
  }
}

// The caller hangs up while the door sleeps in its key wait: the visit
// ends at once as a carrier loss, on every line.
TEST(RealLink, AHangUpDuringTheKeyWaitEndsTheVisit) {
  for (Line kind : kLines) {
    SCOPED_TRACE(Name(kind));
    fake::TempWorkDir dir;
    EXPECT_EQ(InChild([kind] {
                alarm(60);  // a wait that never ends fails the test
                CallerLine line(kind);
                if (!line.Made()) return 1;
                DoorSide door(line);
                if (!door.opened) return 2;
                std::atomic<bool> asleep{false};
                std::thread caller([&line, &asleep, reader = gettid()] {
                  asleep = fake::WaitAsleepInPoll(reader);
                  line.HangUp();
                });
                bool ended = false;
                try {
                  door.Read();
                } catch (const plat::ProgramEnd&) {
                  ended = true;
                }
                caller.join();
                if (!asleep) return 3;
                if (!ended) return 4;
                return Door.CarrierDropped == 1 ? 0 : 5;
              }),
              0);
  }
}

}  // namespace
