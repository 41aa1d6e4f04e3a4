#include "dropfiles/gtuser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/session/session.h"
#include "door/startup.h"
#include "dropfiles/visit.h"
#include "platform/dos.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace {

using namespace visit;

const char* const kLine = "z ANN LEE x 19200,2400 ANSI 12-01-26 60 45 23:50";

class GtuserTest : public ::testing::Test {
 protected:
  // The door starts at 00:10, twenty minutes after a logon at 23:50.
  void SetUp() override { fp.clock.Set(2026, 12, 14, 0, 10, 5); }
  void ReadLine(const std::string& line) {
    ResetDoorSession();
    fs::remove("TRELLIS.ERR");
    Put("GTUSER.BBS", line + "\r\n");
    Read("GTUSER.BBS");
  }
  fake::TempWorkDir dir;
  fake::Platform fp;
};

TEST_F(GtuserTest, TheFieldsOfTheLine) {
  Put("node1/gtuser.bbs", Fixture("gtuser", "GTUSER.BBS"));
  Read("NODE1\\GTUSER.BBS");
  struct TextField {
    std::string DoorSession::*field;
    const char* value;
  } texts[] = {
      {&DoorSession::FirstName, "ANN"},        {&DoorSession::LastName, "LEE"},
      {&DoorSession::UserName, "ANN LEE"},     {&DoorSession::LockedBaud, "19200"},
      {&DoorSession::BaudRate, "2400"},        {&DoorSession::LastCallDate, "12-01-26"},
      {&DoorSession::LogonTimeText, "23:50"},
  };
  for (const TextField& t : texts) EXPECT_EQ(Door.*t.field, t.value);
  struct NumberField {
    Int16 DoorSession::*field;
    Int16 value;
  } numbers[] = {
      {&DoorSession::DropFileKind, 9},   {&DoorSession::ColorMode, -1},
      {&DoorSession::LogonMinute, 23 * 60 + 50},
      {&DoorSession::MinutesAllowed, 25},  // 45 less the 20 minutes since logon
      {&DoorSession::LocalDisplay, -1},  {&DoorSession::LocalMode, 0},
  };
  for (const NumberField& n : numbers) EXPECT_EQ(Door.*n.field, n.value);
  EXPECT_EQ(Door.SecurityLevel, 1);
}

// Nothing is written back: the file stays as the BBS wrote it.
TEST_F(GtuserTest, NothingIsWrittenBack) {
  Put("GTUSER.BBS", Fixture("gtuser", "GTUSER.BBS"));
  Read("GTUSER.BBS");
  Door.TimeLeft = 3;
  ASSERT_TRUE(WriteDropFile());
  EXPECT_EQ(fake::ReadFile("GTUSER.BBS"), Fixture("gtuser", "GTUSER.BBS"));
  EXPECT_EQ(Listing("."), std::set<std::string>{"GTUSER.BBS"});
}

TEST_F(GtuserTest, SecurityFromTheFirstCharacter) {
  struct Case {
    char first;
    Int32 level;
  } cases[] = {
      {'z', 1},  {'y', 2},  {'a', 26}, {'Z', 27}, {'A', 52}, {'9', 53},
      {'0', 62}, {'#', 63}, {'~', 63}, {'\xe9', 63},
  };
  for (const Case& c : cases) {
    std::string line = kLine;
    line[0] = c.first;
    ReadLine(line);
    EXPECT_EQ(Door.SecurityLevel, c.level) << c.first;
  }
}

// The smaller limit less the minutes since logon, before midnight or not.
TEST_F(GtuserTest, MinutesAllowed) {
  struct Case {
    const char* limits;
    const char* logon;
    int hour, minute;  // the door's start
    Int16 allowed;
  } cases[] = {
      {"60 45", "23:50", 0, 10, 25},
      {"45 60", "23:50", 0, 10, 25},
      {"60 45", "21:00", 21, 30, 15},
      {"30 90", "21:30", 21, 30, 30},
      {"60 45", "00:00", 23, 59, 45 - 1439},
      // A logon "in the future": a BBS clock a little ahead of ours is no
      // time gone by; half a day or more ahead is a logon before midnight.
      {"60 45", "12:02", 12, 0, 45},
      {"60 45", "12:00", 0, 1, 45},
      {"60 45", "12:00", 0, 0, 45 - 720},
      {"60 45", "23:59", 0, 0, 45 - 1},
      {"-5 45", "21:30", 21, 30, -5},
      {"99999 99999", "21:30", 21, 40, 32767 - 10},
  };
  for (const Case& c : cases) {
    fp.clock.Set(2026, 12, 14, c.hour, c.minute, 0);
    ReadLine(std::string("z ANN LEE x 2400 ANSI 12-01-26 ") + c.limits + " " + c.logon);
    EXPECT_EQ(Door.MinutesAllowed, c.allowed) << c.limits << " at " << c.logon;
  }
}

