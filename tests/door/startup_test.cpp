#include "door/startup.h"

#include <gtest/gtest.h>

#include <vector>

#include "door/end.h"
#include "door/session/session.h"
#include "platform/dos.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace {

void SetTail(std::vector<std::string> args) {
  std::vector<char*> argv{const_cast<char*>("quillo")};
  for (std::string& a : args) argv.push_back(a.data());
  dos::SetCommandTail(static_cast<int>(argv.size()), argv.data());
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fp.clock.Set(2026, 12, 13, 21, 7, 9);
    Door.DoorTitle = "Quillo";
    Door.DoorVersion = " v2.3";
    Door.DoorBaseName = "QUILLO";
  }
  fake::TempWorkDir dir;
  fake::Platform fp;
};

TEST_F(StartupTest, LocalSessionFields) {
  SetTail({"local"});
  StartDoor();
  EXPECT_EQ(Door.UserName, "SysOp");
  EXPECT_EQ(Door.FirstName, "SysOp");
  EXPECT_EQ(Door.BbsName, "Local");
  EXPECT_EQ(Door.MinutesAllowed, 999);
  EXPECT_EQ(Door.TimesOn, 1);
  EXPECT_EQ(Door.NodeNumber, 1);
  EXPECT_EQ(Door.ComPort, 1);
  EXPECT_EQ(Door.LocalDisplay, -1);
  EXPECT_EQ(Door.ColorMode, -1);
  EXPECT_EQ(Door.AnsiMode, -1);
  EXPECT_EQ(Door.LocalMode, 1);
  EXPECT_EQ(Door.BaudRate, "LOCAL");
  EXPECT_EQ(Door.LockedBaud, "LOCAL");
  EXPECT_EQ(Door.DropFileKind, 0);
  EXPECT_EQ(Door.OriginalSecurityLevel, 0);
  EXPECT_EQ(fp.screen().RowText(25).substr(14, 12), "Sec(0)=0    ");
  EXPECT_EQ(Door.LogonTimeText, "21:07");
  EXPECT_EQ(Door.LogonMinute, 21 * 60 + 7);
  EXPECT_EQ(Door.LastCallDate, "121326");
  EXPECT_EQ(Door.TimeLeft, 999);
  EXPECT_EQ(Door.CrLf, "\r\n");
  EXPECT_EQ(Door.EscChar, "\x1b");
  EXPECT_EQ(fp.link.opens, 0) << "no port in a local session";
  EXPECT_EQ(fp.screen().RowText(24).substr(0, 15), "1 (LOCAL) SysOp");
  EXPECT_EQ(fp.screen().WindowBottom(), 23);
}

