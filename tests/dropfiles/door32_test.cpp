/*
 * Checks the DOOR32.SYS reader and how the door picks the caller's link from the file's comm type
 * and handle. Each test runs in a temporary folder with a fake platform and the clock at 21:07:09.
 * Variants of a fixture file are built by replacing single lines, and the reading tests go through
 * Put and Read and then inspect fields of the global Door session. The link tests open real
 * descriptors of each kind so the real FdLink can classify them. They then check
 * ChooseDoor32Link's verdict, the start-up path that ends the program on a refused handle, and the
 * early check of whether the caller sits on standard input and output.
 */
#include "dropfiles/door32.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/session/session.h"
#include "door/startup.h"
#include "door/session/text.h"
#include "dropfiles/visit.h"
#include "platform/dos.h"
#include "platform/runerror.h"
#include "serial/fd_link.h"
#include "serial/serial.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace {

using namespace visit;

class Door32Test : public ::testing::Test {
 protected:
  // The reader records this 21:07 as the logon time, because the file itself carries none.
  void SetUp() override { fp.clock.Set(2026, 12, 13, 21, 7, 9); }
  // The fixture with some lines replaced (1-based), ended in `end`.
  static std::string WithLines(std::vector<std::pair<int, std::string>> changes,
                               const std::string& end = "\r\n") {
    // Lines is indexed from 0, so file line n is lines[n - 1]. Each change must name a line the
    // fixture has.
    std::vector<std::string> lines = Lines(Fixture("door32", "DOOR32.SYS"));
    for (const auto& [n, text] : changes) lines[static_cast<size_t>(n - 1)] = text;
    // Joined puts `end` after every line, the last one included, so the whole file uses the line
    // end under test.
    return Joined(lines, end);
  }
  fake::TempWorkDir dir;
  fake::Platform fp;
};

TEST_F(Door32Test, EveryLineGoesToItsField) {
  Put("node1/door32.sys", Fixture("door32", "DOOR32.SYS"));
  // The file is stored in lower case and asked for in upper case, which exercises the case-blind
  // lookup. The member-pointer tables below let one loop compare every field.
  Read("NODE1/DOOR32.SYS");  // found whatever its case on disk
  struct TextField {
    std::string DoorSession::*field;
    const char* value;
  } texts[] = {
      {&DoorSession::CommHandleText, "7"},
      {&DoorSession::BaudRate, "38400"},
      {&DoorSession::BbsSoftware, "NightOwl BBS 3.1"},
      {&DoorSession::UserName, "Ann Lee"},
      {&DoorSession::AliasName, "NightHawk"},
      {&DoorSession::LogonTimeText, "21:07"},  // logged on as the door starts
      {&DoorSession::LastCallDate, "01-01-80"},
  };
  for (const TextField& t : texts) EXPECT_EQ(Door.*t.field, t.value);
  struct NumberField {
    Int16 DoorSession::*field;
    Int16 value;
  } numbers[] = {
      {&DoorSession::DropFileKind, 11}, {&DoorSession::CommType, 2},
      {&DoorSession::MinutesAllowed, 45},
      {&DoorSession::ColorMode, -1},    {&DoorSession::AnsiMode, -1},
      {&DoorSession::NodeNumber, 3},    {&DoorSession::LocalDisplay, -1},
      {&DoorSession::LogonMinute, 21 * 60 + 7},
  };
  for (const NumberField& n : numbers) EXPECT_EQ(Door.*n.field, n.value);
  // These two fields are checked outside the Int16 table.
  EXPECT_EQ(Door.UserRecordNumber, 17);
  EXPECT_EQ(Door.SecurityLevel, 110);
  EXPECT_EQ(Door.LinkHandle, -1) << "the reader chooses no link";
}

