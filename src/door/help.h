// The informational options: `quillo --help` and `quillo --version`.  They
// are answered before any session starts, so they touch no file and leave
// the terminal as it is.  Every other argument that begins with "--" is a
// usage error; the door's own switches keep their meaning.
#pragma once

#include <string>
#include <vector>

enum class InfoOption {
  kNone,     // no argument begins with "--": a normal start
  kHelp,     // --help
  kVersion,  // --version
  kUnknown,  // some other "--" argument
};

struct InfoRequest {
  InfoOption option = InfoOption::kNone;
  std::string argument;  // the "--" argument that decided, as given
};

// The first argument that begins with "--" decides.
InfoRequest FindInfoOption(const std::vector<std::string>& args);

// The whole help: switches, configuration file, environment, exit status.
extern const char* const kHelpText;
