// The door's command line.  Each switch is a whole argument, so a Linux
// path that holds the letters of a switch ("/usr/local/...", "./fdoors/")
// stays a path:
//
//   LOCAL      any case: a local session for the sysop
//   /FD        the caller is on standard input and output
//   /UTF8      the caller's terminal speaks UTF-8, not code page 437
//   /n         one or two digits: the serial interrupt line
//   %IRQ%      (also /%IRQ%) the interrupt line from the variable IRQ
//
// The first argument that is no switch names the configuration file; later
// ones are ignored, as the words after the path always were.  Blanks around
// an argument do not count, any other character does (a path may hold
// blanks when the BBS quotes it).
#pragma once

#include <string>
#include <vector>

struct CommandLine {
  bool local = false;
  bool fossil = false;
  bool irqFromEnvironment = false;
  bool utf8 = false;
  int irq = -1;            // the first /n; -1 when none
  std::string configPath;  // as given, case kept; "" when none
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

// What `quillo` prints on standard error when it is started without a
// configuration file, after the reason.
extern const char* const kUsageText;