// Nothing goes back: the file stays as the BBS wrote it, and nothing new
// appears beside it.
TEST_F(Door32Test, NothingIsWrittenBack) {
  Put("DOOR32.SYS", Fixture("door32", "DOOR32.SYS"));
  Read("DOOR32.SYS");
  Door.TimeLeft = 3;
  Door.UserName = "Changed";
  // WriteDropFile still reports success for this format even though nothing is written.
  ASSERT_TRUE(WriteDropFile());
  EXPECT_EQ(fake::ReadFile("DOOR32.SYS"), Fixture("door32", "DOOR32.SYS"));
  // The listing shows that no temporary or backup file was left beside the drop file.
  EXPECT_EQ(Listing("."), std::set<std::string>{"DOOR32.SYS"});
}

TEST_F(Door32Test, Emulation) {
  struct Case {
    const char* line10;
    Int16 color, ansi;  // AnsiMode starts at 0: the terminal detection decides
  } cases[] = {
      {"0", 0, 0},       {"1", -1, -1},    {"2", -1, -1},     {"3", -1, -1},
      {"4", -1, -1},     {"ANSI", -1, -1}, {"ansi", -1, -1},  {"ASCII", 0, 0},
      {"", 0, 0},        {"RIP", 0, 0},    {" 1 ", -1, -1},   {"-1", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line10);
    // Door is one global session, so it is reset on every row to stop a flag set by one row from
    // leaking into the next.
    ResetDoorSession();
    Put("DOOR32.SYS", WithLines({{10, c.line10}}));
    Read("DOOR32.SYS");
    EXPECT_EQ(Door.ColorMode, c.color);
    EXPECT_EQ(Door.AnsiMode, c.ansi);
  }
}

// Line 9 is minutes, except from WWIV (line 4 begins with WWIV), which
// writes seconds there: whole minutes of them are the caller's time left.
TEST_F(Door32Test, WwivGivesSecondsOnLine9) {
  struct Case {
    const char* line4;
    const char* line9;
    Int16 minutes;
  } cases[] = {
      {"WWIV", "3540", 59},
      {"WWIV BBS 5.9", "3599", 59},  // rounded down
      {"WWIV", "59", 0},
      {"WWIV", "86400", 1440},  // more seconds than a 16-bit field holds
      {"NightOwl BBS 3.1", "45", 45},
      {"NightOwl WWIV 3.1", "45", 45},  // WWIV only at the start
      {"", "3540", 3540},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line4) + " / " + c.line9);
    ResetDoorSession();
    Put("DOOR32.SYS", WithLines({{4, c.line4}, {9, c.line9}}));
    Read("DOOR32.SYS");
    EXPECT_EQ(Door.MinutesAllowed, c.minutes);
    // Runs right after reading with the clock unmoved, so the time left must equal the minutes
    // allowed.
    UpdateTimeAccounting();
    EXPECT_EQ(Door.TimeLeft, c.minutes);
  }
}

// Bare LF (most Linux BBSes), CR only, and files cut short: missing lines
// are empty, numbers 0; a node of 0 is node 1.
TEST_F(Door32Test, LineEndsAndShortFiles) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* name;
    Int16 minutes, node, color;
  } cases[] = {
      {"LF", WithLines({}, "\n"), "Ann Lee", 45, 3, -1},
      {"CR", WithLines({}, "\r"), "Ann Lee", 45, 3, -1},
      {"six lines", "2\n7\n38400\nBBS\n17\nAnn Lee\n", "Ann Lee", 0, 1, 0},
      {"no last line end", "0\n-1\n0\nBBS\n1\nSam\nSam\n10\n60\n1\n2", "Sam", 60, 2, -1},
      {"node 0", WithLines({{11, "0"}}, "\n"), "Ann Lee", 45, 1, -1},
      {"empty", "", "", 0, 1, 0},
  };
  // Each row writes a lower-case file, reads it by its upper-case name and removes it afterwards,
  // so no row sees the previous row's bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDoorSession();
    Put("door32.sys", c.bytes);
    Read("DOOR32.SYS");
    // Even an empty file is taken as kind 11, with the name empty and the node defaulting to 1.
    EXPECT_EQ(Door.DropFileKind, 11);
    EXPECT_EQ(Door.UserName, c.name);
    EXPECT_EQ(Door.MinutesAllowed, c.minutes);
    EXPECT_EQ(Door.NodeNumber, c.node);
    EXPECT_EQ(Door.ColorMode, c.color);
    fs::remove("door32.sys");
  }
}

