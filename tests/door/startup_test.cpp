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

TEST_F(StartupTest, CommandLineSwitches) {
  struct Case {
    std::vector<std::string> args;
    int irq, fossil;
    bool local;
  } cases[] = {
      {{"C:\\BBS\\DOOR.CFG", "/3", "/FD"}, 3, 1, false},
      {{"C:\\BBS\\DOOR.CFG", "/FD", "/3"}, 0, 1, false},
      {{"door.cfg", "/12"}, 12, 0, false},
      {{"C:\\LOCALBBS\\DOOR.CFG"}, 0, 0, true},
      {{"DOOR.CFG", "LOCAL"}, 0, 0, false},  // only the first word names the session
      {{"  LOCAL  /5"}, 5, 0, true},
  };
  for (const Case& c : cases) {
    ResetDoorSession();
    Door.DoorBaseName = "QUILLO";
    SetTail(c.args);
    try {
      StartDoor();
    } catch (const plat::ProgramEnd&) {
      // Not local: the configuration file is missing here.
    }
    EXPECT_EQ(Door.IrqNumber, c.irq) << c.args[0];
    EXPECT_EQ(Door.UseFossil, c.fossil) << c.args[0];
    EXPECT_EQ(Door.UserName == "SysOp", c.local) << c.args[0];
  }
}

TEST_F(StartupTest, IrqFromTheEnvironment) {
  setenv("IRQ", "7", 1);
  SetTail({"door.cfg", "/%irq%"});
  EXPECT_THROW(StartDoor(), plat::ProgramEnd);
  EXPECT_EQ(Door.IrqNumber, 7);
  unsetenv("IRQ");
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
