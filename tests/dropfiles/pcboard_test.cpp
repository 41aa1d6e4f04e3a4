#include "dropfiles/pcboard.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "door/end.h"
#include "door/input.h"
#include "door/session/session.h"
#include "door/startup.h"
#include "dropfiles/select.h"
#include "platform/dos.h"
#include "platform/runerror.h"
#include "serial/serial.h"
#include "support/fake_platform.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures" / "pcboard";

std::string Fixture(const std::string& name) { return fake::ReadFile(kFixtures / name); }

// PCBOARD.DAT: 119 lines, the user file on line 29, the sysop-next default
// on line 78.
std::string PcboardDat(const std::string& userFile, const std::string& line78 = "0",
                       size_t count = 119, const char* end = "\r\n") {
  std::string text;
  for (size_t i = 1; i <= count; ++i) {
    std::string line = "line " + std::to_string(i);
    if (i == 29) line = userFile;
    if (i == 78) line = line78;
    text += line + end;
  }
  return text;
}

std::string Logged() {
  return fs::exists("TRELLIS.ERR") ? fake::ReadFile("TRELLIS.ERR") : std::string();
}

void PutBytes(std::string& record, size_t at, const std::string& bytes) {
  record.replace(at, bytes.size(), bytes);
}

std::string Int16Bytes(int v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

class PcboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fp.clock.Set(2026, 12, 13, 21, 30, 5);
    unsetenv("PCBDAT");
  }
  // A node folder with PCBOARD.SYS (and USERS.SYS for kind 2) in the case
  // a Linux BBS may give them, PCBOARD.DAT beside them and the user file
  // in a folder of its own.
  void PutNode(const std::string& usersSys = "", const std::string& line78 = "0") {
    fs::create_directories("node1");
    fs::create_directories("main");
    fake::WriteFile("node1/pcboard.sys", Fixture("pcboard.sys"));
    fake::WriteFile("node1/PcBoard.Dat", PcboardDat("MAIN\\USERS", line78, 119, "\n"));
    fake::WriteFile("main/users", Fixture("users"));
    if (!usersSys.empty()) fake::WriteFile("node1/users.sys", Fixture(usersSys));
    Door.DropFilePath = usersSys.empty() ? "NODE1/PCBOARD.SYS" : "NODE1/USERS.SYS";
  }
  // The session of the fixtures' expected files.
  static void FixtureSession() {
    Door.TimeLeft = 42;
    Door.MinutesOnline = 23;
    Door.TimeAdjust = 4;
    Door.PrinterOn = -1;
    Door.SysopNextFlag = "X";
    ++Door.SecurityLevel;
  }
  fake::TempWorkDir dir;
  fake::Platform fp;
};

TEST_F(PcboardTest, Kind1ReadsEveryField) {
  PutNode();
  ReadDropFile();
  struct Text {
    std::string DoorSession::*field;
    const char* value;
  } texts[] = {
      {&DoorSession::BaudRate, "14400"},       {&DoorSession::LockedBaud, "38400"},
      {&DoorSession::SysopNextFlag, ""},       {&DoorSession::GraphicsText, "Y"},
      {&DoorSession::FirstName, "ANN"},        {&DoorSession::Password, "SECRET"},
      {&DoorSession::LogonTimeText, "21:07"},  {&DoorSession::ConferenceExitedFrom, "2"},
      {&DoorSession::UserName, "ANN LEE"},     {&DoorSession::City, "Springfield, IL"},
      {&DoorSession::DataPhone, "217-555-0199"}, {&DoorSession::HomePhone, "217-555-0100"},
      {&DoorSession::LastCallDate, "01-31-94"}, {&DoorSession::ExpertMode, "N"},
      {&DoorSession::DefaultProtocol, "Z"},    {&DoorSession::LastNewFilesScan, "931230"},
      {&DoorSession::Comment, "Likes puzzles                 "},
      {&DoorSession::ExpirationDate, "991231"},
  };
  for (const Text& t : texts) EXPECT_EQ(Door.*t.field, t.value);
  struct Number {
    long long value;
    long long expected;
  } numbers[] = {
      {Door.DropFileKind, 1},     {Door.LocalDisplay, -1},   {Door.PrinterOn, 0},
      {Door.PageBellOn, -1},      {Door.CallerAlarmOn, 0},   {Door.ErrorCorrecting, 1},
      {Door.ColorMode, -1},       {Door.UserRecordNumber, 2}, {Door.LogonMinute, 21 * 60 + 7},
      {Door.MinutesOnline, 5},    {Door.DownloadLimitBytes, 307200},
      {Door.MinutesAllowed, 60},  {Door.NodeNumber, 3},      {Door.ComPort, 1},
      {Door.SecurityLevel, 20},   {Door.TimesOn, 1234},      {Door.PageLength, 23},
      {Door.TotalUploads, 12},    {Door.TotalDownloads, 345}, {Door.MinutesUsedBefore, 600},
  };
  for (size_t i = 0; i < std::size(numbers); ++i)
    EXPECT_EQ(numbers[i].value, numbers[i].expected) << "number " << i;
}