TEST_F(GtuserTest, SpeedField) {
  struct Case {
    const char* field;
    const char* locked;
    const char* baud;
  } cases[] = {
      {"19200,2400", "19200", "2400"},
      {"2400", "", "2400"},
      {"LOCAL", "", "LOCAL"},
      {"19200,LOCAL", "19200", "LOCAL"},
      {"NOTLOCAL", "", "LOCAL"},  // LOCAL anywhere in the field
      {"local", "", "local"},
      {"38400,", "38400", ""},
      {",2400", "", "2400"},
      {"1,2,3", "1", "2,3"},
  };
  for (const Case& c : cases) {
    ReadLine(std::string("z ANN LEE x ") + c.field + " ANSI 12-01-26 60 45 23:50");
    EXPECT_EQ(Door.LockedBaud, c.locked) << c.field;
    EXPECT_EQ(Door.BaudRate, c.baud) << c.field;
    EXPECT_EQ(Door.LocalMode, std::string(c.baud) == "LOCAL" ? 1 : 0) << c.field;
  }
}

// Blank 7 is looked for from the second character after blank 6: a
// doubled blank before the date does not empty it.
TEST_F(GtuserTest, FieldsBetweenTheBlanks) {
  struct Case {
    const char* line;
    const char* last;
    Int16 colour;
    const char* date;
    Int16 allowed;
  } cases[] = {
      {"z ANN ; x 2400 ANSI 12-01-26 60 45 23:50", " ", -1, "12-01-26", 25},
      {"z ANN LEE x 2400 ANSI  12-01-26 60 45 23:50", "LEE", -1, "12-01-26", 25},
      {"z ANN LEE x 2400 ANSI D 60 45 23:50", "LEE", -1, "D", 25},
      {"z ANN LEE x 2400 TTY 12-01-26 60 45 23:50", "LEE", 0, "12-01-26", 25},
      {"z ANN LEE x 2400 ansi 12-01-26 30 45 trailing 23:50", "LEE", 0, "12-01-26", 10},
  };
  for (const Case& c : cases) {
    ReadLine(c.line);
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Door.LastName, c.last);
    EXPECT_EQ(Door.UserName, std::string("ANN ") + c.last);
    EXPECT_EQ(Door.ColorMode, c.colour);
    EXPECT_EQ(Door.LastCallDate, c.date);
    EXPECT_EQ(Door.MinutesAllowed, c.allowed);
  }
}

// A line that cannot be read ends in the error reporter under the reader's
// code, never in a crash: an empty first line is an illegal function call,
// no line at all or too few blanks is reading past the end.
TEST_F(GtuserTest, LinesThatCannotBeRead) {
  struct Case {
    const char* bytes;
    const char* logged;
  } cases[] = {
      {"", "Trellis: ERROR #  62  in Line 45 "},
      {"\r\n", "Trellis: ERROR #  5  in Line 45 "},
      {"   \r\nz ANN LEE x 2400 ANSI 12-01-26 60 45 23:50\r\n", "Trellis: ERROR #  5  in Line 45 "},
      {"z\r\n", "Trellis: ERROR #  62  in Line 45 "},
      {"z ANN LEE x 2400 ANSI 12-01-26 60 23:50\r\n", "Trellis: ERROR #  62  in Line 45 "},
      // Nine blanks, but the one straight after blank 6 is passed over.
      {"z ANN LEE x 2400 ANSI  60 45 23:50\r\n", "Trellis: ERROR #  62  in Line 45 "},
      {"z ANN LEE x 2400 ANSI ", "Trellis: ERROR #  62  in Line 45 "},
      {"z        \r\n", "Trellis: ERROR #  62  in Line 45 "},
  };
  for (const Case& c : cases) {
    ResetDoorSession();
    fs::remove("TRELLIS.ERR");
    Put("GTUSER.BBS", c.bytes);
    Door.DropFilePath = "GTUSER.BBS";
    EXPECT_THROW(ReadDropFile(), plat::ProgramEnd) << c.bytes;
    std::string log = Logged();
    EXPECT_EQ(log.substr(0, std::string(c.logged).size()), c.logged) << c.bytes;
    EXPECT_EQ(Lines(log).size(), 1u);
    EXPECT_EQ(Door.LocalMode, 0) << "code 45 does not switch to local";
  }
}

// Port and node come from the configuration's lines 5 and 6.
TEST_F(GtuserTest, PortAndNodeFromTheConfiguration) {
  struct Case {
    const char* extra;
    Int16 port, node;
    const char* portText;
  } cases[] = {
      {"2\r\n5\r\n", 2, 5, "2"},
      {"", 1, 1, ""},
      {"0\r\n-3\r\n", 1, 1, "0"},
  };
  for (const Case& c : cases) {
    ResetDoorSession();
    Put("GTUSER.BBS", Fixture("gtuser", "GTUSER.BBS"));
    fake::WriteFile("QUILLO.CFG", std::string("gtuser.bbs\r\nBBS\r\nSam\r\nSysop\r\n") + c.extra);
    std::vector<char*> argv{const_cast<char*>("quillo"), const_cast<char*>("quillo.cfg")};
    dos::SetCommandTail(2, argv.data());
    StartDoor();
    EXPECT_EQ(Door.DropFileKind, 9);
    EXPECT_EQ(Door.ComPort, c.port) << c.extra;
    EXPECT_EQ(Door.NodeNumber, c.node) << c.extra;
    EXPECT_EQ(Door.ComPortText, c.portText) << c.extra;
    EXPECT_EQ(Door.LocalMode, 0);
  }
}

}  // namespace
