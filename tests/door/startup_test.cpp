#include "door/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "door/end.h"
#include "door/session/session.h"
#include "door/session/text.h"
#include "door/timecheck.h"
#include "platform/dos.h"
#include "platform/runerror.h"
#include "platform/signals.h"
#include "screen/local.h"
#include "screen/status.h"
#include "serial/serial.h"
#include "support/fake_platform.h"
#include "support/scoped_env.h"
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

// ---------------------------------------------------------------------------
// A caller from a BBS: configuration file and drop file

namespace fs = std::filesystem;

const fs::path kDropFixtures =
    fs::path(__FILE__).parent_path().parent_path() / "dropfiles" / "fixtures";

// Start-up for a caller, at 21:37:00, from the configuration file and the
// files named (copied from the drop-file fixtures, or given as text).
class RemoteStartupTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    fp.clock.Set(2026, 12, 13, 21, 37, 0);
  }
  // Writes the configuration file; args is the command line (default: its name).
  void Configure(const std::string& dropFile, std::vector<std::string> args = {}) {
    fake::WriteFile("QUILLO.CFG", dropFile + "\r\nRiver BBS\r\nSam\r\nSysop\r\n");
    SetTail(args.empty() ? std::vector<std::string>{"QUILLO.CFG"} : args);
  }
  void CopyFixture(const std::string& name, const std::string& as) {
    fs::copy_file(kDropFixtures / name, as, fs::copy_options::overwrite_existing);
  }
  std::string Row(int r) { return fp.screen().RowText(r); }
};

// The status row as expected: blanks with texts put at their columns.
std::string StatusRow(std::initializer_list<std::pair<int, std::string>> texts) {
  std::string row(80, ' ');
  for (const auto& [col, text] : texts) row.replace(static_cast<size_t>(col - 1), text.size(), text);
  return row;
}

TEST_F(RemoteStartupTest, DoorSysCallerOnBothStatusPages) {
  CopyFixture("full.sys", "DOOR.SYS");
  Configure("DOOR.SYS");
  StartDoor();

  EXPECT_EQ(Door.DropFileKind, 3);
  EXPECT_EQ(Door.LocalMode, 0);
  EXPECT_EQ(Door.FirstName, "ANN");
  EXPECT_EQ(Door.MinutesOnline, 30);  // logged on at 21:07
  EXPECT_EQ(Door.TimeLeft, 60);
  EXPECT_EQ(fp.link.opens, 1);
  EXPECT_TRUE(fp.link.IsOpen());
  EXPECT_EQ(fp.link.sent, "") << "start-up sends the caller nothing";

  // The information page: node, speed with the error-correction mark, name,
  // the door's name centred, minutes online and logon time; the terminal
  // (not yet probed), last call, level, calls, transfers, time left, clock.
  EXPECT_EQ(Row(24), StatusRow({{1, "1 (38400E) ANN LEE"}, {34, "Quillo v2.3"}, {71, " 30"},
                                {75, "21:07"}}));
  EXPECT_EQ(Row(25), StatusRow({{1, "A (12-31-93)  Sec(90)=90"},
                                {27, "Times On=32,767  Up:Dn=12:345"},
                                {60, "HOME=Help"},
                                {71, " 60"},
                                {75, "21:37"}}));
  EXPECT_EQ(fp.screen().At(24, 1).attr, PackAttr(14, 4));
  EXPECT_EQ(fp.screen().At(24, 2).attr, PackAttr(14, 4));
  EXPECT_EQ(fp.screen().At(24, 3).attr, PackAttr(0, 7));
  EXPECT_EQ(fp.screen().At(25, 80).attr, PackAttr(0, 7));
  EXPECT_EQ(fp.screen().WindowBottom(), 23);

  // The help page, with the printer off and page bell and alarm on as the
  // drop file gave them; Home again brings the caller back.
  StatusHelp();
  EXPECT_EQ(Row(24), StatusRow({{1, "1  \x18 = Add Time     \x19 = Subtract Time     "
                                    "\x1a = Add Level     \x1b = Subtract Level "}}));
  EXPECT_EQ(Row(25), "  F3=Print[N]  F4=Page[Y]  F5=Shell  F7=Alarm[Y]  F8=Dump  F9=Display  "
                     "F10=Chat ");
  StatusHelp();
  EXPECT_EQ(Row(24).substr(0, 18), "1 (38400E) ANN LEE");
}

