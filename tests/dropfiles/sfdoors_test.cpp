/*
 * Checks the SFDOORS.DAT reader and writer on a fake clock set to 21:30:05. Each case reads a
 * fixture with some lines replaced on a fresh session, then checks the Door fields and the lines
 * WriteSfdoorsDat writes back. Two cases compare the whole written file with an expected fixture
 * after 18 minutes have passed.
 */
#include "dropfiles/sfdoors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/session/session.h"
#include "dropfiles/visit.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace {

using namespace visit;

class SfdoorsTest : public ::testing::Test {
 protected:
  void SetUp() override { fp.clock.Set(2026, 12, 13, 21, 30, 5); }
  void ReadChanged(const Changes& changes) {
    // The fixture, the name on disk and the path read are all SFDOORS.DAT, so the file is read
    // from and written back to the work folder itself.
    visit::ReadChanged("sfdoors", "SFDOORS.DAT", "SFDOORS.DAT", "SFDOORS.DAT", changes);
  }
  // The writer's lines are numbered from 0, so line n of the file is Written()[n - 1].
  std::vector<std::string> Written() { return visit::Written(WriteSfdoorsDat, "SFDOORS.DAT"); }
  fake::TempWorkDir dir;
  fake::Platform fp;
};

TEST_F(SfdoorsTest, EveryLineGoesToItsField) {
  // No changes: the fixture is read exactly as it is.
  ReadChanged({});
  struct TextField {
    // A pointer to a member lets one loop check every field of the same type against its expected
    // value.
    std::string DoorSession::*field;
    const char* value;
  } texts[] = {
      {&DoorSession::UserName, "ANN LEE"},     {&DoorSession::Password, "s3cret"},
      {&DoorSession::FirstName, "ANN"},        {&DoorSession::BaudRate, "14400"},
      {&DoorSession::LogonTimeText, "12:35"},  {&DoorSession::LastCallDate, "12-13-26"},
      {&DoorSession::HomePhone, "217-555-0100"}, {&DoorSession::City, "Springfield, IL"},
  };
  for (const TextField& t : texts) EXPECT_EQ(Door.*t.field, t.value);
  struct NumberField {
    Int16 DoorSession::*field;
    Int16 value;
  } numbers[] = {
      {&DoorSession::DropFileKind, 7},    
      {&DoorSession::ComPort, 2},         {&DoorSession::MinutesAllowed, 60},
      {&DoorSession::AnsiMode, -1},       {&DoorSession::ColorMode, -1},
      {&DoorSession::ErrorCorrecting, 1}, {&DoorSession::NodeNumber, 3},
      {&DoorSession::LocalDisplay, -1},   {&DoorSession::TimesOn, 1},
      // Not from line 15: the door's start.
      {&DoorSession::LogonMinute, 21 * 60 + 30},
      {&DoorSession::LocalMode, 0},
  };
  for (const NumberField& n : numbers) EXPECT_EQ(Door.*n.field, n.value);
  // UserRecordNumber fits none of the three typed tables, so it is checked on its own.
  EXPECT_EQ(Door.UserRecordNumber, 17);
  struct LongField {
    Int32 DoorSession::*field;
    Int32 value;
  } longs[] = {
      {&DoorSession::SecurityLevel, 90},      {&DoorSession::TotalUploads, 12},
      {&DoorSession::TotalDownloads, 345},    {&DoorSession::FilesDownloadedToday, 4},
      {&DoorSession::MaxDailyDownloadK, 2048}, {&DoorSession::DailyDownloadK, 100},
      {&DoorSession::TotalUploadK, 1024},     {&DoorSession::TotalDownloadK, 2048},
  };
  for (const LongField& l : longs) EXPECT_EQ(Door.*l.field, l.value);
}

TEST_F(SfdoorsTest, WrittenBackByteForByte) {
  struct Case {
    const char* disk;
    const char* input;
    const char* expected;
  } cases[] = {
      {"node1/SFDOORS.DAT", "SFDOORS.DAT", "SFDOORS.out"},
      // 32 lines, bare LF, local: no line 33, line 21 FALSE.
      {"node1/sfdoors.dat", "local32.dat", "local32.out"},
  };
  for (const Case& c : cases) {
    ResetDoorSession();
    // SetUp runs again because the previous case advanced the clock 18 minutes, and the expected
    // output assumes the start at 21:30:05.
    SetUp();
    // Clearing the folder keeps the earlier case's file out of the listing checked below.
    fs::remove_all("node1");
    Put(c.disk, Fixture("sfdoors", c.input));
    // The path is in upper case, but the second case's file is lower case on disk, and the test
    // expects it to be found all the same.
    Read("NODE1/SFDOORS.DAT");
    Spend(fp, 18);
    ASSERT_TRUE(WriteDropFile());
    EXPECT_EQ(fake::ReadFile(c.disk), Fixture("sfdoors", c.expected)) << c.input;
    fs::path disk(c.disk);
    // Only the file under its own spelling may remain: no second upper-case copy and no leftover
    // file from the write.
    EXPECT_EQ(Listing("node1"), std::set<std::string>{disk.filename().string()});
  }
}