// Each switch is a whole argument: Linux paths hold "/", "local" and "fd"
// without being taken for switches, and the DOS forms work as before.
TEST_F(StartupTest, CommandLineSwitches) {
  struct Case {
    std::vector<std::string> args;
    int irq, fossil;
    bool local;
    std::string config;  // CommandTail afterwards
  } cases[] = {
      {{"C:\\BBS\\DOOR.CFG", "/3", "/FD"}, 3, 1, false, "C:\\BBS\\DOOR.CFG"},
      {{"C:\\BBS\\DOOR.CFG", "/FD", "/3"}, 3, 1, false, "C:\\BBS\\DOOR.CFG"},
      {{"door.cfg", "/12"}, 12, 0, false, "door.cfg"},
      {{"door.cfg", "/4", "/9"}, 4, 0, false, "door.cfg"},  // the first /n counts
      {{"/usr/local/etc/quillo/door.cfg"}, 0, 0, false, "/usr/local/etc/quillo/door.cfg"},
      {{"./fdoors/door.cfg"}, 0, 0, false, "./fdoors/door.cfg"},
      {{"/12/door.cfg", "/fd"}, 0, 1, false, "/12/door.cfg"},
      {{"/srv/bbs/LOCAL/door.cfg", "/7"}, 7, 0, false, "/srv/bbs/LOCAL/door.cfg"},
      {{"C:\\LOCALBBS\\DOOR.CFG"}, 0, 0, false, "C:\\LOCALBBS\\DOOR.CFG"},
      {{"/123", "/FDX"}, 0, 0, false, "/123"},  // no switches: the first names the file
      {{"first.cfg", "second.cfg"}, 0, 0, false, "first.cfg"},
      {{"/home/bbs/my doors/door.cfg"}, 0, 0, false, "/home/bbs/my doors/door.cfg"},
      {{"DOOR.CFG", "LOCAL"}, 0, 0, true, "LOCAL"},
      {{"local"}, 0, 0, true, "LOCAL"},
      {{"/FD", "Local"}, 0, 1, true, "LOCAL"},
      {{"  LOCAL  ", "/5"}, 5, 0, true, "LOCAL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ResetDoorSession();
    Door.DoorBaseName = "QUILLO";
    SetTail(c.args);
    try {
      StartDoor();
    } catch (const plat::ProgramEnd&) {
      // Not local: the configuration file is missing here.
    }
    EXPECT_EQ(Door.IrqNumber, c.irq);
    EXPECT_EQ(Door.UseFossil, c.fossil);
    EXPECT_EQ(Door.UserName == "SysOp", c.local);
    EXPECT_EQ(StartedLocal(), c.local);
    EXPECT_EQ(Door.CommandTail, c.config);
  }
}

TEST_F(StartupTest, IrqFromTheEnvironment) {
  setenv("IRQ", "7", 1);
  const std::vector<std::string> lines[] = {
      {"door.cfg", "/%irq%"},
      {"door.cfg", "%IRQ%"},
      {"/3", "%Irq%", "door.cfg"},  // the environment wins over /n
  };
  for (const auto& args : lines) {
    SCOPED_TRACE(args[1]);
    ResetDoorSession();
    SetTail(args);
    EXPECT_THROW(StartDoor(), plat::ProgramEnd);
    EXPECT_EQ(Door.IrqNumber, 7);
  }
  unsetenv("IRQ");
}

// Linux file names are case-sensitive: the configuration file named is
// the one read, even when another differs from it only in case.
TEST_F(StartupTest, ConfigurationPathKeepsItsCase) {
  fake::WriteFile("Door.cfg", "NOWHERE.TXT\r\nMixed\r\nAnn\r\nLee\r\n");
  fake::WriteFile("DOOR.CFG", "NOWHERE.TXT\r\nUpper\r\nAnn\r\nLee\r\n");
  SetTail({"Door.cfg"});
  EXPECT_THROW(StartDoor(), plat::ProgramEnd);
  EXPECT_EQ(Door.BbsName, "Mixed");
}

TEST_F(StartupTest, NoConfigurationFileNamed) {
  SetTail({});
  EXPECT_THROW(StartDoor(), plat::ProgramEnd);
  EXPECT_EQ(fp.screen().RowText(20).substr(19, 41), "No Configuration file has been specified!");
  EXPECT_FALSE(std::filesystem::exists("TRELLIS.ERR"));
}

TEST_F(StartupTest, MissingConfigurationFileIsReportedInItsSection) {
  SetTail({"missing.cfg"});
  EXPECT_THROW(StartDoor(), plat::ProgramEnd);
  EXPECT_EQ(fake::ReadFile("TRELLIS.ERR").substr(0, 34), "Trellis: ERROR #  53  in Line 10  ");
  EXPECT_EQ(Door.LocalMode, 1);
}

TEST_F(StartupTest, ConfigurationLinesAndPlaceholders) {
  setenv("PCBDRIVE", "C:", 1);
  setenv("PCBDIR", "\\Pcb", 1);
  fake::WriteFile("DOOR.CFG", "  %pcbdrive%%PCBDIR%\\nowhere.txt  \r\n My BBS \r\nAnn\r\nLee\r\n");
  SetTail({"door.cfg"});
  EXPECT_THROW(StartDoor(), plat::ProgramEnd);  // a name that selects no drop file
  EXPECT_EQ(Door.DropFilePath, "C:\\Pcb\\NOWHERE.TXT");
  EXPECT_EQ(Door.BbsName, "My BBS");
  EXPECT_EQ(Door.SysopName, "Ann Lee");
  EXPECT_NE(fp.screen().RowText(2).find("Configuration error!"), std::string::npos);
  unsetenv("PCBDRIVE");
  unsetenv("PCBDIR");
}

// Only LOCAL on the command line makes the quiet local end: a remote
// session whose configuration path holds "local" thanks its caller.
TEST_F(StartupTest, LocalEndFollowsTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    bool local;
  } cases[] = {
      {{"/usr/local/etc/door.cfg"}, false},
      {{"C:\\LOCAL\\DOOR.CFG"}, false},
      {{"door.cfg", "local"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ResetDoorSession();
    fp.screen() = plat::ScreenModel();
    fake::StartRemoteSession(fp);
    fake::TakeSent(fp);
    Door.DropFileKind = 9;
    SetTail(c.args);
    if (c.local) {
      Door.DoorBaseName = "QUILLO";
      StartDoor();
    } else {
      Door.CommandTail = c.args[0];  // as start-up leaves it for a caller
    }
    EXPECT_THROW(EndSession("Y"), plat::ProgramEnd);
    bool returning = false;
    for (int r = 1; r <= 23; ++r)
      returning |= fp.screen().RowText(r).rfind("Returning you to DOS", 0) == 0;
    EXPECT_EQ(returning, c.local);
    EXPECT_EQ(fp.link.sent.find("Thank you for using") != std::string::npos, !c.local);
  }
}

class EndSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::StartRemoteSession(fp); }
  fake::TempWorkDir dir;
  fake::Platform fp;
};

