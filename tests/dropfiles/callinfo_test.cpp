/*
 * Tests the CALLINFO.BBS drop file, which is read into the global Door session and written back
 * from it. The fixture's ReadChanged loads the "callinfo" fixture with some lines replaced or cut
 * short, and Written runs WriteCallinfoBbs and returns the lines of the resulting file. The tests
 * cover where each line goes, a full read, visit and write that must match a stored file byte for
 * byte, and the handling of 30-line files, speed codes, the signs of a local session, and odd or
 * out-of-range values.
 */
#include "dropfiles/callinfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/session/session.h"
#include "dropfiles/visit.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace {

using namespace visit;

class CallinfoTest : public ::testing::Test {
 protected:
  void SetUp() override { fp.clock.Set(2026, 12, 13, 21, 30, 5); }
  // CALLINFO.BBS with some lines changed (line 0: cut to that many lines).
  void ReadChanged(const Changes& changes, size_t lines = 36) {
    visit::ReadChanged("callinfo", "CALLINFO.BBS", "CALLINFO.BBS", "CALLINFO.BBS", changes, lines);
  }
  // Each call writes a fresh file from the current Door state, so a test can change Door between
  // ReadChanged and Written.
  std::vector<std::string> Written() { return visit::Written(WriteCallinfoBbs, "CALLINFO.BBS"); }
  fake::TempWorkDir dir;
  fake::Platform fp;
};

TEST_F(CallinfoTest, EveryLineGoesToItsField) {
  ReadChanged({});
  struct TextField {
    // Member pointers let a single loop check each text field against its expected value.
    std::string DoorSession::*field;
    const char* value;
  } texts[] = {
      {&DoorSession::UserName, "ANN LEE"},       {&DoorSession::BaudRate, "9600"},
      {&DoorSession::City, "Springfield, IL"},   {&DoorSession::GraphicsText, "COLOR"},
      {&DoorSession::Password, "s3cret"},        {&DoorSession::LogonTimeText, "21:07"},
      {&DoorSession::ConferencesText, "1,2,3"},  {&DoorSession::HomePhone, "217-555-0100"},
      {&DoorSession::LastCallDate, "01-31-94"},  {&DoorSession::ExpertMode, "N"},
      {&DoorSession::DefaultProtocol, "Z"},      {&DoorSession::LastNewFilesScan, "12/30/93"},
      {&DoorSession::ComPortText, "COM2"},       {&DoorSession::BirthDate, "01/02/70"},
      {&DoorSession::LockedBaud, "19200"},
  };
  for (const TextField& t : texts) EXPECT_EQ(Door.*t.field, t.value);
  struct NumberField {
    Int16 DoorSession::*field;
    Int16 value;
  } numbers[] = {
      {&DoorSession::DropFileKind, 4},     {&DoorSession::MinutesAllowed, 60},
      {&DoorSession::ColorMode, -1},       
      {&DoorSession::MinutesOnline, 12},   {&DoorSession::LogonMinute, 21 * 60 + 7},
      {&DoorSession::TimesOn, 1234},       {&DoorSession::PageLength, 24},
      {&DoorSession::ComPort, 2},          {&DoorSession::ErrorCorrecting, -1},
      {&DoorSession::NodeNumber, 3},       {&DoorSession::LocalDisplay, -1},
      {&DoorSession::LocalMode, 0},
  };
  for (const NumberField& n : numbers) EXPECT_EQ(Door.*n.field, n.value);
  // UserRecordNumber is checked on its own rather than through any of the three typed tables.
  EXPECT_EQ(Door.UserRecordNumber, 17);
  struct LongField {
    Int32 DoorSession::*field;
    Int32 value;
  } longs[] = {
      {&DoorSession::SecurityLevel, 90},       {&DoorSession::FilesDownloadedToday, 4},
      {&DoorSession::MaxDailyDownloadK, 2048}, {&DoorSession::DailyDownloadK, 100},
      {&DoorSession::TotalUploads, 12},        {&DoorSession::TotalDownloads, 345},
  };
  for (const LongField& l : longs) EXPECT_EQ(Door.*l.field, l.value);
}

// Read, a visit of 18 minutes (the sysop raises the level in the full
// one), written back: minutes left and online from the time accounting,
// every other line as read, always 36 lines.
TEST_F(CallinfoTest, WrittenBackByteForByte) {
  struct Case {
    const char* disk;
    const char* input;
    const char* expected;
    bool raise;
  } cases[] = {
      {"node2/Callinfo.Bbs", "CALLINFO.BBS", "CALLINFO.out", true},
      // 30 lines, bare LF, "local" on line 28, a speed without a code:
      // line 2 goes back as 5, lines 31 to 36 are added, line 35 is 1.
      {"node2/callinfo.bbs", "short30.bbs", "short30.out", false},
  };
  // Each case starts from a fresh session and clock. "node2" is cleared because the two disk names
  // differ only in case.
  for (const Case& c : cases) {
    ResetDoorSession();
    SetUp();
    fs::remove_all("node2");
    Put(c.disk, Fixture("callinfo", c.input));
    // The DOS-style path is resolved to the file on disk in whatever case its name is stored.
    Read("NODE2\\CALLINFO.BBS");
    // Only the full file's expected output carries the raised security level.
    if (c.raise) ++Door.SecurityLevel;
    Spend(fp, 18);
    ASSERT_TRUE(WriteDropFile());
    EXPECT_EQ(fake::ReadFile(c.disk), Fixture("callinfo", c.expected)) << c.input;
    fs::path disk(c.disk);
    // Only the name that was read remains in the folder, so the write replaced that file under its
    // stored case and left no other file behind.
    EXPECT_EQ(Listing("node2"), std::set<std::string>{disk.filename().string()});
  }
}

