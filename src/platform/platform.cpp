#include "platform/platform.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>

#include "platform/node_console.h"

namespace plat {

Platform& P() {
  static Platform platform;
  return platform;
}

void FlushScreen() {
  Platform& p = P();
  if (p.renderer != nullptr) p.renderer->Flush(p.screen);
  // A watcher sees the picture even when the node has no terminal.
  if (NodeConsole* console = CurrentNodeConsole()) console->OnFlush(p.screen);
}

void ReturnFreeMemory() { ::malloc_trim(0); }

namespace {
void (*gBeforeSleep)() = nullptr;
}  // namespace

void SetBeforeSleep(void (*hook)()) { gBeforeSleep = hook; }

void BeforeSleep() {
  if (gBeforeSleep != nullptr) gBeforeSleep();
}

StandardStreams ReserveStandardStreams() {
  bool open[3];
  for (int fd = 0; fd < 3; ++fd) open[fd] = ::fcntl(fd, F_GETFD) >= 0 || errno != EBADF;
  for (int fd = 0; fd < 3; ++fd) {
    if (open[fd]) continue;
    // The lowest free number: this one, as the lower ones are taken now.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  return {open[0], open[1], open[2]};
}

}  // namespace plat