// The files after a session, byte for byte: the caller's record changes
// where the session changed it, the records around it not at all.
TEST_F(PcboardTest, Kind1WrittenBackByteForByte) {
  PutNode();
  ReadDropFile();
  FixtureSession();
  ASSERT_TRUE(WriteDropFile());
  EXPECT_EQ(fake::ReadFile("node1/pcboard.sys"), Fixture("pcboard.out"));
  EXPECT_EQ(fake::ReadFile("main/users"), Fixture("users.out"));
  EXPECT_FALSE(fs::exists("TRELLIS.ERR"));
  EXPECT_EQ(std::distance(fs::directory_iterator("node1"), fs::directory_iterator()), 2)
      << "no file made beside them";
}

// Writing the file back reads the session record and leaves it as it was:
// the download limit stays in bytes, and a second write-back gives the
// same bytes as the first.
TEST_F(PcboardTest, WritingBackLeavesTheSessionAsItWas) {
  PutNode();
  ReadDropFile();
  FixtureSession();
  ASSERT_TRUE(WriteDropFile());
  EXPECT_EQ(Door.DownloadLimitBytes, 307200);
  ASSERT_TRUE(WriteDropFile());
  EXPECT_EQ(fake::ReadFile("node1/pcboard.sys"), Fixture("pcboard.out"));
  EXPECT_EQ(fake::ReadFile("main/users"), Fixture("users.out"));
}

TEST_F(PcboardTest, Kind2WrittenBackByteForByte) {
  struct Case {
    const char* usersSys;
    const char* alias;  // as read
  } cases[] = {
      {"users1500", "ABC"},     // 285 bytes: the alias, NUL-padded, comes back blank-padded
      {"users1450", "kept"},    // 258 bytes: no alias, the field stays
      {"users1500short", "kept"},  // version 1500 in a 258-byte file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.usersSys);
    ResetDoorSession();
    fs::remove_all("node1");
    PutNode(std::string(c.usersSys) + ".sys");
    Door.AliasName = "kept";
    ReadDropFile();
    EXPECT_EQ(Door.DropFileKind, 2);
    EXPECT_EQ(Door.AliasName, c.alias);
    EXPECT_EQ(Door.UserName, "ANN LEE");
    EXPECT_EQ(Door.City, "Shelbyville");
    EXPECT_EQ(Door.Password, "SECRET");
    EXPECT_EQ(Door.ExpertMode, "Y");
    EXPECT_EQ(Door.SecurityLevel, 20);
    EXPECT_EQ(Door.MessagesLeft, 0x2345) << "the low 16 bits";
    EXPECT_EQ(Door.MinutesOnline, 0) << "kind 2 takes no time used from PCBOARD.SYS";
    EXPECT_EQ(Door.LastCallDate, "01-31-94");
    FixtureSession();
    ASSERT_TRUE(WriteDropFile());
    EXPECT_EQ(fake::ReadFile("node1/users.sys"), Fixture(std::string(c.usersSys) + ".out"));
    EXPECT_EQ(fake::ReadFile("node1/pcboard.sys"), Fixture("pcboard2.out"));
    EXPECT_EQ(fake::ReadFile("main/users"), Fixture("users2.out"));
  }
}