// The carrier-loss event is armed once the port is open: a caller who hangs
// up ends the visit without thanks, and the drop file goes back.
TEST_F(RemoteStartupTest, CarrierLossAfterStartUpWritesTheDropFileBack) {
  CopyFixture("full.sys", "DOOR.SYS");
  Configure("DOOR.SYS");
  StartDoor();
  fp.clock.Advance(5 * 60 * 1000);
  StatusLine();
  fp.link.HangUpAt(fp.clock.NowMillis());
  EXPECT_THROW(CharWaiting(), plat::ProgramEnd);
  EXPECT_EQ(fp.link.sent.find("Thank you"), std::string::npos);
  std::string written = fake::ReadFile("DOOR.SYS");
  EXPECT_NE(written.find("\r\n3600\r\n55\r\nGR\r\n"), std::string::npos) << written;
  EXPECT_FALSE(fp.link.IsOpen());
  EXPECT_FALSE(fs::exists("TRELLIS.ERR"));
}

// A caller the door cannot reach is refused at once: a drop file naming
// port 0 with a caller's speed and no /FD, or /FD with standard input or
// output closed at the start.  The sysop's screen says what is wrong, one
// line is logged, no port is opened and nothing is written back.
TEST_F(RemoteStartupTest, CallersTheDoorCannotReachAreRefused) {
  struct Case {
    const char* what;
    const char* fixture;  // in the drop-file fixtures
    const char* drop;
    std::vector<std::pair<int, std::string>> lines;  // replaced, from 1
    bool fd;
    plat::StandardStreams started;
    const char* headline;  // "" : the caller is served
    const char* why;
  } cases[] = {
      {"SFDOORS.DAT port 0", "sfdoors/SFDOORS.DAT", "SFDOORS.DAT", {{5, "2400"}, {6, "0"}},
       false, {}, "SFDOORS.DAT names no connection to the caller that the door can use!!",
       "Port 0 with a speed of 2400."},
      {"TRIBBS.SYS port 0", "tribbs/TRIBBS.SYS", "TRIBBS.SYS", {{12, "0"}, {13, "2400"}}, false,
       {}, "TRIBBS.SYS names no connection to the caller that the door can use!!",
       "Port 0 with a speed of 2400."},
      {"TRIBBS.SYS port 0 with /FD", "tribbs/TRIBBS.SYS", "TRIBBS.SYS", {{12, "0"}}, true, {},
       "", ""},
      {"SFDOORS.DAT port 2", "sfdoors/SFDOORS.DAT", "SFDOORS.DAT", {}, false, {}, "", ""},
      {"/FD, standard input closed", "full.sys", "DOOR.SYS", {}, true, {false, true, true},
       "/FD names no connection to the caller that the door can use!!",
       "Standard input was closed when the door started."},
      {"/FD, standard output closed", "full.sys", "DOOR.SYS", {}, true, {true, false, true},
       "/FD names no connection to the caller that the door can use!!",
       "Standard output was closed when the door started."},
      {"/FD, both closed", "full.sys", "DOOR.SYS", {}, true, {false, false, false},
       "/FD names no connection to the caller that the door can use!!",
       "Standard input and output were closed when the door started."},
      {"/FD, standard error closed", "full.sys", "DOOR.SYS", {}, true, {true, true, false}, "",
       ""},
      {"no /FD, standard input closed", "full.sys", "DOOR.SYS", {}, false, {false, true, true},
       "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDoorSession();
    Door.DoorBaseName = "QUILLO";
    fp.screen() = plat::ScreenModel();
    fp.link.opens = 0;
    fp.link.Close();
    fs::remove("TRELLIS.ERR");
    plat::P().started = c.started;
    std::string bytes = fake::ReadFile(kDropFixtures / c.fixture);
    std::vector<std::string> lines;
    for (size_t at = 0, next; at < bytes.size(); at = next + 2) {
      next = bytes.find("\r\n", at);
      lines.push_back(bytes.substr(at, next - at));
    }
    for (const auto& [n, text] : c.lines) lines[static_cast<size_t>(n - 1)] = text;
    bytes.clear();
    for (const std::string& line : lines) bytes += line + "\r\n";
    fake::WriteFile(c.drop, bytes);
    Configure(c.drop, c.fd ? std::vector<std::string>{"QUILLO.CFG", "/FD"}
                           : std::vector<std::string>{});
    if (*c.headline == '\0') {
      StartDoor();
      EXPECT_EQ(fp.link.opens, 1);
      EXPECT_FALSE(fs::exists("TRELLIS.ERR"));
      continue;
    }
    std::vector<std::string> shown;
    fp.waiter.onWait = [&] {
      if (shown.empty())
        for (int r : {17, 19, 21}) shown.push_back(Trim(Row(r)));
    };
    const long long start = fp.clock.NowMillis();
    EXPECT_THROW(StartDoor(), plat::ProgramEnd);
    fp.waiter.onWait = nullptr;
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], c.headline);
    EXPECT_EQ(shown[1], c.why);
    EXPECT_NE(shown[2], "");
    EXPECT_LT(fp.clock.NowMillis() - start, 10 * 1000) << "at once";
    EXPECT_EQ(fp.link.opens, 0);
    EXPECT_EQ(fp.link.sent, "");
    const std::string log = fake::ReadFile("TRELLIS.ERR");
    EXPECT_EQ(log.rfind("Trellis: ERROR #  52  in Line 131 ", 0), 0u) << log;
    EXPECT_EQ(log.find("\r\n"), log.size() - 2) << "one line";
    EXPECT_EQ(fake::ReadFile(c.drop), bytes) << "nothing written back";
  }
  plat::P().started = {};
}