// ---------------------------------------------------------------------------
// The caller's link

// Real descriptors of every sort, looked at by the real link.
struct Descriptors {
  int socketEnd = -1, socketPeer = -1;
  int tcp = -1;
  int ptyMaster = -1, ptySlave = -1;
  int file = -1;
  int pipeRead = -1, pipeWrite = -1;
  int closed = -1;
  // Every member starts at -1, so a failed open stays -1 and the test's assertions stop before the
  // value is used. The pty slave is opened through grantpt, unlockpt and ptsname, in the order
  // POSIX requires.
  Descriptors() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
      socketEnd = sv[0];
      socketPeer = sv[1];
    }
    tcp = socket(AF_INET, SOCK_STREAM, 0);
    ptyMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (ptyMaster >= 0 && grantpt(ptyMaster) == 0 && unlockpt(ptyMaster) == 0)
      ptySlave = open(ptsname(ptyMaster), O_RDWR | O_NOCTTY);
    file = open("plain.txt", O_RDWR | O_CREAT, 0600);
    int p[2];
    if (pipe(p) == 0) {
      pipeRead = p[0];
      pipeWrite = p[1];
    }
    closed = open("/dev/null", O_RDONLY);
    // closed is left out of the destructor's list, because its number may by then belong to
    // another open descriptor.
    close(closed);  // a number that was a descriptor a moment ago
  }
  ~Descriptors() {
    for (int fd : {socketEnd, socketPeer, tcp, ptyMaster, ptySlave, file, pipeRead, pipeWrite})
      if (fd >= 0) close(fd);
  }
};

// Each handle is tried with comm types 0, 1 and 2, both without and with /FD. Handles 0 to 2
// always mean standard input and output, and sockets and terminals are taken on any type. An
// absent, -1 or closed handle is local on type 0 but refused on types 1 and 2. Files, pipes and
// text that is no whole number at least -1 are refused on every type.
TEST_F(Door32Test, TheLinkFollowsWhatTheHandleIs) {
  Descriptors d;
  ASSERT_GE(d.socketEnd, 0);
  ASSERT_GE(d.tcp, 0);
  ASSERT_GE(d.ptySlave, 0);
  ASSERT_GE(d.file, 0);
  ASSERT_GE(d.pipeRead, 0);
  serial::FdLink real;
  // ChooseDoor32Link is given the inspector as a function, so the same choice code runs against
  // real descriptors here and against the fake link elsewhere.
  auto inspect = [&real](int fd) { return real.Inspect(fd); };

  using L = CallerLink;
  const L stdio = L::kStdio, sock = L::kSocket, tty = L::kTerminal, local = L::kLocal,
          refused = L::kRefused;
  struct Case {
    std::string what, handle;
    L type0, type1, type2;  // without /FD; with /FD it is always stdio
  } cases[] = {
      {"absent", "", local, refused, refused},
      {"-1", "-1", local, refused, refused},
      {"standard input", "0", stdio, stdio, stdio},
      {"standard output", "1", stdio, stdio, stdio},
      {"standard error", "2", stdio, stdio, stdio},
      {"socketpair", std::to_string(d.socketEnd), sock, sock, sock},
      {"TCP socket", std::to_string(d.tcp), sock, sock, sock},
      {"pty", std::to_string(d.ptySlave), tty, tty, tty},
      {"regular file", std::to_string(d.file), refused, refused, refused},
      {"pipe", std::to_string(d.pipeRead), refused, refused, refused},
      {"closed", std::to_string(d.closed), local, refused, refused},
      {"out of range", "99999999999", refused, refused, refused},
      {"below -1", "-5", refused, refused, refused},
      {"no number", "COM1", refused, refused, refused},
      {"fraction", "7.5", refused, refused, refused},
      {"blanks around", " " + std::to_string(d.socketEnd) + " ", sock, sock, sock},
  };
  for (const Case& c : cases) {
    const L expected[] = {c.type0, c.type1, c.type2};
    for (Int16 type = 0; type <= 2; ++type) {
      SCOPED_TRACE(c.what + " type " + std::to_string(type));
      LinkChoice got = ChooseDoor32Link(type, c.handle, false, inspect);
      EXPECT_EQ(got.link, expected[type]);
      // Only a socket or terminal choice carries the handle number, and every other choice carries
      // -1.
      const bool handedOver = got.link == sock || got.link == tty;
      EXPECT_EQ(got.handle, handedOver ? std::stoi(c.handle) : -1);
      // Exactly the refused choice carries a reason text.
      EXPECT_EQ(got.why.empty(), got.link != refused) << got.why;
      // /FD overrides whatever the handle is, refused handles included.
      EXPECT_EQ(ChooseDoor32Link(type, c.handle, true, inspect).link, stdio);
    }
  }
}