// Bytes of PCBOARD.SYS that change what the door does.
TEST_F(PcboardTest, PcboardSysSigns) {
  struct Case {
    size_t at;
    std::string bytes;
    std::function<void()> check;
  } cases[] = {
      {18, "Local", [] { EXPECT_EQ(Door.BaudRate, "LOCAL"); }},
      {18, " 2400", [] { EXPECT_EQ(Door.BaudRate, "2400"); }},
      {11, "N", [] { EXPECT_EQ(Door.ColorMode, 0); }},
      {11, "y", [] { EXPECT_EQ(Door.GraphicsText, "N"); }},
      {0, " 0", [] { EXPECT_EQ(Door.LocalDisplay, 0); }},
      {0, "1 ", [] { EXPECT_EQ(Door.LocalDisplay, 0); }},
      {125, "0", [] { EXPECT_EQ(Door.ComPort, 0); }},
      {125, "A", [] { EXPECT_EQ(Door.ComPort, 0); }},
      {63, Int16Bytes(-1), [] { EXPECT_EQ(Door.DownloadLimitBytes, -1024); }},
      {23, Int16Bytes(3), [] { EXPECT_EQ(Door.City, "Springfield, IL") << "another record"; }},
  };
  std::string users = Fixture("users");
  users.replace(800, 400, users.substr(400, 400));  // record 3 a copy of the caller's
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + ": " + c.bytes);
    ResetDoorSession();
    PutNode();
    fake::WriteFile("main/users", users);
    std::string sys = Fixture("pcboard.sys");
    PutBytes(sys, c.at, c.bytes);
    fake::WriteFile("node1/pcboard.sys", sys);
    ReadDropFile();
    c.check();
    // Bytes the door does not change go back as read.
    Door.TimeLeft = Door.MinutesAllowed;
    ASSERT_TRUE(WriteDropFile());
    EXPECT_EQ(fake::ReadFile("node1/pcboard.sys"), sys);
    EXPECT_EQ(fake::ReadFile("main/users"), users);
  }
}

TEST_F(PcboardTest, AnEmptySpeedEndsSilentlyWritingNothing) {
  for (const char* kind : {"", "users1500.sys"}) {
    ResetDoorSession();
    fs::remove_all("node1");
    PutNode(kind);
    std::string sys = Fixture("pcboard.sys");
    PutBytes(sys, 18, "     ");
    fake::WriteFile("node1/pcboard.sys", sys);
    EXPECT_THROW(ReadDropFile(), plat::ProgramEnd) << kind;
    EXPECT_FALSE(fs::exists("TRELLIS.ERR"));
    EXPECT_EQ(fake::ReadFile("node1/pcboard.sys"), sys);
    EXPECT_EQ(fake::ReadFile("main/users"), Fixture("users"));
  }
}

// The whole way: start-up reads PCBOARD.SYS, the sysop's Alt-X and Alt-N
// keys flip the sysop-next flag shown on the status line, the session end
// writes it into byte 8.
TEST_F(PcboardTest, SysopNextFlagFromStartToWriteBack) {
  struct Case {
    const char* line78;
    const char* byte8;
    std::vector<int> keys;
    const char* written;
  } cases[] = {
      {"0", " ", {}, " "},
      {"-1", " ", {}, "X"},
      {"-1.0", " ", {}, "X"},
      {"-1", "N", {}, "N"},
      {"-1", " ", {fake::kAltX}, " "},
      {"0", " ", {fake::kAltX}, "X"},
      {"0", " ", {fake::kAltN}, "N"},
      {"0", " ", {fake::kAltX, fake::kAltN}, "N"},
      {"0", "N", {fake::kAltN}, " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line78) + " '" + c.byte8 + "' keys " +
                 std::to_string(c.keys.size()));
    ResetDoorSession();
    fs::remove_all("node1");
    PutNode("", c.line78);
    std::string sys = Fixture("pcboard.sys");
    PutBytes(sys, 8, c.byte8);
    fake::WriteFile("node1/pcboard.sys", sys);
    fake::WriteFile("QUILLO.CFG", "node1/pcboard.sys\r\nTest BBS\r\nSam\r\nSysop\r\n");
    std::vector<char*> argv{const_cast<char*>("quillo"), const_cast<char*>("quillo.cfg")};
    dos::SetCommandTail(2, argv.data());
    Door.DoorTitle = "Quillo";
    StartDoor();
    ASSERT_EQ(Door.DropFileKind, 1);
    for (int key : c.keys) fp.keyboard.ExtendedKey(key);
    fp.link.CallerTypes("\r", fp.clock.NowMillis() + 1000);
    GetInput(5, {.promptFg = 15, .autoFinish = false});
    EXPECT_EQ(fp.screen().RowText(24).substr(73, 1), c.written) << "the status line";
    EXPECT_THROW(EndSession("N"), plat::ProgramEnd);
    EXPECT_EQ(fake::ReadFile("node1/pcboard.sys").substr(8, 1), c.written);
  }
}

