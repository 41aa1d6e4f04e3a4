/*
 * Checks reading and writing back of DOOR.SYS, and of USERINFO.DAT, which is read together with
 * the DOOR.SYS in its folder. Put copies fixture bytes into a temporary working folder and sets
 * the session's drop-file path. Tests then read the file, change the global Door session, write
 * back, and compare against expected files byte for byte. Lines are addressed by their index in
 * the vector from Lines, so file line n is index n - 1. The last test forks writers and kills them
 * mid-write to show that no temporary copy of the caller's data survives.
 */
#include "dropfiles/doorsys.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "door/session/session.h"
#include "dropfiles/select.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"
#include "dropfiles/visit.h"

namespace fs = std::filesystem;

namespace {

// Built from __FILE__ so the fixtures are found beside this source, whatever the working folder is
// while the tests run.
const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures";

std::string Fixture(const std::string& name) { return fake::ReadFile(kFixtures / name); }

using visit::Lines;

// Puts `end` after every line, the last one included, so a file with no final line end has to be
// built by hand.
std::string Joined(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// Names of the files in a folder.
std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  // Only file names are collected, so the result compares directly with a set literal. Subfolders
  // are listed too.
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class DoorSysTest : public ::testing::Test {
 protected:
  // The clock here is the door's start time, so a file with no logon time gets 21:30 from it.
  void SetUp() override { fp.clock.Set(2026, 12, 13, 21, 30, 5); }
  // Puts a drop file on disk and points the door at it.
  void Put(const std::string& diskName, const std::string& bytes, const std::string& path) {
    fs::path p(diskName);
    // The parent folder is created first for names such as Node7/Door.Sys. diskName and path may
    // differ, so the case-blind lookup and backslash paths are exercised.
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    fake::WriteFile(diskName, bytes);
    Door.DropFilePath = path;
  }
  // Returns empty when nothing was logged, so tests can compare against empty or take a prefix
  // without checking first.
  std::string Logged() {
    return fs::exists("TRELLIS.ERR") ? fake::ReadFile("TRELLIS.ERR") : std::string();
  }
  fake::TempWorkDir dir;
  fake::Platform fp;
};

TEST_F(DoorSysTest, EveryLineGoesToItsField) {
  Put("door.sys", Fixture("full.sys"), "DOOR.SYS");
  ReadDoorSys();

  struct TextField {
    std::string DoorSession::*field;
    const char* value;
  } texts[] = {
      {&DoorSession::ComPortText, "COM1:"},
      {&DoorSession::BaudRate, "38400"},
      {&DoorSession::DropBaudText, "38400"},
      {&DoorSession::LockedBaud, "38400"},
      {&DoorSession::UserName, "ANN LEE"},
      {&DoorSession::City, "Springfield, IL"},
      {&DoorSession::HomePhone, "217-555-0100"},
      {&DoorSession::DataPhone, "217-555-0199"},
      {&DoorSession::Password, "s3cret"},
      {&DoorSession::LastCallDate, "12-31-93"},
      {&DoorSession::SecondsLeftText, "3600"},
      {&DoorSession::GraphicsText, "GR"},
      {&DoorSession::ExpertMode, "N"},
      {&DoorSession::ConferencesText, "1,2,3"},
      {&DoorSession::ConferenceExitedFrom, "2"},
      {&DoorSession::ExpirationDate, "12/31/99"},
      {&DoorSession::DefaultProtocol, "Z"},
      {&DoorSession::BirthDate, "01/02/70"},
      {&DoorSession::MainDirPath, "C:\\BBS\\"},
      {&DoorSession::GenDirPath, "C:\\BBS\\GEN\\"},
      {&DoorSession::SysopNameFromDropFile, "Sam Sysop"},
      {&DoorSession::AliasName, "Annie"},
      {&DoorSession::EventTime, "00:00"},
      {&DoorSession::AnsiInNonGraphics, "N"},
      {&DoorSession::RecordLockingText, "Y"},
      {&DoorSession::LastNewFilesScan, "12/30/93"},
      {&DoorSession::LogonTimeText, "21:07"},
      {&DoorSession::LastCallTime, "18:30"},
      {&DoorSession::Comment, "Likes puzzles"},
      {&DoorSession::FirstName, ""},  // start-up derives it
  };
  for (const TextField& t : texts) EXPECT_EQ(Door.*t.field, t.value);

  struct NumberField {
    Int16 DoorSession::*field;
    Int16 value;
  } numbers[] = {
      {&DoorSession::DropFileKind, 3},   {&DoorSession::ComPort, 1},
      {&DoorSession::DataBits, 8},       {&DoorSession::NodeNumber, 1},
      {&DoorSession::LocalDisplay, -1},  {&DoorSession::PrinterOn, 0},
      {&DoorSession::PageBellOn, -1},    {&DoorSession::CallerAlarmOn, -1},
      {&DoorSession::TimesOn, 32767},    {&DoorSession::MinutesAllowed, 60},
      {&DoorSession::ColorMode, -1},     {&DoorSession::PageLength, 24},
      {&DoorSession::ErrorCorrecting, 1},
      {&DoorSession::DefaultColor, 7},   {&DoorSession::TimeCredits, 0},
      {&DoorSession::LogonMinute, 21 * 60 + 7}, {&DoorSession::MaxDailyFiles, 999},
      {&DoorSession::DoorsOpened, 3},    {&DoorSession::MessagesLeft, 5},
  };
  for (const NumberField& n : numbers) EXPECT_EQ(Door.*n.field, n.value);
  EXPECT_EQ(Door.UserRecordNumber, 17);

  struct LongField {
    Int32 DoorSession::*field;
    Int32 value;
  } longs[] = {
      {&DoorSession::SecurityLevel, 90},        {&DoorSession::TotalUploads, 12},
      {&DoorSession::TotalDownloads, 345},      {&DoorSession::DailyDownloadK, 0},
      {&DoorSession::MaxDailyDownloadK, 2048},  {&DoorSession::FilesDownloadedToday, 0},
      {&DoorSession::TotalUploadK, 1024},       {&DoorSession::TotalDownloadK, 2048},
  };
  for (const LongField& l : longs) EXPECT_EQ(Door.*l.field, l.value);
}

// Byte-exact write-backs: the file as read, the time left and the sysop's
// toggles as the session left them.
TEST_F(DoorSysTest, WrittenBackByteForByte) {
  struct Case {
    const char* input;
    const char* expected;
    std::function<void()> session;
  } cases[] = {
      {"full.sys", "full.out",
       [] {
         Door.TimeLeft = 42;
         Door.LocalDisplay = 0;
         Door.PrinterOn = -1;
         ++Door.SecurityLevel;
       }},
      // 31 lines with bare LF, lower-case gr, COM0: written back as 32.
      {"short31.sys", "short31.out", [] { Door.TimeLeft = 29; }},
      // CR-only lines, a main directory and no second one: 33 lines.
      {"maindir_cr.sys", "maindir_cr.out", [] { Door.TimeLeft = 7; }},
  };
  for (const Case& c : cases) {
    // The global session is cleared between rows. The mixed-case disk name must still be found
    // through the upper-case backslash path.
    ResetDoorSession();
    Put("Node7/Door.Sys", Fixture(c.input), "NODE7\\DOOR.SYS");
    ReadDoorSys();
    c.session();
    WriteDoorSys();
    EXPECT_EQ(fake::ReadFile("Node7/Door.Sys"), Fixture(c.expected)) << c.input;
    // The write-back replaces the file under its own name on disk and leaves nothing else in the
    // folder.
    EXPECT_EQ(Listing("Node7"), std::set<std::string>{"Door.Sys"}) << "the name on disk is kept";
  }
}

// Lines the door does not change come back as they were, numbers beyond
// their field included; the date of line 17 takes dashes.
TEST_F(DoorSysTest, AnUntouchedFileComesBackUnchanged) {
  std::string input = Fixture("full.sys");
  Put("DOOR.SYS", input, "DOOR.SYS");
  ReadDoorSys();
  Door.TimeLeft = Door.MinutesAllowed;
  WriteDoorSys();
  std::vector<std::string> expected = Lines(input);
  expected[16] = "12-31-93";
  EXPECT_EQ(fake::ReadFile("DOOR.SYS"), Joined(expected));
}

// Line 17 takes dashes only when it is a date MM/DD/YY or MM-DD-YY; any
// other text (WWIV's "Never." on a first call) is kept and goes back as
// read, and so does line 43.
TEST_F(DoorSysTest, OnlyADateOnLine17TakesDashes) {
  struct Case {
    const char* line17;
    const char* kept;  // LastCallDate, and line 17 as written back
  } cases[] = {
      {"12/31/93", "12-31-93"}, {"01-02-70", "01-02-70"},  {"Never.", "Never."},
      {"", ""},                 {"1/2", "1/2"},            {"12/31/1993", "12/31/1993"},
      {"12/31-93", "12/31-93"}, {"ab/cd/ef", "ab/cd/ef"}, {"12.31.93", "12.31.93"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line17);
    ResetDoorSession();
    std::vector<std::string> lines = Lines(Fixture("full.sys"));
    lines[16] = c.line17;
    lines[42] = "Never.";
    Put("DOOR.SYS", Joined(lines), "DOOR.SYS");
    ReadDoorSys();
    EXPECT_EQ(Door.LastCallDate, c.kept);
    Door.TimeLeft = Door.MinutesAllowed;
    WriteDoorSys();
    lines[16] = c.kept;
    EXPECT_EQ(fake::ReadFile("DOOR.SYS"), Joined(lines));
  }
}

// Long lines the door does not change go back whole, up to a generous
// bound; a file with a longer line is refused as damaged before anything of
// it is used, and left as it is.
TEST_F(DoorSysTest, LongLinesGoBackWholeOrTheFileIsRefused) {
  // 10,000 and 65,536 characters are both within the accepted bound. The city is one character
  // longer than the name, so a mix-up of the two fields would show.
  const std::string big(10000, 'n');
  const std::string longest(64 * 1024, 'c');
  std::vector<std::string> lines = Lines(Fixture("full.sys"));
  lines[9] = big;         // the name
  lines[10] = big + "c";  // the city
  lines[22] = longest;    // the conferences
  Put("DOOR.SYS", Joined(lines), "DOOR.SYS");
  ReadDoorSys();
  EXPECT_EQ(Door.UserName, big);
  Door.TimeLeft = Door.MinutesAllowed;
  WriteDoorSys();
  std::vector<std::string> expected = lines;
  expected[16] = "12-31-93";
  EXPECT_EQ(fake::ReadFile("DOOR.SYS"), Joined(expected));
  EXPECT_FALSE(fs::exists("TRELLIS.ERR"));

  for (size_t line : {9u, 22u, 51u}) {
    // Adding 1 gives the file's 1-based line number in the trace.
    SCOPED_TRACE(line + 1);
    ResetDoorSession();
    std::vector<std::string> damaged = Lines(Fixture("full.sys"));
    damaged[line] = longest + "x";
    const std::string bytes = Joined(damaged);
    Put("DOOR.SYS", bytes, "DOOR.SYS");
    EXPECT_THROW(ReadDoorSys(), plat::ProgramEnd);
    EXPECT_EQ(Logged().substr(0, 33), "Trellis: ERROR #  54  in Line 30 ");
    EXPECT_EQ(Lines(Logged()).size(), 1u);
    EXPECT_EQ(fake::ReadFile("DOOR.SYS"), bytes);
    EXPECT_EQ(Listing("."), (std::set<std::string>{"DOOR.SYS", "TRELLIS.ERR"}));
    // The log is removed so the next row's one-line check starts clean.
    fs::remove("TRELLIS.ERR");
  }
}

TEST_F(DoorSysTest, ShortFormsFollowTheDirectoryLines) {
  struct Case {
    const char *line33, *line34;
    size_t written;
  } cases[] = {
      {"C:\\BBS", "C:\\GEN", 52},
      {"C:\\BBS", "", 33},
      {"", "C:\\GEN", 32},
      {"", "", 32},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = Lines(Fixture("full.sys"));
    lines[32] = c.line33;
    lines[33] = c.line34;
    Put("DOOR.SYS", Joined(lines), "DOOR.SYS");
    ReadDoorSys();
    Door.TimeLeft = 60;
    WriteDoorSys();
    std::vector<std::string> written = Lines(fake::ReadFile("DOOR.SYS"));
    ASSERT_EQ(written.size(), c.written) << c.line33 << "|" << c.line34;
    lines.resize(c.written);
    lines[16] = "12-31-93";
    EXPECT_EQ(written, lines);
  }
}

TEST_F(DoorSysTest, MissingLinesReadAsEmpty) {
  Put("DOOR.SYS", Fixture("short31.sys"), "DOOR.SYS");
  ReadDoorSys();
  EXPECT_EQ(Door.ComPort, 0);
  EXPECT_EQ(Door.BaudRate, "LOCAL") << "COM0: is a local session";
  EXPECT_EQ(Door.DropBaudText, "38400");
  EXPECT_EQ(Door.ColorMode, -1) << "gr counts as GR";
  EXPECT_EQ(Door.GraphicsText, "GR");
  EXPECT_EQ(Door.LastCallDate, "01-01-90");
  EXPECT_EQ(Door.BirthDate, "");
  EXPECT_EQ(Door.ErrorCorrecting, 0);
  EXPECT_EQ(Door.MessagesLeft, 0);
  EXPECT_EQ(Door.TotalUploadK, 0);
  EXPECT_EQ(Door.LogonTimeText, "21:30") << "no logon time: the door's start";
  EXPECT_EQ(Door.LogonMinute, 21 * 60 + 30);
}

// Each row replaces one 1-based line of the full fixture and checks one field. In these rows
// graphics text other than NG counts as color, only an exact Y is yes, a number that is too large
// clamps, and names lose outer blanks only.
TEST_F(DoorSysTest, OddLinesAreReadSafely) {
  struct Case {
    int line;
    const char* text;
    std::function<void()> check;
  } cases[] = {
      {17, "", [] { EXPECT_EQ(Door.LastCallDate, ""); }},
      {17, "1/2", [] { EXPECT_EQ(Door.LastCallDate, "1/2"); }},
      {17, "12/31/1993", [] { EXPECT_EQ(Door.LastCallDate, "12/31/1993"); }},
      {20, "Rip", [] { EXPECT_EQ(Door.ColorMode, -1); }},
      {20, "NG", [] { EXPECT_EQ(Door.ColorMode, 0); }},
      {38, "N", [] { EXPECT_EQ(Door.ErrorCorrecting, 0); }},
      {6, "y", [] { EXPECT_EQ(Door.LocalDisplay, 0); }},
      {15, "99999999999", [] { EXPECT_EQ(Door.SecurityLevel, INT32_MAX); }},
      {19, "-20", [] { EXPECT_EQ(Door.MinutesAllowed, -20); }},
      {10, "  ANN   LEE  ", [] { EXPECT_EQ(Door.UserName, "ANN   LEE"); }},
      {10, "\tANN", [] { EXPECT_EQ(Door.UserName, "\tANN") << "only blanks are trimmed"; }},
      {1, "COM16", [] { EXPECT_EQ(Door.BaudRate, "LOCAL"); }},
      {1, "COM15", [] { EXPECT_EQ(Door.BaudRate, "38400"); }},
  };
  for (const Case& c : cases) {
    ResetDoorSession();
    std::vector<std::string> lines = Lines(Fixture("full.sys"));
    lines[static_cast<size_t>(c.line - 1)] = c.text;
    Put("DOOR.SYS", Joined(lines), "DOOR.SYS");
    ReadDoorSys();
    // The trace is set after reading, so it covers only the check and not a failure inside
    // ReadDoorSys.
    SCOPED_TRACE(std::to_string(c.line) + ": " + c.text);
    c.check();
  }
}

TEST_F(DoorSysTest, TheWriterNeverGivesNegativeMinutes) {
  Put("DOOR.SYS", Fixture("full.sys"), "DOOR.SYS");
  ReadDoorSys();
  Door.TimeLeft = -5;
  WriteDoorSys();
  EXPECT_EQ(Lines(fake::ReadFile("DOOR.SYS"))[18], "0");
}

// USERINFO.DAT comes with the DOOR.SYS of its folder, which is read first
// and left alone.
TEST_F(DoorSysTest, UserinfoDatReadsItsDoorSysFirst) {
  // The DOOR.SYS is put with an empty path, so only USERINFO.DAT's path is set. ReadDropFile has
  // to find the DOOR.SYS in the same folder by itself.
  Put("wc/door.sys", Fixture("userinfo_door.sys"), "");
  Put("wc/userinfo.dat", Fixture("userinfo.dat"), "WC\\USERINFO.DAT");
  ReadDropFile();
  EXPECT_EQ(Door.DropFileKind, 8);
  EXPECT_EQ(Door.DropFilePath, "WC\\USERINFO.DAT");
  // Both the current and the saved path stay on USERINFO.DAT after the companion DOOR.SYS has been
  // read.
  EXPECT_EQ(Door.SavedDropFilePath, "WC\\USERINFO.DAT");
  EXPECT_EQ(Door.UserName, "ANNIE LEE") << "USERINFO.DAT's name wins";
  EXPECT_EQ(Door.City, "Springfield, IL") << "from DOOR.SYS";
  EXPECT_EQ(Door.BaudRate, "19200") << "replaces the LOCAL of COM0:";
  EXPECT_EQ(Door.ComPort, 0);
  EXPECT_EQ(Door.MinutesAllowed, 55);
  EXPECT_EQ(Door.LogonTimeText, "14:32");
  EXPECT_EQ(Door.LogonMinute, 14 * 60 + 32);
  EXPECT_EQ(Door.ErrorCorrecting, 1);
  EXPECT_EQ(Door.AliasName, "Annie");
  EXPECT_EQ(Door.AnsiInNonGraphics, "Y");
  EXPECT_EQ(Door.LastNewFilesScan, "07/04/93");
  EXPECT_EQ(Door.ColorMode, -1) << "DOOR.SYS line 20";

  Door.TimeLeft = 50;
  ASSERT_TRUE(WriteDropFile());
  // Only USERINFO.DAT is written back, and its DOOR.SYS is left byte for byte as it was.
  EXPECT_EQ(fake::ReadFile("wc/userinfo.dat"), Fixture("userinfo.out"));
  EXPECT_EQ(fake::ReadFile("wc/door.sys"), Fixture("userinfo_door.sys"));
}

TEST_F(DoorSysTest, UserinfoDatDecidesLocalMode) {
  struct Case {
    const char* port;   // DOOR.SYS line 1
    const char* speed;  // USERINFO.DAT line 2
    const char* baud;
  } cases[] = {
      {"COM2", "LOCAL", "LOCAL"},
      {"COM0", "2400", "2400"},
      {"COM2", "2400", "2400"},
      {"COM0", "", ""},
      {"COM0", "local", "local"},
  };
  for (const Case& c : cases) {
    ResetDoorSession();
    std::vector<std::string> door = Lines(Fixture("full.sys"));
    door[0] = c.port;
    std::vector<std::string> info = Lines(Fixture("userinfo.dat"));
    info[1] = c.speed;
    Put("DOOR.SYS", Joined(door), "");
    Put("USERINFO.DAT", Joined(info), "USERINFO.DAT");
    ReadDropFile();
    EXPECT_EQ(Door.BaudRate, c.baud) << c.port << " " << c.speed;
  }
}

TEST_F(DoorSysTest, AnEmptyUserinfoLogonLineKeepsDoorSysTime) {
  std::vector<std::string> info = Lines(Fixture("userinfo.dat"));
  info[5] = "";
  Put("DOOR.SYS", Fixture("full.sys"), "");
  Put("USERINFO.DAT", Joined(info), "USERINFO.DAT");
  ReadDropFile();
  EXPECT_EQ(Door.LogonTimeText, "21:07");
  EXPECT_EQ(Door.LogonMinute, 21 * 60 + 7);
}

// The code is 53 in every row, and the line value tells which file was absent: 30 for DOOR.SYS,
// even when USERINFO.DAT is the path, and 75 when only USERINFO.DAT is missing.
TEST_F(DoorSysTest, MissingFilesAreReportedWithTheirReadersCode) {
  struct Case {
    bool doorSys, userinfo;
    const char* path;
    const char* logged;
  } cases[] = {
      {false, false, "DOOR.SYS", "Trellis: ERROR #  53  in Line 30 "},
      {false, true, "USERINFO.DAT", "Trellis: ERROR #  53  in Line 30 "},
      {true, false, "USERINFO.DAT", "Trellis: ERROR #  53  in Line 75 "},
  };
  for (const Case& c : cases) {
    ResetDoorSession();
    // All three files are removed first so each row starts from only the files it writes.
    fs::remove("TRELLIS.ERR");
    fs::remove("DOOR.SYS");
    fs::remove("USERINFO.DAT");
    if (c.doorSys) fake::WriteFile("DOOR.SYS", Fixture("full.sys"));
    if (c.userinfo) fake::WriteFile("USERINFO.DAT", Fixture("userinfo.dat"));
    Door.DropFilePath = c.path;
    EXPECT_THROW(ReadDropFile(), plat::ProgramEnd);
    EXPECT_EQ(Logged().substr(0, 33), c.logged) << c.path;
    EXPECT_EQ(Lines(Logged()).size(), 1u);
  }
}

// A door killed (SIGKILL, which nothing catches) while it writes DOOR.SYS
// back leaves no copy of the caller's data (the password line) for good:
// its temporary has no name until it is whole, and the next write-back
// removes whatever a killed writer left.
TEST_F(DoorSysTest, AKilledWriteBackLeavesNothingOfTheCallersBehind) {
  Put("DOOR.SYS", Fixture("full.sys"), "DOOR.SYS");
  ReadDoorSys();
  // A child that exits at once leaves a process id known to be dead. It is used to name a leftover
  // temporary the way a killed writer would have left it.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  fake::WriteFile(".DOOR.SYS." + std::to_string(gone) + ".AbC123", Fixture("full.sys"));
  // A fixed seed gives the same kill delays on every run.
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int> delay(0, 20000);  // microseconds: a few write-backs
  for (int round = 0; round < 12; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child writes back without end until it is killed, so the kill lands at an
      // unpredictable point inside a write.
      for (;;) WriteDoorSys();
    }
    usleep(static_cast<useconds_t>(delay(random)));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // This last write-back must clear the planted leftover and anything the killed writers left,
  // keeping only DOOR.SYS.
  WriteDoorSys();  // the next visit's
  EXPECT_EQ(Listing("."), std::set<std::string>{"DOOR.SYS"});
}

}  // namespace