// DOS paths as a DOS BBS in an emulator hands them over: the configuration
// file on the command line and the drop file in its line 1 (placeholders
// included) lie in the folder named for their drive.  A drive without one
// is logged in the section that needed it, naming the variable.
TEST_F(RemoteStartupTest, DosDrivePaths) {
  fs::create_directories("dosc/Bbs/Node1");
  fake::WriteFile("dosc/Bbs/Door.Cfg",
                  "%PCBDRIVE%\\BBS\\%PCBNODE%\\DOOR.SYS\r\nRiver BBS\r\nSam\r\nSysop\r\n");
  fake::WriteFile("dosc/Bbs/Node1/door.sys", fake::ReadFile(kDropFixtures / "full.sys"));
  fake::ScopedEnv drive("PCBDRIVE", "c:");
  fake::ScopedEnv node("PCBNODE", "Node1");
  struct Case {
    const char* what;
    const char* configPath;
    bool mapped;
    const char* logged;  // "" : the caller is read
  } cases[] = {
      {"both on drive C", "C:\\BBS\\DOOR.CFG", true, ""},
      {"configuration file on an unnamed drive", "C:\\BBS\\DOOR.CFG", false,
       "Trellis: ERROR #  68  in Line 10 "},
      {"drop file on an unnamed drive", "dosc/Bbs/Door.Cfg", false,
       "Trellis: ERROR #  68  in Line 30 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDoorSession();
    Door.DoorBaseName = "QUILLO";
    fs::remove("TRELLIS.ERR");
    using Value = std::optional<std::string>;
    fake::ScopedEnv folder("TRELLIS_DRIVE_C",
                           c.mapped ? Value(fs::absolute("dosc").string()) : std::nullopt);
    SetTail({c.configPath});
    if (*c.logged == '\0') {
      StartDoor();
      EXPECT_EQ(Door.DropFileKind, 3);
      EXPECT_EQ(Door.UserName, "ANN LEE");
      EXPECT_FALSE(fs::exists("TRELLIS.ERR"));
      continue;
    }
    EXPECT_THROW(StartDoor(), plat::ProgramEnd);
    const std::string log = fake::ReadFile("TRELLIS.ERR");
    EXPECT_EQ(log.rfind(c.logged, 0), 0u) << log;
    EXPECT_NE(log.find(" (set TRELLIS_DRIVE_C to the folder of drive C:)\r\n"), std::string::npos)
        << log;
  }
}

// A caller the drop file marks as local gets no port; LocalMode follows
// the speed the reader left, USERINFO.DAT's speed over DOOR.SYS's port.
TEST_F(RemoteStartupTest, LocalModeFollowsTheSpeedTheReaderLeft) {
  struct Case {
    const char* what;
    std::string doorSysLine1, userinfoLine2;  // "" : a DOOR.SYS caller
    int localMode, opens;
  } cases[] = {
      {"DOOR.SYS on COM1", "COM1:", "", 0, 1},
      {"DOOR.SYS on COM0", "COM0:", "", 1, 0},
      {"DOOR.SYS on COM16", "COM16", "", 1, 0},
      {"USERINFO.DAT LOCAL over COM2", "COM2:", "LOCAL", 1, 0},
      {"USERINFO.DAT 2400 on COM1", "COM1:", "2400", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDoorSession();
    Door.DoorBaseName = "QUILLO";
    fp.link.opens = 0;
    fp.link.Close();
    std::string doorSys = fake::ReadFile((kDropFixtures / "full.sys").string());
    doorSys.replace(0, 5, c.doorSysLine1);
    fake::WriteFile("DOOR.SYS", doorSys);
    if (c.userinfoLine2.empty()) {
      Configure("DOOR.SYS");
    } else {
      std::string userinfo = fake::ReadFile((kDropFixtures / "userinfo.dat").string());
      size_t line2 = userinfo.find("\r\n") + 2;
      userinfo.replace(line2, userinfo.find("\r\n", line2) - line2, c.userinfoLine2);
      fake::WriteFile("USERINFO.DAT", userinfo);
      Configure("USERINFO.DAT");
    }
    StartDoor();
    EXPECT_EQ(Door.LocalMode, c.localMode);
    EXPECT_EQ(fp.link.opens, c.opens);
  }
}

// With /FD the caller's link is the FOSSIL-mode one: when it does not
// answer, the sysop is told and start-up goes on after five seconds.
TEST_F(RemoteStartupTest, FossilModeLinkThatDoesNotAnswer) {
  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "answers" : "silent");
    ResetDoorSession();
    Door.DoorBaseName = "QUILLO";
    fp.screen() = plat::ScreenModel();
    fp.link.fossilPresent = present;
    CopyFixture("full.sys", "DOOR.SYS");
    Configure("DOOR.SYS", {"QUILLO.CFG", "/FD"});
    const long long before = fp.clock.NowMillis();
    StartDoor();
    EXPECT_EQ(Door.UseFossil, 1);
    EXPECT_EQ(Door.FossilStatus, present ? 6484 : 0);
    bool told = Row(10).find("Fossil driver not initialized!") != std::string::npos;
    EXPECT_EQ(told, !present);
    EXPECT_EQ(fp.clock.NowMillis() - before, present ? 0 : DelayMillis(5));
    if (!present) {
      // Centred: (80 - 30) / 2 puts it at column 25.
      EXPECT_EQ(Row(10), std::string(24, ' ') + "Fossil driver not initialized!" +
                             std::string(26, ' '));
    }
  }
}