TEST_F(CallinfoTest, ThirtyLinesReadWithTheRestEmpty) {
  // The file is cut to 30 lines. The missing lines read as empty strings or defaults, with the
  // node number at 1 and error correction at 0.
  ReadChanged({}, 30);
  EXPECT_EQ(Door.LockedBaud, "");
  EXPECT_EQ(Door.NodeNumber, 1);
  EXPECT_EQ(Door.ErrorCorrecting, 0);
  std::vector<std::string> written = Written();
  ASSERT_EQ(written.size(), 36u);
  std::vector<std::string> tail(written.begin() + 30, written.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"", "", "", "", "1", ""}));
}

// The speed code both ways, and every sign of a local session.
TEST_F(CallinfoTest, SpeedCodesAndLocalSessions) {
  struct Case {
    const char* code;   // line 2
    const char* line28;
    const char* port;   // line 29
    const char* baud;
    const char* writtenCode;
  } cases[] = {
      {"0", "REMOTE", "COM1", "2400", "0"},
      {"1", "REMOTE", "COM1", "300", "1"},
      {"2", "REMOTE", "COM1", "1200", "2"},
      {"3", "REMOTE", "COM1", "9600", "3"},
      {"4", "REMOTE", "COM1", "19200", "4"},
      {"5", "REMOTE", "COM1", "LOCAL", "5"},
      {"14400", "REMOTE", "COM1", "14400", "14400"},
      {"7", "REMOTE", "COM1", "7", "7"},
      {"3", "local", "COM1", "LOCAL", "5"},
      {"3", "LOCAL", "COM1", "LOCAL", "5"},
      {"3", "LOCALE", "COM1", "9600", "3"},
      {"3", "REMOTE", "COM0", "LOCAL", "5"},
      {"3", "REMOTE", "COM16", "LOCAL", "5"},
      {"3", "REMOTE", "COM15", "9600", "3"},
  };
  for (const Case& c : cases) {
    ReadChanged({{2, c.code}, {28, c.line28}, {29, c.port}});
    SCOPED_TRACE(std::string(c.code) + " " + c.line28 + " " + c.port);
    EXPECT_EQ(Door.BaudRate, c.baud);
    // LocalMode is 1 exactly when the speed reads LOCAL.
    EXPECT_EQ(Door.LocalMode, std::string(c.baud) == "LOCAL" ? 1 : 0);
    std::vector<std::string> written = Written();
    EXPECT_EQ(written[1], c.writtenCode);
    EXPECT_EQ(written[27], c.line28);
    EXPECT_EQ(written[28], c.port);
  }
}

TEST_F(CallinfoTest, OddLinesAreReadSafely) {
  struct Case {
    int line;
    const char* text;
    std::function<void()> check;
  } cases[] = {
      {18, "01/31/94", [] { EXPECT_EQ(Door.LastCallDate, "01-31-94"); }},
      {18, "1/3/94 10:00", [] { EXPECT_EQ(Door.LastCallDate, "1-3-94 1"); }},
      {18, "", [] { EXPECT_EQ(Door.LastCallDate, ""); }},
      {6, "color", [] { EXPECT_EQ(Door.ColorMode, 0); }},
      {6, "MONO", [] { EXPECT_EQ(Door.ColorMode, 0); }},
      {11, "9:05 x", [] { EXPECT_EQ(Door.LogonMinute, 9 * 60 + 5); }},
      // No logon time: the caller counts as logged on when the door started.
      {11, "", [] {
         EXPECT_EQ(Door.LogonTimeText, "21:30");
         EXPECT_EQ(Door.LogonMinute, 21 * 60 + 30);
       }},
      {33, "V.42", [] { EXPECT_EQ(Door.ErrorCorrecting, 0); }},
      {33, "V.42/MNP", [] { EXPECT_EQ(Door.ErrorCorrecting, -1); }},
      {35, "0", [] { EXPECT_EQ(Door.NodeNumber, 1); }},
      {35, "-4", [] { EXPECT_EQ(Door.NodeNumber, 1); }},
      {35, "", [] { EXPECT_EQ(Door.NodeNumber, 1); }},
      {35, "40000", [] { EXPECT_EQ(Door.NodeNumber, 32767); }},
      {31, "", [] { EXPECT_EQ(Door.LockedBaud, ""); }},
      {4, "99999999999", [] { EXPECT_EQ(Door.SecurityLevel, INT32_MAX); }},
  };
  for (const Case& c : cases) {
    // Each case replaces one line and checks the result in its own closure. A date's slashes
    // become dashes and it is cut to 8 characters, so "1/3/94 10:00" gives "1-3-94 1". A node
    // number below 1 becomes 1 and one above 32767 becomes 32767. A security level too large for
    // Int32 becomes INT32_MAX.
    ReadChanged({{c.line, c.text}});
    SCOPED_TRACE(std::to_string(c.line) + ": " + c.text);
    c.check();
  }
}

// Lines the door does not change go back as read, whatever their numbers.
TEST_F(CallinfoTest, UntouchedLinesComeBackAsRead) {
  struct Case {
    int line;
    const char* asRead;
    const char* written;
  } cases[] = {
      {16, "40000000000", "40000000000"},
      {16, "007", "7"},
      {22, "40000", "40000"},
      {35, "0", "1"},
      {18, "1/3/94 10:00", "1/3/94 10:00"},
      {9, "99999", "99999"},
  };
  for (const Case& c : cases) {
    ReadChanged({{c.line, c.asRead}});
    // Minutes left are set to the full allowance before writing. These cases check only the line
    // each one changed.
    Door.TimeLeft = Door.MinutesAllowed;
    EXPECT_EQ(Written()[static_cast<size_t>(c.line - 1)], c.written) << c.line;
  }
}

}  // namespace
