#include "platform/signals.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/fd_io.h"
#include "platform/posix_clock.h"

namespace plat {

namespace {

// Seconds the door has to end by itself after the first hang-up signal.
constexpr unsigned kHangupGraceSeconds = 10;

// Milliseconds after the first hang-up signal in which another one is
// taken as part of the same hang-up.
constexpr long kRepeatGraceMillis = 1000;

volatile sig_atomic_t gHangup = 0;
// Monotonic milliseconds of the first hang-up signal.
volatile long long gHangupAt = 0;
volatile long gRepeatGrace = kRepeatGraceMillis;
volatile sig_atomic_t gResize = 0;
int gPipe[2] = {-1, -1};
// The stop signals' pipe of a program that takes them its own way.
int gStopPipe[2] = {-1, -1};
void (*volatile gRestore)() = nullptr;

// The caller's terminal to put back.  gLinkSet is cleared before the
// settings change, so the handler never applies half-copied ones.
int gLinkFd = -1;
struct termios gLinkSettings;
volatile sig_atomic_t gLinkSet = 0;

// The temporary being written, for the watchdog to remove: a name in its
// folder, so no longer than a name can be.  gUnlinkSet is cleared before the
// name changes, so the handler never reads a half-copied one.
char gUnlinkPath[NAME_MAX + 1];
int gUnlinkDir = AT_FDCWD;  // the folder gUnlinkPath is relative to
volatile sig_atomic_t gUnlinkSet = 0;
// The node's socket names: bound names, so no longer than a socket address
// holds (a few dozen bytes here rather than pages of every idle door).
char gSocketPath[sizeof(sockaddr_un::sun_path)];
volatile sig_atomic_t gSocketSet = 0;
char gNodeSocketPath[sizeof(sockaddr_un::sun_path)];
volatile sig_atomic_t gNodeSocketSet = 0;
dev_t gNodeSocketDev = 0;
ino_t gNodeSocketIno = 0;

void CopyPath(char* into, std::size_t size, volatile sig_atomic_t& set, const char* path) {
  set = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (path == nullptr) return;
  std::size_t n = std::strlen(path);
  if (n >= size) return;  // longer than any path the system takes
  std::memcpy(into, path, n + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  set = 1;
}

void Wake() {
  if (gPipe[1] < 0) return;
  int savedErrno = errno;
  char byte = 1;
  ssize_t ignored = write(gPipe[1], &byte, 1);  // a full pipe is awake anyway
  (void)ignored;
  errno = savedErrno;
}

// The door did not end in time, or the BBS insists: end now.
[[noreturn]] void EndNow() {
  if (gUnlinkSet) unlinkat(gUnlinkDir, gUnlinkPath, 0);
  if (gSocketSet) unlink(gSocketPath);
  struct stat st;
  if (gNodeSocketSet && lstat(gNodeSocketPath, &st) == 0 && st.st_dev == gNodeSocketDev &&
      st.st_ino == gNodeSocketIno)
    unlink(gNodeSocketPath);
  if (gLinkSet) tcsetattr(gLinkFd, TCSANOW, &gLinkSettings);
  if (gRestore != nullptr) gRestore();
  _exit(0);
}

void OnHangup(int) {
  if (gHangup) {
    if (MonotonicMillis() - gHangupAt >= gRepeatGrace) EndNow();
    return;
  }
  gHangupAt = MonotonicMillis();
  gHangup = 1;
  alarm(kHangupGraceSeconds);
  Wake();
}

void OnAlarm(int) {
  if (gHangup) EndNow();
}

void OnResize(int) {
  gResize = 1;
  Wake();
}

void OnStop(int sig) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  ssize_t ignored = write(gStopPipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

void Handle(int sig, void (*handler)(int)) {
  struct sigaction act{};
  act.sa_handler = handler;
  sigemptyset(&act.sa_mask);
  // No SA_RESTART: a blocked read or write returns, so the door gets to
  // look at the request.
  act.sa_flags = 0;
  sigaction(sig, &act, nullptr);
}

void OpenWakePipe() {
  if (gPipe[0] < 0 && !OpenPipe(gPipe)) gPipe[0] = gPipe[1] = -1;
}

}  // namespace

void InstallResizeHandler() {
  OpenWakePipe();
  Handle(SIGWINCH, OnResize);
}

bool InstallStopHandlers() {
  if (gStopPipe[0] < 0 && !OpenPipe(gStopPipe)) return false;
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) Handle(sig, OnStop);
  signal(SIGPIPE, SIG_IGN);
  InstallResizeHandler();
  return true;
}

int StopFd() { return gStopPipe[0]; }

void InstallSignalHandlers() {
  OpenWakePipe();
  Handle(SIGHUP, OnHangup);
  Handle(SIGTERM, OnHangup);
  Handle(SIGINT, OnHangup);
  Handle(SIGALRM, OnAlarm);
  Handle(SIGWINCH, OnResize);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

bool HangupRequested() { return gHangup != 0; }

bool TakeResize() {
  if (gResize == 0) return false;
  gResize = 0;
  return true;
}

int SignalFd() { return gPipe[0]; }

void DrainSignalFd() {
  if (gPipe[0] < 0) return;
  char buf[64];
  while (read(gPipe[0], buf, sizeof buf) > 0) {
  }
}

void SetEmergencyRestore(void (*restore)()) { gRestore = restore; }

void SetEmergencyLinkRestore(int fd, const struct termios* settings) {
  gLinkSet = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (fd < 0 || settings == nullptr) return;
  gLinkFd = fd;
  gLinkSettings = *settings;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gLinkSet = 1;
}

void SetEmergencyUnlink(const char* path) { SetEmergencyUnlinkAt(AT_FDCWD, path); }

void SetEmergencyUnlinkAt(int dirFd, const char* name) {
  gUnlinkSet = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gUnlinkDir = dirFd;
  CopyPath(gUnlinkPath, sizeof gUnlinkPath, gUnlinkSet, name);
}

void SetEmergencySocketUnlink(const char* path) {
  CopyPath(gSocketPath, sizeof gSocketPath, gSocketSet, path);
}

void SetEmergencyNodeSocketUnlink(const char* path, dev_t dev, ino_t ino) {
  gNodeSocketSet = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gNodeSocketDev = dev;
  gNodeSocketIno = ino;
  CopyPath(gNodeSocketPath, sizeof gNodeSocketPath, gNodeSocketSet, path);
}

void SimulateHangup() {
  gHangupAt = MonotonicMillis();
  gHangup = 1;
  Wake();
}

void ClearHangupForTest() {
  // Only the watchdog's alarm: a fuzzer's own timer must keep running.
  if (gHangup) alarm(0);
  gHangup = 0;
  DrainSignalFd();
}

void SetRepeatGraceForTest(long millis) { gRepeatGrace = millis; }

}  // namespace plat
