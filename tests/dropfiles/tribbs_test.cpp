/*
 * Checks the TRIBBS.SYS reader and writer in the same way as the other text drop-file tests: a
 * fixture with some lines replaced is read on a fresh session with the clock at 21:30:05. The
 * cases show most text lines kept exactly as read, blanks included. Some lines are trimmed, or
 * rewritten from their parsed values, on the way back.
 */
#include "dropfiles/tribbs.h"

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

class TribbsTest : public ::testing::Test {
 protected:
  void SetUp() override { fp.clock.Set(2026, 12, 13, 21, 30, 5); }
  void ReadChanged(const Changes& changes) {
    visit::ReadChanged("tribbs", "TRIBBS.SYS", "TRIBBS.SYS", "TRIBBS.SYS", changes);
  }
  // Index n - 1 of the result is line n of the written file.
  std::vector<std::string> Written() { return visit::Written(WriteTribbsSys, "TRIBBS.SYS"); }
  fake::TempWorkDir dir;
  fake::Platform fp;
};

TEST_F(TribbsTest, EveryLineGoesToItsField) {
  // The unchanged fixture sets every field checked below, including the trailing blank kept on the
  // home phone.
  ReadChanged({});
  struct TextField {
    std::string DoorSession::*field;
    const char* value;
  } texts[] = {
      {&DoorSession::UserName, "ANN LEE"},        {&DoorSession::FirstName, "ANN"},
      {&DoorSession::Password, "s3cret"},         {&DoorSession::ExpertMode, "N"},
      {&DoorSession::HomePhone, "217-555-0100 "}, {&DoorSession::City, "Springfield, IL"},
      {&DoorSession::BirthDate, "01/02/70"},      {&DoorSession::BaudRate, "19200"},
      {&DoorSession::LockedBaud, "19200"},        {&DoorSession::SysopName, "Sam Sysop"},
      {&DoorSession::SysopFirstName, "Sam"},      {&DoorSession::SysopLastName, "Sysop"},
      {&DoorSession::LogonTimeText, "21:30"},     {&DoorSession::LastCallDate, "01-01-80"},
  };
  for (const TextField& t : texts) EXPECT_EQ(Door.*t.field, t.value);
  struct NumberField {
    Int16 DoorSession::*field;
    Int16 value;
  } numbers[] = {
      {&DoorSession::DropFileKind, 10},    
      {&DoorSession::AnsiMode, -1},        {&DoorSession::ColorMode, 0},
      {&DoorSession::MinutesAllowed, 60},  {&DoorSession::NodeNumber, 3},
      {&DoorSession::ComPort, 2},          {&DoorSession::ErrorCorrecting, -1},
      {&DoorSession::LocalDisplay, -1},    {&DoorSession::TimesOn, 1},
      {&DoorSession::LogonMinute, 21 * 60 + 30}, {&DoorSession::LocalMode, 0},
  };
  // DropFileKind 10 is what the reader leaves after reading a TRIBBS.SYS file.
  for (const NumberField& n : numbers) EXPECT_EQ(Door.*n.field, n.value);
  EXPECT_EQ(Door.UserRecordNumber, 17);
  EXPECT_EQ(Door.SecurityLevel, 90);
}

// Blanks stay where the file has them (lines 8 and 17), but on the four
// trimmed lines; line 14's 0 goes back as 0.
TEST_F(TribbsTest, WrittenBackByteForByte) {
  struct Case {
    const char* disk;
    const char* input;
    const char* expected;
  } cases[] = {
      {"node3/TRIBBS.SYS", "TRIBBS.SYS", "TRIBBS.out"},
      // Bare LF, a local session (both speeds 0), a one-word name.
      {"node3/tribbs.sys", "local_lf.sys", "local_lf.out"},
  };
  for (const Case& c : cases) {
    ResetDoorSession();
    // The clock goes back to 21:30:05 because the previous case spent 18 minutes.
    SetUp();
    fs::remove_all("node3");
    Put(c.disk, Fixture("tribbs", c.input));
    // The path uses a backslash and upper case, while the disk holds node3/ and, in the second
    // case, a lower-case name. Both are expected to be found and written back under their own
    // spelling.
    Read("NODE3\\TRIBBS.SYS");
    Spend(fp, 18);
    ASSERT_TRUE(WriteDropFile());
    EXPECT_EQ(fake::ReadFile(c.disk), Fixture("tribbs", c.expected)) << c.input;
    fs::path disk(c.disk);
    EXPECT_EQ(Listing("node3"), std::set<std::string>{disk.filename().string()});
  }
}