TEST_F(EndSessionTest, LocalEndsWithReturningToDos) {
  fake::StartLocalSession(fp);
  EXPECT_THROW(EndSession("Y"), plat::ProgramEnd);
  EXPECT_EQ(fp.link.sent, "");
  bool found = false;
  for (int r = 1; r <= 23; ++r) found |= fp.screen().RowText(r).rfind("Returning you to DOS", 0) == 0;
  EXPECT_TRUE(found);
}

TEST_F(EndSessionTest, ThanksTheCallerWhenAsked) {
  Door.DropFileKind = 9;
  Door.BbsName = "  Test BBS ";
  EXPECT_THROW(EndSession("y"), plat::ProgramEnd);
  const std::string& sent = fp.link.sent;
  EXPECT_NE(sent.find("Thank you for using " + std::string("\x1b[0m\x1b[1;31;40mQuillo")),
            std::string::npos);
  EXPECT_NE(sent.find("Please wait while \x1b[0m\x1b[1;35;40mTest BBS\x1b[0m\x1b[1;36;40m reloads."),
            std::string::npos);
  EXPECT_FALSE(fp.link.IsOpen());
}

TEST_F(EndSessionTest, PlainCallersAreCentredWithBlanks) {
  Door.DropFileKind = 9;
  Door.AnsiMode = 0;
  EXPECT_THROW(EndSession("Y"), plat::ProgramEnd);
  EXPECT_NE(fp.link.sent.find("\r\n" + std::string(27, ' ') + "Thank you for using Quillo\r\n"),
            std::string::npos);
}

TEST_F(EndSessionTest, NoThanksAndNothingWrittenWithoutADropFile) {
  EXPECT_THROW(EndSession("N"), plat::ProgramEnd);
  EXPECT_EQ(fp.link.sent, "");
  EXPECT_EQ(fp.screen().RowText(20).substr(19, 27), "Error writing System File!!");
}

}  // namespace
