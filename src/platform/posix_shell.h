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
  // Runs $SHELL (else /bin/sh) with -i and returns when it ends.
  void Run() override;

 private:
  Renderer* terminal_;
};

}  // namespace plat
