#include "platform/posix_shell.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/signals.h"
#include "platform/posix_clock.h"

namespace plat {

namespace {

// How long a shell has to end after its hang-up before it is killed; well
// inside the time the door itself has after a hang-up signal.
constexpr long long kHangupGraceMillis = 2000;
// Without a process descriptor the wait looks at the shell this often.
constexpr int kReapPollMillis = 500;

// A descriptor that becomes readable when the process ends; -1 when the
// kernel has none.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// True once the shell has ended and been reaped (or is not ours to wait for).
bool Reaped(pid_t pid) {
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno == EINTR) continue;
    return r < 0;
  }
}

// Waits until the shell has ended (true), or until a hang-up signal comes
// when `stopOnHangup`, or `timeoutMillis` passes (-1: no limit).
bool WaitForShell(pid_t pid, int pidFd, long long timeoutMillis, bool stopOnHangup) {
  const long long deadline = timeoutMillis < 0 ? -1 : MonotonicMillis() + timeoutMillis;
  for (;;) {
    if (Reaped(pid)) return true;
    if (stopOnHangup && HangupRequested()) return false;
    long long wait = -1;
    if (deadline >= 0) {
      wait = deadline - MonotonicMillis();
      if (wait <= 0) return false;
    }
    if (pidFd < 0) wait = wait < 0 ? kReapPollMillis : std::min<long long>(wait, kReapPollMillis);
    pollfd fds[2];
    nfds_t count = 0;
    if (pidFd >= 0) fds[count++] = {pidFd, POLLIN, 0};
    const int signalIndex = SignalFd() >= 0 ? static_cast<int>(count) : -1;
    if (signalIndex >= 0) fds[count++] = {SignalFd(), POLLIN, 0};
    int r = poll(fds, count, static_cast<int>(wait));
    if (r > 0 && signalIndex >= 0 && fds[signalIndex].revents != 0) DrainSignalFd();
  }
}

// Makes a process group the terminal's foreground, also from the
// background (where the change would otherwise stop the caller).
void GiveTerminal(pid_t group) {
  sigset_t ttou, saved;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &saved);
  tcsetpgrp(STDIN_FILENO, group);
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

// Signals the shell's process group (the shell alone, should it have no
// group of its own).
void SignalShell(pid_t pid, int sig) {
  if (kill(-pid, sig) != 0) kill(pid, sig);
}

}  // namespace

void PosixShell::Run() {
  BeforeSleep();
  if (terminal_ == nullptr || HangupRequested()) return;
  terminal_->Suspend();

  const char* shell = std::getenv("SHELL");
  if (shell == nullptr || *shell == '\0') shell = "/bin/sh";
  // The shell runs in a process group of its own that has the terminal:
  // Ctrl-C and Ctrl-\ there are meant for the shell, not the door, and the
  // door can end the shell with everything it started.
  const bool foreground = tcgetpgrp(STDIN_FILENO) == getpgrp();

  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (foreground) GiveTerminal(getpid());
    // What the door ignores would stay ignored across exec.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execl(shell, shell, "-i", static_cast<char*>(nullptr));
    execl("/bin/sh", "sh", "-i", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid > 0) {
    // Either side may get here first.
    setpgid(pid, pid);
    if (foreground) tcsetpgrp(STDIN_FILENO, pid);
    const int pidFd = OpenPidFd(pid);
    if (!WaitForShell(pid, pidFd, -1, true)) {
      // The BBS closes the node: the shell goes first, so that nothing is
      // left running on the sysop's terminal.
      SignalShell(pid, SIGHUP);
      SignalShell(pid, SIGCONT);
      if (!WaitForShell(pid, pidFd, kHangupGraceMillis, false)) {
        SignalShell(pid, SIGKILL);
        WaitForShell(pid, pidFd, -1, false);
      }
    }
    if (pidFd >= 0) close(pidFd);
  }

  // Takes the terminal back (from the background, until it is done).
  if (foreground && tcgetpgrp(STDIN_FILENO) != getpgrp()) GiveTerminal(getpgrp());
  terminal_->Resume();
}

}  // namespace plat