// Start-up over the fake link: the choice lands in the session, and a
// refused handle ends the program with its screen and one log line,
// before any port is opened.
TEST_F(Door32Test, StartUpTakesTheChoice) {
  struct Case {
    const char* what;
    std::string type, handle;
    serial::Handle kind;  // what descriptor 7 is
    bool fdSwitch;
    bool ends;
    Int16 localMode, useFossil;
    Int32 linkHandle;
    int opens;
  } cases[] = {
      {"socket", "2", "7", serial::Handle::kSocket, false, false, 0, 0, 7, 1},
      {"terminal", "1", "7", serial::Handle::kTerminal, false, false, 0, 0, 7, 1},
      {"stdin", "2", "0", serial::Handle::kClosed, false, false, 0, 1, -1, 1},
      {"/FD", "2", "-1", serial::Handle::kClosed, true, false, 0, 1, -1, 1},
      {"local", "0", "-1", serial::Handle::kClosed, false, false, 1, 0, -1, 0},
      {"closed", "2", "7", serial::Handle::kClosed, false, true, 0, 0, -1, 0},
      {"a file", "2", "7", serial::Handle::kOther, false, true, 0, 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fake platform per row starts the open count and sent bytes at zero. The row's kind
    // is what that platform's link reports for descriptor 7.
    fake::Platform p;
    p.clock.Set(2026, 12, 13, 21, 7, 9);
    p.link.handles[7] = c.kind;
    Door.DoorTitle = "Quillo";
    Door.DoorBaseName = "QUILLO";
    fs::remove("TRELLIS.ERR");
    Put("DOOR32.SYS", WithLines({{1, c.type}, {2, c.handle}}, "\n"));
    fake::WriteFile("quillo.cfg", "door32.sys\nTest BBS\nSam\nSysop\n");
    std::vector<std::string> args{"quillo", "quillo.cfg"};
    if (c.fdSwitch) args.push_back("/FD");
    std::vector<char*> argv;
    // argv holds pointers into the strings of args, which stay alive and unchanged for the rest of
    // the row.
    for (std::string& a : args) argv.push_back(a.data());
    dos::SetCommandTail(static_cast<int>(argv.size()), argv.data());

    // A refused handle must end the program before any link opens and before anything is sent. It
    // must log exactly one line and leave the drop file as written.
    if (c.ends) {
      EXPECT_THROW(StartDoor(), plat::ProgramEnd);
      EXPECT_EQ(p.link.opens, 0);
      EXPECT_EQ(p.link.sent, "") << "the caller is told nothing";
      std::string log = Logged();
      EXPECT_EQ(log.substr(0, 30), "Trellis: ERROR #  52  in Line ");
      EXPECT_EQ(log.substr(30, 4), "131 ");
      EXPECT_EQ(Lines(log).size(), 1u);
      EXPECT_EQ(fake::ReadFile("DOOR32.SYS"), WithLines({{1, c.type}, {2, c.handle}}, "\n"));
      continue;
    }
    StartDoor();
    EXPECT_EQ(Door.LocalMode, c.localMode);
    EXPECT_EQ(Door.UseFossil, c.useFossil);
    EXPECT_EQ(Door.LinkHandle, c.linkHandle);
    EXPECT_EQ(p.link.opens, c.opens);
    EXPECT_EQ(p.link.openedHandle, c.linkHandle);
    // A local session shows LOCAL as its baud rate, while the others keep the file's 38400.
    EXPECT_EQ(Door.BaudRate, c.localMode == 1 ? "LOCAL" : "38400");
    EXPECT_EQ(Logged(), "");
  }
}

// The refusal says on the sysop's screen what is wrong and what to do.
TEST_F(Door32Test, TheRefusalScreen) {
  // The fake link reports descriptor 9 as something other than a socket or terminal, so type 2
  // with handle 9 is refused.
  fp.link.handles[9] = serial::Handle::kOther;
  Put("DOOR32.SYS", WithLines({{1, "2"}, {2, "9"}}));
  Door.DropFilePath = "DOOR32.SYS";
  ReadDropFile();
  // Seen before the reporter's banner replaces it.
  std::vector<std::string> shown;
  // onWait runs on every wait, but the empty check keeps only the first one, with rows 17, 19 and
  // 21 trimmed of padding.
  fp.waiter.onWait = [&] {
    if (shown.empty())
      for (int row : {17, 19, 21}) shown.push_back(Trim(fp.screen().RowText(row)));
  };
  EXPECT_THROW(TakeDoor32Link(), plat::ProgramEnd);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], "DOOR32.SYS names no connection to the caller that the door can use!!");
  EXPECT_EQ(shown[1], "Type 2 (telnet), handle 9 is neither socket nor terminal.");
  EXPECT_EQ(shown[2], "Give /FD when the BBS hands the caller over on standard input and output.");
}