TEST_F(PcboardTest, DayNumbers) {
  struct Case {
    int year, month, day;
    int expected;  // as an unsigned 16-bit number
  } cases[] = {
      {1900, 1, 1, 1},
      {1900, 3, 1, 60},       // 1900 had no 29 February
      {1994, 1, 31, 34364},
      {1996, 1, 1, 35064},    // a leap year's January ...
      {1996, 2, 29, 35123},   // ... and February follow 31 December 1995
      {1995, 12, 31, 35063},
      {1996, 3, 1, 35124},
      {1999, 12, 31, 36524},
      {2000, 1, 1, 36525},
      {1999, 13, 5, 36159 + 5},  // a month out of range adds nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<uint16_t>(DayNumber(c.year, c.month, c.day)), c.expected)
        << c.year << "-" << c.month << "-" << c.day;
}

// Values the session moved out of their field's range are held at its end,
// and the write-back goes on to every file.
TEST_F(PcboardTest, OutOfRangeValuesAreHeldAtTheFieldsEnd) {
  struct Case {
    const char* what;
    std::function<void()> session;
    size_t userAt;  // byte of the caller's user record
    std::string userBytes;
  } cases[] = {
      {"level 300", [] { Door.SecurityLevel = 300; }, 107, "\xFF"},
      {"level -3", [] { Door.SecurityLevel = -3; }, 107, std::string(1, '\0')},
      {"page length -1", [] { Door.PageLength = -1; }, 110, std::string(1, '\0')},
      {"uploads 70000", [] { Door.TotalUploads = 70000; }, 111, "\xFF\x7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDoorSession();
    fs::remove_all("node1");
    PutNode("users1500.sys");
    ReadDropFile();
    FixtureSession();
    c.session();
    ASSERT_TRUE(WriteDropFile());
    std::string users = fake::ReadFile("main/users");
    EXPECT_EQ(users.substr(400 + c.userAt, c.userBytes.size()), c.userBytes);
    EXPECT_EQ(fake::ReadFile("node1/pcboard.sys"), Fixture("pcboard2.out"));
    EXPECT_FALSE(fs::exists("TRELLIS.ERR"));
  }
  std::string usersSys = fake::ReadFile("node1/users.sys");
  EXPECT_EQ(usersSys.substr(150, 2), "\xFF\x7F") << "USERS.SYS holds 32767";
}

// USERS.SYS fields the door does not change keep their value: a message
// count above 32767 and an expiration day number that already names the
// date in the 2000s.
TEST_F(PcboardTest, UnchangedUsersSysValuesStay) {
  struct Case {
    const char* expiration;  // user file bytes 185-190
    int stored;              // USERS.SYS bytes 222-223
    int written;
  } cases[] = {
      {"991231", 0, 36524},
      {"991231", 36524, 36524},
      {"250101", 45657, 45657},  // 1 January 2025
      {"250101", 0, 9132},       // nothing to go by: the 1900s
      {"      ", 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expiration);
    ResetDoorSession();
    fs::remove_all("node1");
    PutNode("users1500.sys");
    std::string users = Fixture("users");
    PutBytes(users, 400 + 185, c.expiration);
    fake::WriteFile("main/users", users);
    std::string usersSys = Fixture("users1500.sys");
    PutBytes(usersSys, 222, Int16Bytes(c.stored));
    PutBytes(usersSys, 254, "\x45\x23\x05\x00");  // 0x52345
    fake::WriteFile("node1/users.sys", usersSys);
    ReadDropFile();
    Door.TimeLeft = 10;
    ASSERT_TRUE(WriteDropFile());
    std::string written = fake::ReadFile("node1/users.sys");
    EXPECT_EQ(written.substr(222, 2), Int16Bytes(c.written));
    EXPECT_EQ(written.substr(254, 4), std::string("\x45\x23\x05\x00", 4));
  }
}

// Everything that keeps the door from reading its files ends in the error
// reporter with the file's location code; nothing is written anywhere.
TEST_F(PcboardTest, UnreadableFilesAreReportedAndNothingIsWritten) {
  struct Case {
    const char* what;
    const char* usersSys;  // "" for kind 1
    std::function<void()> spoil;
    const char* logged;
    bool companionMessage;
  } cases[] = {
      {"PCBOARD.SYS missing", "", [] { fs::remove("node1/pcboard.sys"); },
       "Trellis: ERROR #  53  in Line 50 ", false},
      {"PCBOARD.SYS short", "", [] { fs::resize_file("node1/pcboard.sys", 127); },
       "Trellis: ERROR #  62  in Line 50 ", false},
      {"PCBOARD.SYS a FIFO", "",
       [] {
         fs::remove("node1/pcboard.sys");
         mkfifo("node1/pcboard.sys", 0600);
       },
       "Trellis: ERROR #  75  in Line 50 ", false},
      {"companion missing", "users1500.sys", [] { fs::remove("node1/pcboard.sys"); },
       "Trellis: ERROR #  53  in Line 50 ", true},
      {"companion short", "users1500.sys", [] { fs::resize_file("node1/pcboard.sys", 100); },
       "Trellis: ERROR #  62  in Line 50 ", true},
      {"PCBOARD.DAT missing", "", [] { fs::remove("node1/PcBoard.Dat"); },
       "Trellis: ERROR #  53  in Line 60 ", false},
      {"PCBOARD.DAT short", "",
       [] { fake::WriteFile("node1/PcBoard.Dat", PcboardDat("MAIN\\USERS", "0", 118)); },
       "Trellis: ERROR #  62  in Line 60 ", false},
      {"user file missing", "", [] { fs::remove("main/users"); },
       "Trellis: ERROR #  53  in Line 70 ", false},
      {"user file a FIFO", "",
       [] {
         fs::remove("main/users");
         mkfifo("main/users", 0600);
       },
       "Trellis: ERROR #  75  in Line 70 ", false},
      {"record past the end", "", [] { fs::resize_file("main/users", 799); },
       "Trellis: ERROR #  62  in Line 70 ", false},
      {"record 0", "",
       [] {
         std::string sys = fake::ReadFile("node1/pcboard.sys");
         PutBytes(sys, 23, Int16Bytes(0));
         fake::WriteFile("node1/pcboard.sys", sys);
       },
       "Trellis: ERROR #  63  in Line 70 ", false},
      {"USERS.SYS missing", "users1500.sys", [] { fs::remove("node1/users.sys"); },
       "Trellis: ERROR #  53  in Line 80 ", false},
      {"USERS.SYS short", "users1500.sys", [] { fs::resize_file("node1/users.sys", 257); },
       "Trellis: ERROR #  62  in Line 80 ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDoorSession();
    fs::remove_all("node1");
    fs::remove_all("main");
    fs::remove("TRELLIS.ERR");
    PutNode(c.usersSys);
    c.spoil();
    std::vector<std::pair<std::string, std::string>> before;
    for (const char* f : {"node1/pcboard.sys", "node1/users.sys", "main/users"})
      if (fs::is_regular_file(f)) before.emplace_back(f, fake::ReadFile(f));
    long long start = fp.clock.NowMillis();
    EXPECT_THROW(ReadDropFile(), plat::ProgramEnd);
    std::string log = Logged();
    EXPECT_EQ(log.substr(0, std::string(c.logged).size()), c.logged);
    EXPECT_EQ(log.find("\r\n"), log.size() - 2) << "one line";
    if (c.companionMessage) {
      EXPECT_GE(fp.clock.NowMillis() - start, DelayMillis(4)) << "the message stays a while";
    }
    for (const auto& [f, bytes] : before) EXPECT_EQ(fake::ReadFile(f), bytes) << f;
  }
}

TEST_F(PcboardTest, TheCompanionMessageIsShown) {
  class FirstWait : public plat::Waiter {
   public:
    explicit FirstWait(plat::Waiter& inner) : inner_(inner) {}
    void Wait(long t) override { inner_.Wait(t); }
    void WaitLink(long t) override { inner_.WaitLink(t); }
    void WaitKeyboard(long t) override {
      if (!seen) {
        shown = plat::P().screen;
        waited = t;
      }
      seen = true;
      inner_.WaitKeyboard(t);
    }
    plat::ScreenModel shown;
    bool seen = false;
    long waited = 0;

   private:
    plat::Waiter& inner_;
  } waiter(fp.waiter);
  plat::P().waiter = &waiter;
  PutNode("users1450.sys");
  fs::remove("node1/pcboard.sys");
  fp.keyboard.Type(" ");  // a key ends the wait early
  long long start = fp.clock.NowMillis();
  EXPECT_THROW(ReadDropFile(), plat::ProgramEnd);
  ASSERT_TRUE(waiter.seen);
  std::string shown;
  for (int row = 1; row <= 25; ++row) shown += waiter.shown.RowText(row);
  EXPECT_NE(shown.find("Error reading PCBOARD.SYS"), std::string::npos);
  EXPECT_EQ(waiter.waited, DelayMillis(4)) << "four seconds of the PC's clock";
  EXPECT_LT(fp.clock.NowMillis() - start, DelayMillis(4));
}

// Record numbers past 32767 (bytes 23-24 with the top bit set) are records
// of a large user file, not negative numbers: the caller's record there is
// read and written back, and nothing else in the file changes.
TEST_F(PcboardTest, UserRecordsAbove32767) {
  const std::string caller = Fixture("users").substr(400, 400);
  const std::string callerAfter = Fixture("users.out").substr(400, 400);
  const std::string next = Fixture("users").substr(800, 400);
  for (long record : {32768L, 40000L, 65535L}) {
    SCOPED_TRACE(record);
    ResetDoorSession();
    fs::remove_all("main");
    PutNode();
    std::string sys = Fixture("pcboard.sys");
    PutBytes(sys, 23, Int16Bytes(static_cast<int>(record)));
    fake::WriteFile("node1/pcboard.sys", sys);
    // The records before the caller's are holes: they read as NUL bytes.
    const long long at = (record - 1) * 400LL;
    fs::resize_file("main/users", 0);
    fs::resize_file("main/users", static_cast<std::uintmax_t>(at));
    {
      std::ofstream users("main/users", std::ios::binary | std::ios::app);
      users << caller << next;
    }
    ReadDropFile();
    EXPECT_EQ(Door.UserRecordNumber, record);
    EXPECT_EQ(Door.City, "Springfield, IL");
    EXPECT_EQ(Door.SecurityLevel, 20);
    FixtureSession();
    ASSERT_TRUE(WriteDropFile());
    EXPECT_EQ(fs::file_size("main/users"), static_cast<std::uintmax_t>(at + 800));
    std::ifstream users("main/users", std::ios::binary);
    users.seekg(at);
    std::string tail(800, '\0');
    users.read(tail.data(), 800);
    EXPECT_EQ(tail.substr(0, 400), callerAfter);
    EXPECT_EQ(tail.substr(400), next);
    EXPECT_EQ(sys.substr(23, 2), fake::ReadFile("node1/pcboard.sys").substr(23, 2));
    EXPECT_FALSE(fs::exists("TRELLIS.ERR")) << Logged();
  }
}

// PCBDAT names PCBOARD.DAT wherever it lies; its user-file line may use
// either separator and any case.
TEST_F(PcboardTest, PcbdatAndTheUserFileLine) {
  PutNode();
  fs::remove("node1/PcBoard.Dat");
  fs::create_directories("conf");
  fake::WriteFile("conf/pcboard.dat", PcboardDat((fs::current_path() / "MAIN/Users").string()));
  setenv("PCBDAT", "conf/PCBOARD.DAT", 1);
  ReadDropFile();
  unsetenv("PCBDAT");
  EXPECT_EQ(Door.City, "Springfield, IL");
}

// PCBoard writes DOS paths (C:\PCB\MAIN\USERS) into PCBOARD.DAT: under
// Linux the drive is a folder of the emulator the BBS runs in, named by
// TRELLIS_DRIVE_C.  PCBDAT may be such a path too.  Without the variable
// the log line says which one to set, and nothing is written.
TEST_F(PcboardTest, DosDrivePathsInPcboardDat) {
  struct Case {
    const char* what;
    const char* line29;
    const char* pcbdat;  // "" : beside PCBOARD.SYS
    bool mapped;
    const char* logged;  // "" : the visit goes on
  } cases[] = {
      {"user file on drive C", "C:\\PCB\\MAIN\\USERS", "", true, ""},
      {"lower-case drive and names", "c:\\pcb\\main\\users", "", true, ""},
      {"PCBDAT on drive C", "C:\\PCB\\MAIN\\USERS", "c:\\PCB\\PCBOARD.DAT", true, ""},
      {"drive C without a folder", "C:\\PCB\\MAIN\\USERS", "", false,
       "Trellis: ERROR #  68  in Line 70 "},
      {"PCBDAT without a folder", "C:\\PCB\\MAIN\\USERS", "C:\\PCB\\PCBOARD.DAT", false,
       "Trellis: ERROR #  68  in Line 60 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDoorSession();
    fs::remove_all("node1");
    fs::remove_all("dosc");
    fs::remove("TRELLIS.ERR");
    PutNode();
    fake::WriteFile("node1/PcBoard.Dat", PcboardDat(c.line29));
    fs::create_directories("dosc/Pcb/Main");
    fs::rename("main/users", "dosc/Pcb/Main/Users");
    fs::rename("node1/PcBoard.Dat", *c.pcbdat ? "dosc/Pcb/PcBoard.Dat" : "node1/PcBoard.Dat");
    using Value = std::optional<std::string>;
    fake::ScopedEnv drive("TRELLIS_DRIVE_C",
                          c.mapped ? Value(fs::absolute("dosc").string()) : std::nullopt);
    fake::ScopedEnv pcbdat("PCBDAT", *c.pcbdat ? Value(c.pcbdat) : std::nullopt);
    if (*c.logged == '\0') {
      ReadDropFile();
      EXPECT_EQ(Door.City, "Springfield, IL");
      FixtureSession();
      ASSERT_TRUE(WriteDropFile());
      EXPECT_EQ(fake::ReadFile("dosc/Pcb/Main/Users"), Fixture("users.out"));
      EXPECT_FALSE(fs::exists("TRELLIS.ERR")) << Logged();
      continue;
    }
    EXPECT_THROW(ReadDropFile(), plat::ProgramEnd);
    EXPECT_EQ(fp.screen().RowText(22).substr(19, 45),
              "set TRELLIS_DRIVE_C to the folder of drive C:");
    const std::string log = Logged();
    EXPECT_EQ(log.rfind(c.logged, 0), 0u) << log;
    const std::string tail = " (set TRELLIS_DRIVE_C to the folder of drive C:)\r\n";
    ASSERT_GT(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << "after the time: " << log;
    EXPECT_EQ(log.find("\r\n"), log.size() - 2) << "one line";
    EXPECT_EQ(fake::ReadFile("dosc/Pcb/Main/Users"), Fixture("users"));
    EXPECT_EQ(fake::ReadFile("node1/pcboard.sys"), Fixture("pcboard.sys"));
  }
}

// The user file is every node's: a record another node holds locked is
// waited for, a bounded time, and the write then fails without touching
// anything; a lock on another record does not hold the caller up.
TEST_F(PcboardTest, TheCallersRecordIsWrittenUnderItsOwnLock) {
  struct Case {
    int lockedRecord;
    bool fails;
  } cases[] = {{1, false}, {3, false}, {2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lockedRecord);
    ResetDoorSession();
    fs::remove_all("node1");
    fs::remove("TRELLIS.ERR");
    PutNode();
    ReadDropFile();
    FixtureSession();
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(done[1]);
      int fd = open("main/users", O_RDWR);
      struct flock range{};
      range.l_type = F_WRLCK;
      range.l_whence = SEEK_SET;
      range.l_start = (c.lockedRecord - 1) * 400;
      range.l_len = 400;
      char ch = 1;
      if (fd < 0 || fcntl(fd, F_SETLK, &range) != 0 || write(ready[1], &ch, 1) != 1) _exit(1);
      if (read(done[0], &ch, 1) < 0) _exit(1);
      _exit(0);
    }
    char ch;
    ASSERT_EQ(read(ready[0], &ch, 1), 1);
    dos::SetLockWait(300);
    if (c.fails) {
      EXPECT_THROW(WriteDropFile(), plat::ProgramEnd);
      EXPECT_EQ(Logged().substr(0, 33), "Trellis: ERROR #  24  in Line 71 ");
      EXPECT_EQ(fake::ReadFile("main/users"), Fixture("users"));
      EXPECT_EQ(fake::ReadFile("node1/pcboard.sys"), Fixture("pcboard.sys"));
    } else {
      ASSERT_TRUE(WriteDropFile());
      EXPECT_EQ(fake::ReadFile("main/users"), Fixture("users.out"));
    }
    dos::SetLockWait(dos::kLockWaitMillis);
    close(done[1]);
    waitpid(pid, nullptr, 0);
    for (int fd : {ready[0], ready[1], done[0]}) close(fd);
  }
}

}  // namespace