// Every failure of start-up for a caller: its screen, and one log line
// naming the section, or none where the design logs nothing.
TEST_F(RemoteStartupTest, FailuresShowTheirScreenAndLogOnce) {
  struct Case {
    const char* what;
    std::string config;          // the configuration file's text, "" for none
    std::vector<std::pair<std::string, std::string>> files;
    int screenRow;
    std::string screenText;      // shown on that row during the first pause
    std::string logStart;        // "" : nothing logged
  } cases[] = {
      {"no configuration file", "", {}, 20, "File not found", "Trellis: ERROR #  53  in Line 10 "},
      {"a configuration file of three lines", "DOOR.SYS\r\nRiver BBS\r\nSam\r\n", {}, 20,
       "Input Past End", "Trellis: ERROR #  62  in Line 10 "},
      {"an unknown drop-file name", "CALLER.TXT\r\nRiver BBS\r\nSam\r\nSysop\r\n", {}, 2,
       "Configuration error!  You must specify the path to one of the following:", ""},
      {"DOOR.SYS missing", "DOOR.SYS\r\nRiver BBS\r\nSam\r\nSysop\r\n", {}, 19,
       "Error reading System File!!", "Trellis: ERROR #  53  in Line 30 "},
      {"the DOOR.SYS of a USERINFO.DAT missing", "USERINFO.DAT\r\nRiver BBS\r\nSam\r\nSysop\r\n",
       {{"USERINFO.DAT", "BOB\r\n"}}, 19, "Error reading System File!!",
       "Trellis: ERROR #  53  in Line 30 "},
      {"USERINFO.DAT missing", "USERINFO.DAT\r\nRiver BBS\r\nSam\r\nSysop\r\n",
       {{"DOOR.SYS", "COM1:\r\n"}}, 19, "Error reading System File!!",
       "Trellis: ERROR #  53  in Line 75 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDoorSession();
    Door.DoorBaseName = "QUILLO";
    fp.screen() = plat::ScreenModel();
    fp.link.opens = 0;
    for (const char* f : {"QUILLO.CFG", "DOOR.SYS", "USERINFO.DAT", "TRELLIS.ERR"}) fs::remove(f);
    if (!c.config.empty()) fake::WriteFile("QUILLO.CFG", c.config);
    for (const auto& [name, text] : c.files) fake::WriteFile(name, text);
    SetTail({"QUILLO.CFG"});
    std::string shown;
    fp.waiter.onWait = [&] {
      if (shown.empty()) shown = Row(c.screenRow);
    };
    EXPECT_THROW(StartDoor(), plat::ProgramEnd);
    fp.waiter.onWait = nullptr;
    if (shown.empty()) shown = Row(c.screenRow);  // a plain pause: still on the screen
    EXPECT_NE(shown.find(c.screenText), std::string::npos) << shown;
    EXPECT_EQ(fp.link.opens, 0);
    EXPECT_EQ(fp.link.sent, "");
    if (c.logStart.empty()) {
      EXPECT_FALSE(fs::exists("TRELLIS.ERR"));
    } else {
      std::string log = fake::ReadFile("TRELLIS.ERR");
      EXPECT_EQ(log.rfind(c.logStart, 0), 0u) << log;
      EXPECT_EQ(log.find("\r\n"), log.size() - 2) << "one line";
    }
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

// Before the port closes, the caller's side takes the goodbye (a relay that
// stops reading when the door exits would lose it), for a few seconds at
// most; a caller who has gone, or a BBS closing the node, is not waited for.
TEST(EndSession, TheGoodbyeIsTakenBeforeThePortClosesUnlessTheCallerHasGone) {
  struct Case {
    const char* what;
    std::function<void(fake::Platform&)> end;
    int drains;
  } cases[] = {
      {"the caller leaves", [](fake::Platform&) { EndSession("Y"); }, 1},
      {"an end without thanks", [](fake::Platform&) { EndSession("N"); }, 1},
      {"the caller hung up",
       [](fake::Platform& p) {
         p.link.HangUpAt(p.clock.NowMillis());
         CarrierLost();
       },
       0},
      {"the BBS closes the node",
       [](fake::Platform&) {
         plat::SimulateHangup();
         CarrierLost();
       },
       0},
      {"a local game",
       [](fake::Platform& p) {
         fake::StartLocalSession(p);
         EndSession("Y");
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::Platform p;
    fake::StartRemoteSession(p);
    Door.DropFileKind = 9;
    EXPECT_THROW(c.end(p), plat::ProgramEnd);
    plat::ClearHangupForTest();
    EXPECT_EQ(p.link.drains, c.drains);
    if (c.drains > 0) {
      EXPECT_EQ(p.link.drainedAfter, p.link.sent.size()) << "after the last byte";
      EXPECT_GE(p.link.drainBound, 1000);
      EXPECT_LE(p.link.drainBound, 10000);
      EXPECT_EQ(p.link.closes, 1) << "then the port closes";
    }
  }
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
