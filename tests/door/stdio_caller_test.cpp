// /FD: the caller is on standard input and output, always.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/session/session.h"
#include "door/startup.h"
#include "platform/dos.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDoorSys = fs::path(__FILE__).parent_path() / ".." / "dropfiles" / "fixtures" / "full.sys";

// With /FD there is no console to play on, so a drop file that marks a
// local session still serves the caller on standard input and output; its
// rate stays as read, for the write-back.  Without /FD, or with LOCAL on
// the command line, the session is local as the drop file says.
TEST(StdioCaller, ADropFileSayingLocalStillServesTheCaller) {
  struct Case {
    std::vector<std::string> args;
    const char* port;  // DOOR.SYS line 1
    int localMode, opens;
  } cases[] = {
      {{"quillo.cfg", "/FD"}, "COM0:", 0, 1},
      {{"quillo.cfg", "/FD"}, "COM1:", 0, 1},
      {{"quillo.cfg"}, "COM0:", 1, 0},
      {{"quillo.cfg"}, "COM1:", 0, 1},
      {{"quillo.cfg", "/FD", "LOCAL"}, "COM0:", 1, 0},
  };
  for (const Case& c : cases) {
    std::string trace = c.port;
    for (const std::string& a : c.args) trace += " " + a;
    SCOPED_TRACE(trace);
    fake::TempWorkDir dir;
    fake::Platform fp;
    fp.clock.Set(2026, 12, 13, 21, 7, 9);
    Door.DoorTitle = "Quillo";
    Door.DoorVersion = " v2.3";
    Door.DoorBaseName = "QUILLO";
    std::string doorSys = fake::ReadFile(kDoorSys);
    doorSys.replace(0, doorSys.find('\r'), c.port);
    fake::WriteFile("DOOR.SYS", doorSys);
    fake::WriteFile("quillo.cfg", "DOOR.SYS\r\nTest BBS\r\nSam\r\nSysop\r\n");
    std::vector<std::string> args = c.args;
    std::vector<char*> argv{const_cast<char*>("quillo")};
    for (std::string& a : args) argv.push_back(a.data());
    dos::SetCommandTail(static_cast<int>(argv.size()), argv.data());

    StartDoor();
    EXPECT_EQ(Door.LocalMode, c.localMode);
    EXPECT_EQ(fp.link.opens, c.opens);
    EXPECT_EQ(Door.BaudRate, std::string(c.port) == "COM0:" ? "LOCAL" : "38400");
    if (Door.UseFossil == 1 && c.opens == 1) {
      EXPECT_EQ(Door.FossilStatus, 6484);
    }
  }
}

}  // namespace
