#include "dropfiles/dorinfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/end.h"
#include "door/session/clock.h"
#include "door/session/session.h"
#include "door/session/text.h"
#include "door/timecheck.h"
#include "dropfiles/visit.h"
#include "platform/runerror.h"
#include "serial/serial.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace {

using namespace visit;

class DorinfoTest : public ::testing::Test {
 protected:
  void SetUp() override { fp.clock.Set(2026, 12, 13, 21, 30, 5); }
  // DORINFO3.DEF with some lines changed, read as NODE3\DORINFO3.DEF.
  void ReadChanged(const Changes& changes) {
    visit::ReadChanged("dorinfo", "DORINFO3.DEF", "NODE3/DORINFO3.DEF", "NODE3\\DORINFO3.DEF", changes);
  }
  std::vector<std::string> Written() { return visit::Written(WriteDorinfoDef, "NODE3/DORINFO3.DEF"); }
  fake::TempWorkDir dir;
  fake::Platform fp;
};

TEST_F(DorinfoTest, EveryLineGoesToItsField) {
  Put("DORINFO3.DEF", Fixture("dorinfo", "DORINFO3.DEF"));
  Read("DORINFO3.DEF");
  struct TextField {
    std::string DoorSession::*field;
    const char* value;
  } texts[] = {
      {&DoorSession::ComPortText, "COM2"},     {&DoorSession::BaudRate, "2400"},
      {&DoorSession::LockedBaud, "2400"},      {&DoorSession::RecordLockingText, "0"},
      {&DoorSession::FirstName, "ANN"},        {&DoorSession::LastName, "LEE"},
      {&DoorSession::UserName, "ANN LEE"},     {&DoorSession::City, "Springfield, IL"},
      {&DoorSession::GraphicsText, "1"},       {&DoorSession::LogonTimeText, "21:30"},
      {&DoorSession::LastCallDate, "01-01-80"}, {&DoorSession::BbsName, ""},
  };
  for (const TextField& t : texts) EXPECT_EQ(Door.*t.field, t.value);
  struct NumberField {
    Int16 DoorSession::*field;
    Int16 value;
  } numbers[] = {
      {&DoorSession::DropFileKind, 6}, {&DoorSession::ComPort, 2},
      {&DoorSession::NodeNumber, 3},   {&DoorSession::ColorMode, -1},
      {&DoorSession::MinutesAllowed, 43}, {&DoorSession::LocalDisplay, -1},
      {&DoorSession::TimesOn, 1},      {&DoorSession::LogonMinute, 21 * 60 + 30},
      {&DoorSession::LocalMode, 0},
  };
  for (const NumberField& n : numbers) EXPECT_EQ(Door.*n.field, n.value);
  EXPECT_EQ(Door.SecurityLevel, 10);
}

// Read, a visit of 18 minutes, written back: lines trimmed, the level and
// the minutes left with a blank in front, line 13 only when there is one,
// the file's own name and line ends.
TEST_F(DorinfoTest, WrittenBackByteForByte) {
  struct Case {
    const char* disk;
    const char* path;
    const char* input;
    const char* expected;
  } cases[] = {
      {"node3/dorinfo3.def", "NODE3\\DORINFO3.DEF", "DORINFO3.DEF", "DORINFO3.out"},
      // Twelve lines, bare LF, local: written back with twelve.
      {"Node1/Dorinfo1.Def", "NODE1/DORINFO1.DEF", "local12.def", "local12.out"},
  };
  for (const Case& c : cases) {
    ResetDoorSession();
    SetUp();
    Put(c.disk, Fixture("dorinfo", c.input));
    Read(c.path);
    Spend(fp, 18);
    ASSERT_TRUE(WriteDropFile());
    EXPECT_EQ(fake::ReadFile(c.disk), Fixture("dorinfo", c.expected)) << c.input;
    fs::path disk(c.disk);
    EXPECT_EQ(Listing(disk.parent_path()), std::set<std::string>{disk.filename().string()});
  }
}

TEST_F(DorinfoTest, TheNodeIsTheNamesEighthCharacter) {
  struct Case {
    const char* disk;
    const char* path;
    Int16 node;
  } cases[] = {
      {"NODE3/DORINFO3.DEF", "NODE3\\DORINFO3.DEF", 3},
      {"DORINFO9.DEF", "DORINFO9.DEF", 9},
      {"DORINFOA.DEF", "DORINFOA.DEF", 1},  // no digit there
      {"BBS/DORINFO.DEF", "BBS\\DORINFO.DEF", 1},
      {"DORINFO.DEF", "DORINFO.DEF", 1},     // shorter than 12 characters
      {"DORINFO0.DEF", "DORINFO0.DEF", 1},
  };
  for (const Case& c : cases) {
    ResetDoorSession();
    Put(c.disk, Fixture("dorinfo", "DORINFO3.DEF"));
    Read(c.path);
    EXPECT_EQ(Door.DropFileKind, 6) << c.path;
    EXPECT_EQ(Door.NodeNumber, c.node) << c.path;
  }
}

