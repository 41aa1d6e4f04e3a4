#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/cmdline.h"

namespace {

// /UTF8 is a switch only as a whole argument, like the others: a path that
// holds the letters stays a path.
TEST(CommandLineCharset, Utf8SwitchIsAWholeArgument) {
  struct {
    std::vector<std::string> args;
    bool utf8;
    std::string config;
  } cases[] = {
      {{"door.cfg", "/UTF8"}, true, "door.cfg"},
      {{"/utf8", "door.cfg", "/FD"}, true, "door.cfg"},
      {{"door.cfg", " /Utf8 "}, true, "door.cfg"},
      {{"door.cfg"}, false, "door.cfg"},
      {{"/UTF-8", "door.cfg"}, false, "/UTF-8"},
      {{"/UTF8X"}, false, "/UTF8X"},
      {{"/srv/UTF8/door.cfg"}, false, "/srv/UTF8/door.cfg"},
      {{"UTF8"}, false, "UTF8"},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.utf8, c.utf8) << c.args[0];
    EXPECT_EQ(line.configPath, c.config) << c.args[0];
  }
}

}  // namespace
