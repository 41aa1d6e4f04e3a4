/*
 * Checks the shared drop-file helpers with table-driven cases. They cover reading numbers with
 * half-to-even rounding, clamping them into 16- and 32-bit fields, writing a number back as read
 * unless its value changed, Y flags, COM port text, logon times and baud codes. Each row gives an
 * input and its exact result, and the failure message names the input so the failing row can be
 * found. The last group uses a fixture that fixes the fake clock and swaps in a waiter that
 * records the screen. That lets CheckDropFile's missing-file path be checked for what it showed,
 * how long it waited and what it logged.
 */
#include "dropfiles/common.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "door/session/session.h"
#include "platform/runerror.h"
#include "serial/serial.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace {

// The expected results show the reading rule. Leading blanks are skipped but a tab is not, one
// sign is allowed, and digits stop at the first other character. Exactly one half rounds to the
// even whole (2.5 to 2, 3.5 to 4), while anything above half rounds up (2.50001 to 3). The result
// is text, so values far beyond 64 bits keep every digit, and -0.5 comes out as 0 with no sign.
TEST(DropNumbers, LeadingNumberRoundedHalvesToEven) {
  struct Case {
    const char* text;
    const char* whole;
  } cases[] = {
      {"0.5", "0"}, {"1.5", "2"}, {"2.5", "2"}, {"3.5", "4"}, {"-2.5", "-2"}, {"-3.5", "-4"},
      {"2.50001", "3"}, {"2.49999", "2"}, {"2.5000", "2"}, {"9.5", "10"}, {"99.9", "100"},
      {"-0.4", "0"}, {"-0.5", "0"}, {"-0", "0"}, {".5", "0"}, {".51", "1"}, {"7.", "7"},
      {"  12", "12"}, {"+12", "12"}, {"007", "7"}, {"000", "0"}, {"12abc", "12"},
      {"1 2", "1"}, {"1,000", "1"}, {"1e3", "1"}, {"- 5", "0"}, {"--5", "0"}, {"+-5", "0"},
      {"\t5", "0"}, {"", "0"}, {"   ", "0"}, {"abc", "0"}, {"COM1", "0"},
      {"40000", "40000"}, {"-99999999999999999999", "-99999999999999999999"},
      {"123456789012345678901234567890.5", "123456789012345678901234567890"},
      {"999999999999999999999.5", "1000000000000000000000"},
  };
  // The input is printed between quotes so that blanks in a failing row stay visible.
  for (const Case& c : cases) EXPECT_EQ(WholeNumberText(c.text), c.whole) << '"' << c.text << '"';
}

// Each text is read into both a 16-bit and a 32-bit field, and rounding happens before clamping.
// So 32767.5 rounds to the even 32768, which the 16-bit field clamps to 32767 while the 32-bit
// field keeps it. Text that holds no number gives 0 in both.
TEST(DropNumbers, FieldsHoldTheirRangeAtTheEnds) {
  struct Case {
    const char* text;
    Int16 number;
    Int32 longNumber;
  } cases[] = {
      {"0.5", 0, 0},
      {"1.5", 2, 2},
      {"2.5", 2, 2},
      {"-7", -7, -7},
      {"32767", 32767, 32767},
      {"32767.5", 32767, 32768},
      {"32768", 32767, 32768},
      {"40000", 32767, 40000},
      {"-32768", -32768, -32768},
      {"-32769", -32768, -32769},
      {"2147483647", 32767, 2147483647},
      {"2147483648", 32767, 2147483647},
      {"-2147483649", -32768, INT32_MIN},
      {"99999999999999999999999", 32767, 2147483647},
      {"-99999999999999999999999", -32768, INT32_MIN},
      {"junk", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberField(c.text), c.number) << c.text;
    EXPECT_EQ(LongField(c.text), c.longNumber) << c.text;
  }
}

// A number the door did not change goes back as it was read, whatever its
// size; a changed one goes back as the field's value.
TEST(DropNumbers, WrittenBackAsReadUnlessChanged) {
  struct Case {
    const char* asRead;
    long long value;  // the field's value at write-back
    bool isLong;
    const char* written;
  } cases[] = {
      {"40000", 32767, false, "40000"},     // untouched but beyond 16 bits
      {"40000", 32766, false, "32766"},     // changed
      {"-40000", -32768, false, "-40000"},
      {"007", 7, false, "7"},               // plain decimal, no leading zeros
      {"2.5", 2, false, "2"},
      {"abc", 0, false, "0"},
      {"", 0, false, "0"},
      {"", 5, false, "5"},
      {"90", 91, true, "91"},               // the sysop raised the level
      {"3000000000", INT32_MAX, true, "3000000000"},
      {"3000000000", INT32_MAX - 1, true, "2147483646"},
      {"-5", -5, true, "-5"},
  };
  // In these rows the text as read comes back only when it lies beyond the field's range and the
  // value still equals its clamped reading, as with 40000 at 32767. Every other case is written as
  // the plain decimal value, so 007 goes back as 7 and an empty text as 0.
  for (const Case& c : cases) {
    std::string written = c.isLong ? LongText(static_cast<Int32>(c.value), c.asRead)
                                   : NumberText(static_cast<Int16>(c.value), c.asRead);
    EXPECT_EQ(written, c.written) << c.asRead << " / " << c.value;
  }
}