// Lines 13 and 14 are taken as they stand: "0" is local, "0 " is not.
TEST_F(TribbsTest, Speeds) {
  struct Case {
    const char* line13;
    const char* line14;
    const char* baud;
    const char* locked;
    const char* written13;
    const char* written14;
  } cases[] = {
      {"0", "0", "LOCAL", "LOCAL", "0", "0"},
      {"0  ", "0", "0  ", "0  ", "0  ", "0"},
      {" 0", "0", " 0", " 0", " 0", "0"},
      {"19200", "38400", "19200", "38400", "19200", "38400"},
      {"19200", "0", "19200", "19200", "19200", "0"},
      {"0", "38400", "LOCAL", "38400", "0", "38400"},
      {"", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    ReadChanged({{13, c.line13}, {14, c.line14}});
    SCOPED_TRACE(std::string("\"") + c.line13 + "\" \"" + c.line14 + "\"");
    EXPECT_EQ(Door.BaudRate, c.baud);
    EXPECT_EQ(Door.LockedBaud, c.locked);
    // Local mode follows from the speed alone: blanks around a 0, or an empty line, leave it off.
    EXPECT_EQ(Door.LocalMode, std::string(c.baud) == "LOCAL" ? 1 : 0);
    std::vector<std::string> written = Written();
    EXPECT_EQ(written[12], c.written13);
    EXPECT_EQ(written[13], c.written14);
  }
}

TEST_F(TribbsTest, OddLines) {
  struct Case {
    int line;
    const char* text;
    std::function<void()> check;
    const char* written;
  } cases[] = {
      // One word: no first name (start-up finds none either).
      {2, "SYSOP", [] { EXPECT_EQ(Door.FirstName, ""); }, "SYSOP"},
      {2, "ANN  LEE ", [] { EXPECT_EQ(Door.FirstName, "ANN"); }, "ANN  LEE "},
      {2, " ANN", [] { EXPECT_EQ(Door.FirstName, ""); }, " ANN"},
      {6, " Y ", [] { EXPECT_EQ(Door.AnsiMode, -1); }, "Y"},
      {6, "y", [] { EXPECT_EQ(Door.AnsiMode, 0); }, "N"},
      {16, "", [] { EXPECT_EQ(Door.ErrorCorrecting, 0); }, "N"},
      {18, "Sam", [] {
         EXPECT_EQ(Door.SysopName, "Sam");
         EXPECT_EQ(Door.SysopFirstName, "");
       }, "Sam"},
      {18, "Sam  de Vries", [] {
         EXPECT_EQ(Door.SysopFirstName, "Sam");
         EXPECT_EQ(Door.SysopLastName, " de Vries");
       }, "Sam  de Vries"},
      {1, " 17 ", [] { EXPECT_EQ(Door.UserRecordNumber, 17); }, "17"},
      {7, "45  ", [] { EXPECT_EQ(Door.MinutesAllowed, 45); }, "45"},
      {12, "40000", [] { EXPECT_EQ(Door.ComPort, 32767); }, "40000"},
  };
  for (const Case& c : cases) {
    ReadChanged({{c.line, c.text}});
    Door.TimeLeft = Door.MinutesAllowed;
    SCOPED_TRACE(std::to_string(c.line) + ": \"" + c.text + "\"");
    c.check();
    EXPECT_EQ(Written()[static_cast<size_t>(c.line - 1)], c.written);
  }
}

}  // namespace
