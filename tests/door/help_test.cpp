/*
 * Checks two things. FindInfoOption lets the first argument that starts with "--" decide: "--help"
 * and "--version" match only exactly, and any other such argument is reported as unknown.
 * Single-dash and slash arguments never count. It also checks that each line of kHelpText stays
 * within 79 characters.
 */
#include "door/help.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(HelpTest, TheFirstDoubleDashArgumentDecides) {
  struct Case {
    std::vector<std::string> args;
    InfoOption option;
    std::string argument;
  } const cases[] = {
      {{}, InfoOption::kNone, ""},
      {{"LOCAL"}, InfoOption::kNone, ""},
      {{"/usr/local/door.cfg", "/FD", "/4"}, InfoOption::kNone, ""},
      {{"-h"}, InfoOption::kNone, ""},  // a path, as every other argument
      {{"--help"}, InfoOption::kHelp, "--help"},
      {{"--version"}, InfoOption::kVersion, "--version"},
      {{"door.cfg", "/FD", "--version"}, InfoOption::kVersion, "--version"},
      {{"--version", "--bogus"}, InfoOption::kVersion, "--version"},
      {{"--bogus", "--help"}, InfoOption::kUnknown, "--bogus"},
      {{"--HELP"}, InfoOption::kUnknown, "--HELP"},
      {{"--helpme"}, InfoOption::kUnknown, "--helpme"},
      {{"--help=all"}, InfoOption::kUnknown, "--help=all"},
      {{"--"}, InfoOption::kUnknown, "--"},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Joining the arguments with spaces names the failing case in the trace; an empty list shows
    // as an empty string.
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    InfoRequest r = FindInfoOption(c.args);
    EXPECT_EQ(r.option, c.option);
    EXPECT_EQ(r.argument, c.argument);
  }
}

// The help is read on terminals of 80 columns.
TEST(HelpTest, HelpLinesFitATerminal) {
  // getline splits the text at each newline, so each line is measured on its own.
  std::istringstream in(kHelpText);
  std::string line;
  while (std::getline(in, line)) EXPECT_LE(line.size(), 79u) << line;
}

}  // namespace