// Line 5 is the speed, 0 for a local session, and goes back as it stands.
TEST_F(SfdoorsTest, SpeedLine) {
  struct Case {
    const char* text;
    const char* baud;
    const char* written;
  } cases[] = {
      {"0", "LOCAL", "0"},   {"14400", "14400", "14400"}, {"", "LOCAL", "0"},
      {"0.0", "LOCAL", "0"}, {"LOCAL", "LOCAL", "0"},     {"2400", "2400", "2400"},
  };
  for (const Case& c : cases) {
    ReadChanged({{5, c.text}});
    EXPECT_EQ(Door.BaudRate, c.baud) << c.text;
    // Read sets local mode only when the speed became LOCAL, so "0", "0.0", "" and "LOCAL" are
    // local and "2400" is not.
    EXPECT_EQ(Door.LocalMode, std::string(c.baud) == "LOCAL" ? 1 : 0) << c.text;
    EXPECT_EQ(Written()[4], c.written) << c.text;
  }
}

// Line 15: seconds since midnight, shown as hours and minutes, written
// back as the number read.
TEST_F(SfdoorsTest, LogonSeconds) {
  struct Case {
    const char* text;
    const char* logon;
    const char* written;
  } cases[] = {
      {"45300", "12:35", "45300"}, {"32400", "9:0", "32400"}, {"0", "0:0", "0"},
      {"86399", "23:59", "86399"}, {"", "0:0", "0"},          {"59", "0:0", "59"},
      {"-100", "0:-1", "-100"},    {"99999999999", "596523:14", "99999999999"},
  };
  for (const Case& c : cases) {
    ReadChanged({{15, c.text}});
    EXPECT_EQ(Door.LogonTimeText, c.logon) << c.text;
    EXPECT_EQ(Door.LogonMinute, 21 * 60 + 30) << c.text;
    EXPECT_EQ(Written()[14], c.written) << c.text;
  }
}

// Line 16 goes back as read unless the sysop adjusted the time, which it
// then takes off.
TEST_F(SfdoorsTest, TimeLineLessTheSysopsAdjustment) {
  struct Case {
    const char* text;
    Int16 adjust;
    const char* written;
  } cases[] = {
      {"30", 0, "30"},       {"30", 5, "25"},     {"30", -10, "40"},
      {"007", 0, "7"},       {"", 0, "0"},        {"2", 5, "-3"},
      {"99999999999", 0, "99999999999"},          {"99999999999", 1, "2147483646"},
  };
  for (const Case& c : cases) {
    ReadChanged({{16, c.text}});
    // TimeAdjust is set after the read, so only the writer sees it. For example, 30 less 5 gives
    // 25, and 2 less 5 gives -3 with no floor at 0. With an adjustment of 1, "99999999999" goes
    // back as 2147483646, one under the 32-bit maximum.
    Door.TimeAdjust = c.adjust;
    EXPECT_EQ(Written()[15], c.written) << c.text << " less " << c.adjust;
  }
}

TEST_F(SfdoorsTest, FlagLines) {
  struct Case {
    int line;
    const char* text;
    std::function<void()> check;
    const char* written;
  } cases[] = {
      {21, "true", [] { EXPECT_EQ(Door.ErrorCorrecting, 1); }, "TRUE"},
      {21, "TRUE", [] { EXPECT_EQ(Door.ErrorCorrecting, 1); }, "TRUE"},
      {21, "", [] { EXPECT_EQ(Door.ErrorCorrecting, 0); }, "FALSE"},
      {21, "yes", [] { EXPECT_EQ(Door.ErrorCorrecting, 0); }, "FALSE"},
      {10, "True", [] { EXPECT_EQ(Door.AnsiMode, -1); EXPECT_EQ(Door.ColorMode, -1); }, "True"},
      {10, "FALSE", [] { EXPECT_EQ(Door.AnsiMode, 0); EXPECT_EQ(Door.ColorMode, 0); }, "FALSE"},
  };
  for (const Case& c : cases) {
    ReadChanged({{c.line, c.text}});
    // The trace names the line and text, so a failed check inside the lambda points to its case.
    SCOPED_TRACE(std::to_string(c.line) + ": " + c.text);
    c.check();
    EXPECT_EQ(Written()[static_cast<size_t>(c.line - 1)], c.written);
  }
}

TEST_F(SfdoorsTest, LineThirtyThreeOnlyWhenSet) {
  struct Case {
    const char* text;
    size_t lines;
  } cases[] = {{"C:\\BBS\\", 33}, {"", 32}, {"   ", 32}};
  for (const Case& c : cases) {
    ReadChanged({{33, c.text}});
    EXPECT_EQ(Written().size(), c.lines) << '"' << c.text << '"';
  }
}

}  // namespace