// FlagFromYes gives the caller's true value for exactly "Y" and 0 for anything else, so "y" and
// "YES" count as no. YesNo compares the field with the exact value meant as true, so 1 checked
// against -1 gives N even though both are nonzero.
TEST(DropFlags, OnlyAnUpperCaseYIsYes) {
  struct Case {
    const char* text;
    Int16 truth, flag;
  } cases[] = {
      {"Y", -1, -1}, {"Y", 1, 1}, {"y", -1, 0}, {"N", -1, 0}, {"", 1, 0}, {"YES", -1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FlagFromYes(c.text, c.truth), c.flag) << c.text;
  EXPECT_EQ(YesNo(-1, -1), "Y");
  EXPECT_EQ(YesNo(1, -1), "N") << "compared with the exact set value";
  EXPECT_EQ(YesNo(1, 1), "Y");
  EXPECT_EQ(YesNo(0, 1), "N");
}

// In these rows, lower case and any three leading letters are accepted (ABC4 is port 4), and a
// fractional port rounds (COM1.5 to 2). A port outside 1 to 15 becomes 0 and replaces the baud
// rate with LOCAL. The port text itself is always kept as given.
TEST(DropPortText, PortsOutside1To15AreLocal) {
  fake::Platform fp;
  struct Case {
    const char* text;
    Int16 port;
    bool local;
  } cases[] = {
      {"COM1", 1, false},  {"COM2:", 2, false}, {"COM15", 15, false}, {"COM16", 0, true},
      {"COM0", 0, true},   {"COM0:", 0, true},  {"COM", 0, true},     {"", 0, true},
      {"COM-1", 0, true},  {"COM99999", 0, true}, {"COM1.5", 2, false}, {"com3", 3, false},
      {"COMX", 0, true},   {"ABC4", 4, false},
  };
  for (const Case& c : cases) {
    // The baud rate is reset to 2400 on every row because a local row overwrites it.
    Door.BaudRate = "2400";
    TakePortText(c.text);
    EXPECT_EQ(Door.ComPortText, c.text);
    EXPECT_EQ(Door.ComPort, c.port) << c.text;
    EXPECT_EQ(Door.BaudRate, c.local ? "LOCAL" : "2400") << c.text;
  }
}

// SetLogonTime stores the text and turns it into minutes since midnight. A text with no colon,
// such as 7, gives that number as both hours and minutes, and non-digits give 0.
TEST(DropTimes, LogonMinuteFromTheTimeText) {
  fake::Platform fp;
  struct Case {
    const char* text;
    Int16 minute;
  } cases[] = {
      {"21:07", 21 * 60 + 7}, {"00:00", 0}, {"23:59", 23 * 60 + 59}, {"9:05", 9 * 60 + 5},
      {"", 0}, {"7", 7 * 60 + 7}, {"ab:cd", 0},
  };
  for (const Case& c : cases) {
    SetLogonTime(c.text);
    EXPECT_EQ(Door.LogonTimeText, c.text);
    EXPECT_EQ(Door.LogonMinute, c.minute) << c.text;
  }
  // The clock is set to 03:04:55 to show that SetLogonTimeNow drops the seconds. It also shows
  // that ShortDateToday writes month-day with a two-digit year.
  fp.clock.Set(2026, 1, 2, 3, 4, 55);
  SetLogonTimeNow();
  EXPECT_EQ(Door.LogonTimeText, "03:04");
  EXPECT_EQ(Door.LogonMinute, 3 * 60 + 4);
  EXPECT_EQ(ShortDateToday(), "01-02-26");
  EXPECT_EQ(JoinedName("ANN", "LEE"), "ANN LEE");
}

// Each pair is checked in both directions. Codes 0 to 5 map to fixed baud texts, and any other
// text passes through unchanged.
TEST(DropBaudCodes, BothDirections) {
  struct Case {
    const char* code;
    const char* baud;
  } cases[] = {{"0", "2400"}, {"1", "300"},   {"2", "1200"}, {"3", "9600"},
               {"4", "19200"}, {"5", "LOCAL"}, {"7", "7"},    {"14400", "14400"}};
  for (const Case& c : cases) {
    EXPECT_EQ(BaudFromCode(c.code), c.baud);
    EXPECT_EQ(CodeFromBaud(c.baud), c.code);
  }
  // CodeFromBaud maps only the exact spelling LOCAL back to its code.
  EXPECT_EQ(CodeFromBaud("Local"), "Local") << "compared exactly";
}

// Records the local screen at the start of every wait.
class ScreenAtWaits : public plat::Waiter {
 public:
  explicit ScreenAtWaits(plat::Waiter& inner) : inner_(inner) {}
  // The screen is recorded before the wait is passed on, so each snapshot shows the screen as the
  // wait began, and the inner waiter still does the actual waiting.
  void Wait(long t) override { Snap(); inner_.Wait(t); }
  void WaitKeyboard(long t) override { Snap(); inner_.WaitKeyboard(t); }
  void WaitLink(long t) override { Snap(); inner_.WaitLink(t); }
  std::vector<plat::ScreenModel> screens;

 private:
  // Stores a copy of the platform's screen model by value, so later writes do not alter a
  // snapshot.
  void Snap() { screens.push_back(plat::P().screen); }
  plat::Waiter& inner_;
};

// Sets the fake clock so that Elapsed can measure how long CheckDropFile waited, and puts the
// recording waiter in place of the fake one.
class CheckDropFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fp.clock.Set(2026, 3, 7, 8, 9, 10);
    plat::P().waiter = &waits;
  }
  // Milliseconds since the time set in SetUp. 8 h 9 min 10 s is 29350 s, so this returns 0 until
  // something waits.
  long long Elapsed() const { return fp.clock.NowMillis() - (8 * 3600 + 9 * 60 + 10) * 1000LL; }
  fake::TempWorkDir dir;
  fake::Platform fp;
  // Members are built in declaration order, so waits is built after fp and can safely hold a
  // reference to fp.waiter.
  ScreenAtWaits waits{fp.waiter};
};

