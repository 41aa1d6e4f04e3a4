/*
 * Thin wrappers over poll, read, recv, write and send that keep errno as the system calls leave
 * it. WaitForAny turns each PollEntry's wishes into a pollfd and copies the results back, while
 * WriteFully and SendSome loop until their bytes are taken or a failure stops them.
 */
#include "platform/fd_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace plat {

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Also marks the descriptor close-on-exec, so programs the door starts do not inherit it.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

bool OpenPipe(int fds[2]) {
  if (pipe(fds) != 0) return false;
  SetNonBlocking(fds[0]);
  SetNonBlocking(fds[1]);
  return true;
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

void CloseFd(int fd) { close(fd); }

int WaitForAny(std::span<PollEntry> entries, long timeoutMillis) {
  std::vector<pollfd> fds(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PollEntry& e = entries[i];
    fds[i] = {e.fd, static_cast<short>((e.wantInput ? POLLIN : 0) | (e.wantOutput ? POLLOUT : 0)), 0};
  }
  // A negative timeout means no limit, and anything past int range is capped: 3000000000 becomes
  // INT_MAX.
  const int timeout = timeoutMillis < 0 ? -1 : timeoutMillis > INT_MAX ? INT_MAX : static_cast<int>(timeoutMillis);
  const int r = poll(fds.data(), static_cast<nfds_t>(fds.size()), timeout);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // On a timeout or failure every flag is cleared, so nothing from an earlier wait is left
    // behind.
    const short got = r > 0 ? fds[i].revents : 0;
    PollEntry& e = entries[i];
    e.readable = (got & POLLIN) != 0;
    e.writable = (got & POLLOUT) != 0;
    e.hungUp = (got & POLLHUP) != 0;
    e.failed = (got & POLLERR) != 0;
    e.invalid = (got & POLLNVAL) != 0;
  }
  return r;
}

long ReadSome(int fd, void* buffer, std::size_t size) {
  return static_cast<long>(read(fd, buffer, size));
}

long ReceiveSome(int fd, void* buffer, std::size_t size) {
  return static_cast<long>(recv(fd, buffer, size, MSG_DONTWAIT));
}

std::size_t WriteFully(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that took nothing is reported as ENOSPC, so the caller sees a full disk.
      if (n == 0) errno = ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool SendSome(int fd, std::string& out) {
  while (!out.empty()) {
    const ssize_t n = send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      // Drops the sent prefix, so the next call starts at the first unsent byte.
      out.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The socket is full for now: the rest stays in out for a later call.
      return true;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace plat