// The process entry asks before it takes the terminal: only a DOOR32.SYS
// whose handle is 0, 1 or 2 puts the caller there.
TEST_F(Door32Test, TheEntryKnowsAStdioCallerBeforeStartUp) {
  serial::FdLink real;
  // The real link is installed so DropFileHandsOverStdio sees real descriptors. The fake link is
  // put back at the end so later tests in this process use it again.
  serial::InstallLink(&real);
  struct Case {
    const char* what;
    std::string config, door32;
    bool stdio;
  } cases[] = {
      {"handle 0", "door32.sys\nB\nS\nO\n", "2\n0\n", true},
      {"handle 1, type 0", "DOOR32.SYS\r\nB\r\nS\r\nO\r\n", "0\r\n1\r\n", true},
      {"handle -1", "door32.sys\nB\nS\nO\n", "2\n-1\n", false},
      {"no drop file", "door32.sys\nB\nS\nO\n", "", false},
      {"DOOR.SYS", "door.sys\nB\nS\nO\n", "2\n0\n", false},
      {"empty configuration", "", "2\n0\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("door32.sys");
    fs::remove("door.sys");
    fake::WriteFile("q.cfg", c.config);
    if (!c.door32.empty()) {
      // The same bytes go under both names, so the DOOR.SYS row shows that the name in the
      // configuration decides, not which file exists.
      fake::WriteFile("door32.sys", c.door32);
      fake::WriteFile("door.sys", c.door32);
    }
    // The rows show case-blind names and either CR LF or LF lines. The answer is no for an empty
    // configuration, a missing drop file, a handle outside 0 to 2 or another drop-file name.
    EXPECT_EQ(DropFileHandsOverStdio("q.cfg"), c.stdio);
  }
  // A configuration that does not exist also gives false.
  EXPECT_FALSE(DropFileHandsOverStdio("missing.cfg"));
  EXPECT_EQ(Logged(), "") << "nothing is reported before start-up";
  serial::InstallLink(&fp.link);
}

}  // namespace