TEST_F(CheckDropFileTest, AnExistingFilePasses) {
  // The file is written in lower case and asked for in upper case. No wait and no log file
  // together show the check passed without a report.
  fake::WriteFile("door.sys", "");
  CheckDropFile("DOOR.SYS", 30);  // found whatever its case
  EXPECT_TRUE(waits.screens.empty());
  EXPECT_FALSE(std::filesystem::exists("TRELLIS.ERR"));
}

TEST_F(CheckDropFileTest, AMissingFileIsShownWaitedForAndLogged) {
  // The window is narrowed to rows 1 to 23 here so the checks below can show the report widened it
  // to 25 and cleared the earlier text.
  fp.screen().SetWindow(1, 23);
  fp.screen().Write("earlier text");
  EXPECT_THROW(CheckDropFile("NODE1\\DOOR.SYS", 30), plat::ProgramEnd);

  ASSERT_EQ(waits.screens.size(), 2u) << "its own wait, then the reporter's";
  const plat::ScreenModel& shown = waits.screens[0];
  EXPECT_EQ(shown.RowText(1), std::string(80, ' ')) << "the screen was cleared";
  EXPECT_EQ(shown.RowText(19), std::string(19, ' ') + "Error reading System File!!" +
                                   std::string(34, ' '));
  EXPECT_EQ(shown.At(19, 20).attr, 12);
  EXPECT_EQ(shown.WindowBottom(), 25);
  // The first pause is CheckDropFile's own, and the second is the error reporter's that follows
  // it.
  EXPECT_EQ(Elapsed(), DelayMillis(3) + DelayMillis(2));
  // The second argument of CheckDropFile is what the log shows as the line value.
  EXPECT_EQ(fake::ReadFile("TRELLIS.ERR"),
            "Trellis: ERROR #  53  in Line 30  ON 03-07-2026 AT 08:09:14\r\n");
  EXPECT_EQ(fp.screen().RowText(20).substr(19, 14), "File not found");
}

TEST_F(CheckDropFileTest, AKeyEndsTheWaitAndIsSpent) {
  // A key arriving 500 ms in cuts CheckDropFile's pause short and is consumed, but the reporter's
  // pause still runs in full.
  fp.keyboard.Type("x", fp.clock.NowMillis() + 500);
  EXPECT_THROW(CheckDropFile("USERINFO.DAT", 75), plat::ProgramEnd);
  EXPECT_EQ(Elapsed(), 500 + DelayMillis(2)) << "the reporter still pauses";
  EXPECT_EQ(fake::ReadFile("TRELLIS.ERR").substr(0, 33), "Trellis: ERROR #  53  in Line 75 ");
}

TEST_F(CheckDropFileTest, AFolderIsNoDropFile) {
  // A folder with the drop file's name counts as missing and is logged with the same code as an
  // absent file.
  std::filesystem::create_directory("DOOR.SYS");
  EXPECT_THROW(CheckDropFile("DOOR.SYS", 30), plat::ProgramEnd);
  EXPECT_EQ(fake::ReadFile("TRELLIS.ERR").substr(0, 33), "Trellis: ERROR #  53  in Line 30 ");
}

}  // namespace
