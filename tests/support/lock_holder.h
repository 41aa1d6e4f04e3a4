// Another process holding a door lock file (QUILLO.LCK) until the object
// goes away: for tests of a node that waits on its neighbour.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/dos.h"

namespace fake {

class LockHolder {
 public:
  // Returns once the other process holds the lock.
  explicit LockHolder(const std::string& lockFile) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(done_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(done_[1]);
      dos::FileLock lock(lockFile);
      char c = 1;
      if (write(ready[1], &c, 1) != 1 || read(done_[0], &c, 1) < 0) _exit(1);
      _exit(0);
    }
    close(done_[0]);
    char c;
    holding_ = pid_ > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
    close(ready[1]);
  }
  ~LockHolder() {
    close(done_[1]);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool Holding() const { return holding_; }

 private:
  int done_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool holding_ = false;
};

}  // namespace fake
