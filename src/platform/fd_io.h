// Small operations on file descriptors that several parts of the platform
// share, and that `quillo watch` (door/watch) runs its loop on: setting a
// descriptor up, waiting on several at once, reading and sending without
// waiting, writing a whole buffer.  Failures leave errno set, as the
// system calls do.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace plat {

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;

// Non-blocking and kept from the programs the door starts (close-on-exec).
void SetNonBlocking(int fd);
// A pipe with both ends set up so; false when none can be made.
bool OpenPipe(int fds[2]);

bool IsTerminal(int fd);
void CloseFd(int fd);

// One descriptor of a wait: what to wait for, and what the wait found.
struct PollEntry {
  int fd = -1;
  bool wantInput = false;
  bool wantOutput = false;
  // Filled by WaitForAny.
  bool readable = false;
  bool writable = false;
  bool hungUp = false;   // the other side closed
  bool failed = false;   // an error condition
  bool invalid = false;  // no such descriptor
  // Anything at all happened on it.
  bool Woke() const { return readable || writable || hungUp || failed || invalid; }
  // A read would not wait: bytes, the end, or an error to take.
  bool InputOrEnd() const { return readable || hungUp || failed; }
};
// Waits until something happens on one of the entries or timeoutMillis
// pass (-1: no limit).  The number of entries woken, 0 at the timeout, -1
// on failure (errno EINTR: a signal came; nothing was waited for).
int WaitForAny(std::span<PollEntry> entries, long timeoutMillis);

// One read: the byte count, 0 at the end, -1 on failure (EAGAIN: nothing
// now; EINTR: a signal came first).
long ReadSome(int fd, void* buffer, std::size_t size);
// The same from a socket, never waiting whatever the descriptor's mode.
long ReceiveSome(int fd, void* buffer, std::size_t size);

// Writes all of `bytes`, again after a signal and after a short write.
// The count written: short on failure, with errno set (ENOSPC when a write
// took nothing).
std::size_t WriteFully(int fd, std::string_view bytes);

// Sends from the front of `out` what the socket takes now, without waiting
// and without SIGPIPE, and removes it from `out`.  False when the other
// side has gone.
bool SendSome(int fd, std::string& out);

}  // namespace plat