// The port decides local mode after the speed line has given a rate.
TEST_F(DorinfoTest, PortAndSpeed) {
  struct Case {
    const char* port;
    const char* speed;
    Int16 comPort;
    const char* baud;
  } cases[] = {
      {"COM1", "2400 BAUD,N,8,1", 1, "2400"},
      {"COM1", "2400", 1, ""},  // no blank: no speed
      {"COM0", "2400 BAUD,N,8,1", 0, "LOCAL"},
      {"COM0", "2400", 0, "LOCAL"},
      {"COM15", "38400 BAUD", 15, "38400"},
      {"COM16", "38400 BAUD", 0, "LOCAL"},
      {"COM2:", "19200 BAUD", 2, "19200"},
      {"", "19200 BAUD", 0, "LOCAL"},
  };
  for (const Case& c : cases) {
    ReadChanged({{4, c.port}, {5, c.speed}});
    SCOPED_TRACE(std::string(c.port) + " / " + c.speed);
    EXPECT_EQ(Door.ComPort, c.comPort);
    EXPECT_EQ(Door.BaudRate, c.baud);
    EXPECT_EQ(Door.LockedBaud, c.baud);
    std::vector<std::string> written = Written();
    EXPECT_EQ(written[3], Door.LocalMode == 1 ? "COM0" : c.port);
    EXPECT_EQ(written[4], c.speed) << "the speed line goes back as read";
  }
}

TEST_F(DorinfoTest, GraphicsLine) {
  struct Case {
    const char* text;
    Int16 colour;
  } cases[] = {{"0", 0}, {"1", -1}, {"2", -1}, {" 0 ", 0}, {"", -1}, {"00", -1}};
  for (const Case& c : cases) {
    ReadChanged({{10, c.text}});
    EXPECT_EQ(Door.ColorMode, c.colour) << '"' << c.text << '"';
  }
}

// Lines 11 and 12 are written as the door prints numbers: a blank in front
// unless negative.  A level the door did not change goes back as read.
TEST_F(DorinfoTest, LevelAndMinutesLeftTakeALeadingBlank) {
  struct Case {
    const char* level;
    std::function<void()> session;
    const char* line11;
    const char* line12;
  } cases[] = {
      {"10", [] { Door.TimeLeft = 25; }, " 10", " 25"},
      {"-5", [] { Door.TimeLeft = 0; }, "-5", " 0"},
      {"0", [] { Door.TimeLeft = -3; }, " 0", " 0"},
      {"99999999999", [] { Door.TimeLeft = 7; }, " 99999999999", " 7"},
      {"10", [] { ++Door.SecurityLevel; Door.TimeLeft = 1; }, " 11", " 1"},
      {"", [] { Door.TimeLeft = 1; }, " 0", " 1"},
  };
  for (const Case& c : cases) {
    ReadChanged({{11, c.level}});
    c.session();
    std::vector<std::string> written = Written();
    EXPECT_EQ(written[10], c.line11) << c.level;
    EXPECT_EQ(written[11], c.line12) << c.level;
  }
}

// A session that is local by its speed line goes back as COM0, whatever
// port line 4 named.
TEST_F(DorinfoTest, ALocalSessionIsWrittenBackAsCom0) {
  ReadChanged({{5, "LOCAL BAUD"}});
  ASSERT_EQ(Door.LocalMode, 1);
  EXPECT_EQ(Written()[3], "COM0");
}

// A caller who hangs up during the visit goes back as COM0: the carrier
// check ends the visit and the write-back says the port has no caller.  A
// visit the sysop ends keeps the port.
TEST_F(DorinfoTest, ACallerWhoHungUpIsWrittenBackAsCom0) {
  for (bool hangUp : {false, true}) {
    SCOPED_TRACE(hangUp ? "hang-up" : "F8");
    ReadChanged({});
    ASSERT_EQ(Door.LocalMode, 0);
    int irq = 0;
    OpenPort(Door.ComPort, irq, 0);
    ArmCarrierEvent(CarrierLost);
    UpdateTimeAccounting();
    if (hangUp) {
      fp.link.HangUpAt(fp.clock.NowMillis());
      EXPECT_THROW(CharWaiting(), plat::ProgramEnd);
    } else {
      EXPECT_THROW(EndSession("Y"), plat::ProgramEnd);
    }
    // The file as read (lines trimmed, numbers with their blank), but for
    // the port.
    std::vector<std::string> lines = Lines(Fixture("dorinfo", "DORINFO3.DEF"));
    for (std::string& line : lines) line = Trim(line);
    lines[3] = hangUp ? "COM0" : "COM2";
    lines[10] = " 10";
    lines[11] = " 43";
    EXPECT_EQ(fake::ReadFile("NODE3/DORINFO3.DEF"), Joined(lines));
  }
}

}  // namespace
