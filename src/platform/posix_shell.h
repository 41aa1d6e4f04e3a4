// The sysop shell: an interactive command interpreter on the sysop's
// terminal, which the door hands over for the time and takes back after.
#pragma once

#include "platform/platform.h"

namespace plat {

class PosixShell : public Shell {
 public:
  // `terminal` is the sysop's terminal, or null when there is none; then
  // there is nobody to type into a shell and Run does nothing.
  explicit PosixShell(Renderer* terminal) : terminal_(terminal) {}
  // Runs $SHELL (else /bin/sh) with -i in a process group of its own that
  // has the terminal, and returns when it ends.  A hang-up signal ends it
  // first: hang-up to its group, a kill after a short grace; then the
  // terminal is taken back.
  void Run() override;

 private:
  Renderer* terminal_;
};

}  // namespace plat
