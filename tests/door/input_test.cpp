#include "door/input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "door/prompts.h"
#include "platform/signals.h"

#include "platform/runerror.h"
#include "screen/display.h"
#include "support/fake_platform.h"
#include "support/scoped_env.h"

namespace {

const std::string E = "\x1b";
const std::string R = "\x1b[0m";

// What the caller sees for one echoed character at (row, col) in 10 on 0.
std::string Echo(int row, int col, char c) {
  return E + "[" + std::to_string(row) + ";" + std::to_string(col) + "f" + E + "[1;32;40m" +
         std::string(1, c) + R;
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fp.clock.Set(2026, 12, 13, 10, 0, 5);
    fake::StartRemoteSession(fp);
  }
  // A plain read as the game's move prompt does it.
  void Read(int maxLength = 0, int autoFinish = 1, Int32 timeLimit = 0) {
    GetInput(maxLength, {.promptFg = 15, .autoFinish = autoFinish == 1, .timeLimit = timeLimit});
  }
  long long At(double seconds) { return fp.clock.NowMillis() + static_cast<long long>(seconds * 1000); }
  fake::Platform fp;
};

TEST_F(InputTest, CallerLineIsEchoedAndEndsWithALineBreak) {
  Door.CursorRow = 18;
  Door.CursorCol = 11;
  fp.link.CallerTypes("15\r");
  Read();
  EXPECT_EQ(Door.InputLine, "15");
  std::string prompt = E + "[18;11f" + E + "[1;37;40m" + R;
  EXPECT_EQ(fake::TakeSent(fp), prompt + Echo(18, 11, '1') + Echo(18, 12, '5') + "\r\n");
  EXPECT_EQ(Door.CursorRow, 19);
  EXPECT_EQ(Door.CursorCol, 1);
}

// What a read leaves unsaid is the common case: an empty prompt in light
// cyan, the keys echoed in light green, and a read that ends by itself at
// its length however long the caller takes.
TEST_F(InputTest, UnnamedOptionsAreTheCommonCase) {
  Door.CursorRow = 7;
  Door.CursorCol = 3;
  fp.link.CallerTypes("a", At(100));
  fp.link.CallerTypes("b", At(200));
  GetInput(2);
  EXPECT_EQ(Door.InputLine, "ab");
  std::string prompt = E + "[7;3f" + E + "[1;36;40m" + R;
  EXPECT_EQ(fake::TakeSent(fp), prompt + Echo(7, 3, 'a') + Echo(7, 4, 'b') + "\r\n");
}

TEST_F(InputTest, BackspaceErasesOnBothSidesAndNeverPastTheStart) {
  Door.CursorRow = 5;
  Door.CursorCol = 1;
  fp.link.CallerTypes("\b15\b6\r");
  Read();
  EXPECT_EQ(Door.InputLine, "16");
  std::string sent = fake::TakeSent(fp);
  EXPECT_EQ(sent.find("\b \b"), sent.rfind("\b \b")) << "one erase only";
  EXPECT_NE(sent.find("\b \b" + Echo(5, 2, '6')), std::string::npos);
  EXPECT_EQ(fp.screen().RowText(5).substr(0, 3), "16 ");
}

TEST_F(InputTest, SysopKeysAndCallerKeysMergeIntoOneLine) {
  fp.link.CallerTypes("ab");
  fp.keyboard.Type("c\r", At(1));
  Read();
  EXPECT_EQ(Door.InputLine, "abc");
}

// Keys from both sides in the same instant: none is lost.  The sysop's key
// is served first, and the caller's waits on the line for the next pass,
// even when one of them ends the read.
TEST_F(InputTest, KeysFromBothSidesAtOnceAreAllTaken) {
  struct Case {
    const char* what;
    std::string caller;
    std::function<void()> sysop;
    std::string firstLine, secondLine;
    int timeAdjust;
  } cases[] = {
      {"the caller's Enter with the sysop's Up key", "5\r",
       [this] { fp.keyboard.ExtendedKey(fake::kUp); }, "5", "", -5},
      {"the caller's Enter with the sysop's Down key", "\r",
       [this] { fp.keyboard.ExtendedKey(fake::kDown); }, "", "", 5},
      {"the sysop's Enter with the caller's key", "x",
       [this] { fp.keyboard.Type("\r"); }, "", "x", 0},
      {"a character from each side", "x", [this] { fp.keyboard.Type("y"); }, "yx", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Door.TimeAdjust = 0;
    fp.link.CallerTypes(c.caller);
    c.sysop();
    Read(2, 1);  // two characters or Enter end it
    EXPECT_EQ(Door.InputLine, c.firstLine);
    fp.link.CallerTypes("\r", At(1));
    Read(2, 1);
    EXPECT_EQ(Door.InputLine, c.secondLine);
    EXPECT_EQ(Door.TimeAdjust, c.timeAdjust);
  }
}

// The sysop's F8 pressed as the caller's Enter arrives still ends the visit.
TEST_F(InputTest, F8WithTheCallersEnterEndsTheVisit) {
  Door.DropFileKind = 9;
  fp.link.CallerTypes("\r");
  fp.keyboard.ExtendedKey(fake::kF8);
  EXPECT_THROW(Read(), plat::ProgramEnd);
  EXPECT_NE(fp.link.sent.find("Thank you for using "), std::string::npos);
}

TEST_F(InputTest, ControlAndHighCharactersAreIgnored) {
  fp.link.CallerTypes(std::string("a\x01\x1b\xe9") + "b\r");
  Read();
  EXPECT_EQ(Door.InputLine, "ab");
}

TEST_F(InputTest, LengthLimitFinishesOrRefusesWithTheBell) {
  fp.link.CallerTypes("ab");
  Read(2, 1);
  EXPECT_EQ(Door.InputLine, "ab");
  fake::TakeSent(fp);

  fp.link.CallerTypes("abc");
  fp.link.CallerTypes("\r", At(1));
  Read(2, 0);
  EXPECT_EQ(Door.InputLine, "ab");
  std::string sent = fake::TakeSent(fp);
  EXPECT_EQ(sent.find('c'), std::string::npos);
  EXPECT_NE(sent.find(R + "\a"), std::string::npos);
}

// A refusal takes the rest of the caller's burst with it: a paste into a
// short prompt costs one bell, not one per byte.  What arrives later is a
// burst of its own, and the sysop's refused key leaves the caller's keys
// alone.
TEST_F(InputTest, OneRefusalPerBurstOfTheCallersKeys) {
  struct Case {
    const char* what;
    std::function<void()> script;
    std::string line;
    long bells;
  } cases[] = {
      {"a paste of 10000 keys, Enter included, then a Backspace and Enter",
       [this] {
         fp.link.CallerTypes("abc" + std::string(10000, 'x') + "\r\b");
         fp.link.CallerTypes("\bZ\r", At(1));
       },
       "abZ", 1},
      {"two bursts, a second apart",
       [this] {
         fp.link.CallerTypes("abcdef");
         fp.link.CallerTypes("ghi", At(1));
         fp.link.CallerTypes("\r", At(2));
       },
       "abc", 2},
      {"the sysop's key refused while the caller's Enter waits",
       [this] {
         fp.link.CallerTypes("abc");
         fp.keyboard.Type("z", At(1));
         fp.link.CallerTypes("\r", At(1));
       },
       "abc", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Nothing of the case before is left on either side.
    fp.clock.Advance(60 * 1000);
    fp.link.Purge();
    while (!fp.keyboard.ReadKey().empty()) {
    }
    SetUp();
    fake::TakeSent(fp);
    c.script();
    Read(3, 0);
    EXPECT_EQ(Door.InputLine, c.line);
    const std::string sent = fake::TakeSent(fp);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '\a'), c.bells);
    EXPECT_LT(sent.size(), 1000u);
  }
}

TEST_F(InputTest, TimeLimitReturnsMinusOneEvenWhileTyping) {
  for (int s = 1; s <= 40; ++s) fp.link.CallerTypes("x", At(s));
  Read(0, 1, -30);
  EXPECT_EQ(Door.InputLine, "-1");
  EXPECT_EQ(fp.clock.Now().second, 36);  // started at :05, more than 30 s later
}

TEST_F(InputTest, AsteriskIsDiscardedOnlyInFossilMode) {
  fp.link.CallerTypes("5*\r");
  Read();
  EXPECT_EQ(Door.InputLine, "5*");
  Door.UseFossil = 1;
  fp.link.CallerTypes("5*\r");
  Read();
  EXPECT_EQ(Door.InputLine, "5");
}

TEST_F(InputTest, WordWrapMovesTheLastWordAndBackspaceReturnsToIt) {
  Door.CursorRow = 3;
  Door.CursorCol = 1;
  std::string typed = std::string(70, 'a') + " bbbbbbbbbc";  // 81 characters
  fp.link.CallerTypes(typed);
  fp.link.CallerTypes("\r", At(1));
  Read();
  EXPECT_EQ(Door.InputLine, typed);
  EXPECT_EQ(fp.screen().RowText(4).substr(0, 10), "bbbbbbbbbc");
  EXPECT_EQ(fp.screen().RowText(3).substr(70, 10), std::string(10, ' '));

  // Backspacing over the wrapped word steps back onto the first line.
  Door.CursorRow = 10;
  Door.CursorCol = 1;
  fp.link.CallerTypes(std::string(75, 'a') + " bbbbb" + std::string(5, '\b') + "Z\r");
  Read();
  EXPECT_EQ(Door.InputLine, std::string(75, 'a') + " Z");
  EXPECT_EQ(fp.screen().RowText(10).substr(74, 4), "a Z ");
}

// Hidden input (the Press-Enter pause) has nothing on the screen to erase:
// a backspace there must not eat the prompt.
TEST_F(InputTest, BackspaceWithEchoOffErasesNothingOnScreen) {
  Display("PROMPT", {.row = 5, .column = 1});
  fake::TakeSent(fp);
  fp.link.CallerTypes("ab\b\b\bc\r");
  fp.keyboard.Key("\b", At(1));
  fp.keyboard.Type("d\r", At(1));
  GetInput(80, {.autoFinish = false, .echo = false});
  EXPECT_EQ(Door.InputLine, "c");
  EXPECT_EQ(fake::TakeSent(fp).find('\b'), std::string::npos);
  EXPECT_EQ(fp.screen().RowText(5).substr(0, 7), "PROMPT ");
}

// The first screen line of a read starts after its prompt: backspacing a
// wrapped line back onto it lands behind the text typed there.
TEST_F(InputTest, BackspaceOntoTheFirstLineLandsBehindThePrompt) {
  Door.CursorRow = 10;
  Door.CursorCol = 1;
  // 13 columns of prompt; the 66th character reaches column 80 and wraps
  // "bbbbb" (the 61 characters before stay on row 10).
  fp.link.CallerTypes(std::string(60, 'a') + " bbbbbb" + std::string(6, '\b') + "Z\r");
  GetInput(0, {.prompt = "Your Choice? ", .promptFg = 10});
  EXPECT_EQ(Door.InputLine, std::string(60, 'a') + " Z");
  EXPECT_EQ(fp.screen().RowText(10).substr(0, 13), "Your Choice? ");
  EXPECT_EQ(fp.screen().RowText(10).substr(73, 3), " Z ");
  EXPECT_EQ(fp.screen().RowText(11).substr(0, 6), std::string(6, ' '));
}

// An unlimited read takes 255 characters: a read that ends by itself (the
// chat) ends there, any other refuses the rest with the caller's bell (one
// for the whole burst).
TEST_F(InputTest, UnlimitedReadsTakeAtMost255Characters) {
  fp.link.CallerTypes(std::string(300, 'x'));
  Read(0, 1);
  EXPECT_EQ(Door.InputLine, std::string(255, 'x'));
  fp.link.Purge();
  fake::TakeSent(fp);

  fp.link.CallerTypes(std::string(300, 'y'));
  fp.link.CallerTypes("\r", At(1));
  Read(0, 0);
  EXPECT_EQ(Door.InputLine, std::string(255, 'y'));
  std::string sent = fake::TakeSent(fp);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '\a'), 1);
}

// A word longer than the line breaks at the screen's edge instead of piling
// up in column 80; the input is still the text as typed.
TEST_F(InputTest, AWordLongerThanTheLineBreaksAtTheEdge) {
  Door.CursorRow = 3;
  Door.CursorCol = 1;
  fp.link.CallerTypes(std::string(100, 'x') + "\r");
  Read();
  EXPECT_EQ(Door.InputLine, std::string(100, 'x'));
  EXPECT_EQ(fp.screen().RowText(3), std::string(79, 'x') + " ");
  EXPECT_EQ(fp.screen().RowText(4), std::string(21, 'x') + std::string(59, ' '));
}

// A read uses at most 21 screen lines (20 continuation lines and the
// current one); once they are full, a further character is refused with
// the caller's bell like any over-long input.
TEST_F(InputTest, AReadRefusesWhatWouldNeedA22ndScreenLine) {
  Door.CursorRow = 1;
  Door.CursorCol = 1;
  fp.link.CallerTypes(std::string(1700, 'x'));
  fp.link.CallerTypes("\b\r", At(1));
  Read(5000, 0);
  EXPECT_EQ(Door.InputLine, std::string(21 * 79 - 1, 'x'));
  EXPECT_EQ(Door.CursorRow, 22);
  std::string sent = fp.link.sent;
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '\a'), 1);
  EXPECT_EQ(fp.screen().RowText(21), std::string(78, 'x') + "  ");
}

TEST_F(InputTest, EndOfReadCanSuppressTheLineBreak) {
  Door.SuppressLineEnd = 1;
  fp.link.CallerTypes("\r");
  Read();
  EXPECT_EQ(Door.SuppressLineEnd, 0);
  EXPECT_EQ(fake::TakeSent(fp).find("\r\n"), std::string::npos);
}

TEST_F(InputTest, KeyCodes) {
  struct Case {
    std::string key;
    int code;
  } cases[] = {{"A", 65}, {std::string("\0H", 2), 18432}, {std::string(1, '\0'), 0},
               {std::string("\0D", 2), 17408}, {"\xff", 255}};
  for (const Case& c : cases) {
    KeyCode(c.key);
    EXPECT_EQ(Door.LastKeyCode, c.code);
  }
}

TEST_F(InputTest, SysopTimeAndLevelKeys) {
  Door.MinutesAllowed = 30;
  Door.DoorStartMinute = 600;
  Door.SecurityLevel = 10;
  fp.keyboard.ExtendedKey(fake::kUp);
  fp.keyboard.ExtendedKey(fake::kUp);
  fp.keyboard.ExtendedKey(fake::kDown);
  fp.keyboard.ExtendedKey(fake::kRight);
  fp.keyboard.ExtendedKey(fake::kLeft);
  fp.keyboard.ExtendedKey(fake::kLeft);
  fp.keyboard.Type("\r");
  Read();
  EXPECT_EQ(Door.TimeAdjust, -5);
  EXPECT_EQ(Door.TimeLeft, 35);
  EXPECT_EQ(Door.SecurityLevel, 9);
  EXPECT_EQ(Door.InputLine, "");
}

// Every time key keeps TimeAdjust in 16 bits and never lifts TimeLeft past
// 9999, the widest the status line shows (nor higher than the drop file
// already gave); the Sec text never runs past column 26.
TEST_F(InputTest, SysopTimeKeysAreClamped) {
  Door.DropFileKind = 9;
  struct Case {
    const char* what;
    int allowed, adjust, scan, presses;
    int wantAdjust, wantLeft;
    bool ends;  // the time is up afterwards
  } cases[] = {
      {"Up stops at 9999 left", 60, 0, fake::kUp, 7000, 60 - 9999, 9999, false},
      {"Up fills up to 9999", 9997, 0, fake::kUp, 1, -2, 9999, false},
      {"Up adds nothing beyond the drop file's", 20000, 0, fake::kUp, 3, 0, 20000, false},
      {"Down stops at 32767", 32767, 32765, fake::kDown, 2, 32767, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Door.MinutesAllowed = static_cast<Int16>(c.allowed);
    Door.TimeAdjust = static_cast<Int16>(c.adjust);
    Door.TimeLeft = 60;
    for (int i = 0; i < c.presses; ++i) fp.keyboard.ExtendedKey(c.scan);
    fp.keyboard.Type("\r");
    bool ended = false;
    try {
      Read();
    } catch (const plat::ProgramEnd&) {
      ended = true;
    }
    EXPECT_EQ(ended, c.ends);
    EXPECT_EQ(Door.TimeAdjust, c.wantAdjust);
    EXPECT_EQ(Door.TimeLeft, c.wantLeft);
    while (!fp.keyboard.Empty()) fp.keyboard.ReadKey();
  }
}

TEST_F(InputTest, SysopLevelKeysKeepTheLevelInItsField) {
  struct Case {
    const char* what;
    Int32 original, level;
    int scan, presses;
    Int32 want;
  } cases[] = {
      {"Right until Sec(100)=999 fills columns 15-26", 100, 100, fake::kRight, 2000, 999},
      {"Left stops at 0", 0, 3, fake::kLeft, 10, 0},
      {"a negative level only comes up", 10, -5, fake::kLeft, 1, -5},
      {"a negative level comes up", 10, -5, fake::kRight, 1, -4},
      {"a wide level keeps its width", 32767, 32767, fake::kRight, 1, 32768},
      {"a wide level gets no wider", 32767, 99999, fake::kRight, 1, 99999},
      {"a wide level comes down", 32767, 100000, fake::kLeft, 1, 99999},
      {"no wrap at the largest level", 2147483647, 2147483647, fake::kRight, 1, 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Door.OriginalSecurityLevel = c.original;
    Door.SecurityLevel = c.level;
    for (int i = 0; i < c.presses; ++i) fp.keyboard.ExtendedKey(c.scan);
    fp.keyboard.Type("\r");
    Read();
    EXPECT_EQ(Door.SecurityLevel, c.want);
    EXPECT_EQ(fp.screen().RowText(25).substr(26, 9), "Times On=");
  }
  EXPECT_EQ(Door.OriginalSecurityLevel, 2147483647) << "keys move the level only";
}

TEST_F(InputTest, SysopToggles) {
  Door.DropFileKind = 1;
  Door.SysopNextFlag = " ";
  Door.PrinterOn = 5;
  fp.keyboard.ExtendedKey(fake::kAltX);
  fp.keyboard.ExtendedKey(fake::kAltN);
  fp.keyboard.ExtendedKey(fake::kF3);
  fp.keyboard.ExtendedKey(fake::kF4);
  fp.keyboard.ExtendedKey(fake::kF4);
  fp.keyboard.Type("\r");
  Read();
  EXPECT_EQ(Door.SysopNextFlag, "N");
  EXPECT_EQ(Door.PrinterOn, -1);
  EXPECT_EQ(Door.PageBellOn, 0);
  EXPECT_EQ(Door.StatusHelpShown, 1);

  Door.DropFileKind = 3;
  fp.keyboard.ExtendedKey(fake::kAltX);
  fp.keyboard.Type("\r");
  Read();
  EXPECT_EQ(Door.SysopNextFlag, "N");
}

TEST_F(InputTest, LocalDisplayToggleLeavesTheCallerAlone) {
  fp.keyboard.ExtendedKey(fake::kF9);
  fp.keyboard.Type("\r");
  fake::TakeSent(fp);
  Read();
  EXPECT_EQ(Door.LocalDisplay, 0);
  EXPECT_FALSE(fp.screen().DisplayOn());
  fp.keyboard.ExtendedKey(fake::kF9);
  fp.keyboard.Type("\r");
  Read();
  EXPECT_EQ(Door.LocalDisplay, -1);
  EXPECT_EQ(fp.screen().At(25, 60).ch, 'H');  // "HOME=Help" is back
}

TEST_F(InputTest, F8EndsTheVisitWithThanks) {
  fp.keyboard.ExtendedKey(fake::kF8);
  EXPECT_THROW(Read(), plat::ProgramEnd);
  EXPECT_NE(fp.link.sent.find("Thank you for using "), std::string::npos);
  EXPECT_FALSE(fp.link.IsOpen());
}

// The chat's length counts on a clock that never steps; its header and
// footer show the local time of day, stepped or not.
TEST_F(InputTest, ChatIsNotChargedAndRestoresTheRead) {
  struct Case {
    const char* what;
    long long stepSeconds;  // the local clock's step, 3 minutes into the chat
    const char* ended;
  } cases[] = {
      {"no step", 0, "Sysop CHAT ended at 10:07"},
      {"set back an hour", -3600, "Sysop CHAT ended at 09:07"},
      {"put forward an hour", 3600, "Sysop CHAT ended at 11:07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    fp.link.sent.clear();
    Door.TimeAdjust = 0;
    Door.MinutesAllowed = 30;
    Door.DoorStartMinute = 600;
    fp.clock.Step(c.stepSeconds * 1000, At(3 * 60));
    Display("Move from ", {.row = 18, .column = 1});
    fp.link.CallerTypes("1");
    fp.keyboard.ExtendedKey(fake::kF10, At(1));
    fp.link.CallerTypes("hi sysop\r", At(2));
    fp.keyboard.Type("hello\r", At(3));
    for (int minute = 2; minute <= 6; minute += 2) fp.keyboard.ExtendedKey(59, At(minute * 60));
    fp.keyboard.Key("\x1b", At(7 * 60 + 1));
    fp.keyboard.Type("\r", At(7 * 60 + 2));  // the Press-Enter pause
    fp.link.CallerTypes("5\r", At(7 * 60 + 3));
    try {
      Read();
    } catch (const plat::ProgramEnd&) {
      FAIL() << fp.link.sent;
    }
    EXPECT_EQ(Door.InputLine, "15");
    EXPECT_EQ(Door.TimeAdjust, -7);
    EXPECT_EQ(Door.TimeLeft, 30);
    EXPECT_EQ(Door.ChatActive, 0);
    const std::string& sent = fp.link.sent;
    EXPECT_NE(sent.find("Sysop CHAT active at 10:00"), std::string::npos);
    EXPECT_NE(sent.find(c.ended), std::string::npos);
    EXPECT_EQ(fp.screen().RowText(18).substr(0, 12), "Move from 15");
  }
}

// A chat is not charged to the caller, so the time limit does not end the
// visit while it runs; once it is over and credited, the limit holds again.
TEST_F(InputTest, ChatIsNeverCutShortByTheTimeLimit) {
  for (bool timeLeftAfterwards : {true, false}) {
    SCOPED_TRACE(timeLeftAfterwards ? "time left after the chat" : "time up after the chat");
    SetUp();
    Door.DropFileKind = 9;
    Door.TimeAdjust = 0;
    Door.MinutesAllowed = 5;
    Door.DoorStartMinute = 600;
    Door.TimeLeft = 5;
    fp.link.sent.clear();
    const long long start = fp.clock.NowMillis();
    fp.keyboard.ExtendedKey(fake::kF10, At(1));
    for (int minute = 1; minute <= 6; ++minute) fp.keyboard.ExtendedKey(59, At(minute * 60));
    fp.keyboard.Key("\x1b", At(6 * 60 + 10));
    fp.keyboard.Type("\r", At(6 * 60 + 11));  // the chat's pause
    // Still talking to the sysop at 10:06:10, the caller types on; 7 minutes
    // later the five minutes left have run out.
    fp.link.CallerTypes("5\r", At(timeLeftAfterwards ? 6 * 60 + 20 : 14 * 60));
    if (timeLeftAfterwards) {
      Read();
      EXPECT_EQ(Door.InputLine, "5");
      EXPECT_EQ(Door.TimeAdjust, -6);
    } else {
      EXPECT_THROW(Read(), plat::ProgramEnd);
      // At the 10:10:00 refresh: 5 + 6 - 10 minutes leave 1.
      EXPECT_EQ(fp.clock.NowMillis() - start, (10 * 60 - 5) * 1000LL);
    }
    size_t ended = fp.link.sent.find("Sysop CHAT ended at");
    ASSERT_NE(ended, std::string::npos);
    size_t expired = fp.link.sent.find("Sorry, but your time has expired!");
    EXPECT_TRUE(expired == std::string::npos || expired > ended) << "not during the chat";
    EXPECT_EQ(expired != std::string::npos, !timeLeftAfterwards);
  }
}

// A chat at the Press-Enter pause: the chat's lines end as usual, and the
// pause still ends without a line end that would scroll the screen back.
TEST_F(InputTest, ChatAtAPauseKeepsThePausesLineEnd) {
  Display("TOP LINE", {.row = 1, .column = 1});
  Door.CursorRow = 10;
  Door.CursorCol = 1;
  fp.keyboard.ExtendedKey(fake::kF10, At(1));
  fp.link.CallerTypes("hi\r", At(2));
  fp.link.CallerTypes("there\r", At(3));
  fp.keyboard.Key("\x1b", At(4));
  fp.keyboard.Type("\r", At(5));  // the chat's own pause
  fp.keyboard.Type("\r", At(6));  // the interrupted pause
  PressEnter();
  EXPECT_NE(fp.link.sent.find(Echo(4, 1, 't')), std::string::npos) << "second chat line";
  EXPECT_EQ(fp.screen().RowText(1).substr(0, 8), "TOP LINE");
  EXPECT_EQ(Door.SuppressLineEnd, 0);
}

TEST_F(InputTest, ShellAtAPauseKeepsThePausesLineEnd) {
  fake::ScopedEnv allowed("QUILLO_SYSOP_SHELL", "1");
  Display("TOP LINE", {.row = 1, .column = 1});
  Door.CursorRow = 10;
  Door.CursorCol = 1;
  fp.keyboard.ExtendedKey(fake::kF5, At(1));
  fp.keyboard.Type("\r", At(2));  // "I'm back" pause
  fp.keyboard.Type("\r", At(3));  // the interrupted pause
  PressEnter();
  EXPECT_EQ(fp.shell.runs, 1);
  EXPECT_EQ(fp.screen().RowText(1).substr(0, 8), "TOP LINE");
  EXPECT_EQ(Door.SuppressLineEnd, 0);
}

// The BBS closes the node while the sysop is in the shell: once the shell
// is over the visit ends, without a word to a caller who is gone.
TEST_F(InputTest, HangupDuringTheShellEndsTheVisit) {
  fake::ScopedEnv allowed("QUILLO_SYSOP_SHELL", "1");
  Door.DropFileKind = 9;
  fp.shell.onRun = [] { plat::SimulateHangup(); };
  fp.keyboard.ExtendedKey(fake::kF5);
  EXPECT_THROW(Read(), plat::ProgramEnd);
  EXPECT_EQ(fp.shell.runs, 1);
  EXPECT_EQ(fp.link.sent.find("I'm back"), std::string::npos);
  plat::ClearHangupForTest();
}

TEST_F(InputTest, ShellRunsAndTheReadGoesOn) {
  fake::ScopedEnv allowed("QUILLO_SYSOP_SHELL", "1");
  fp.link.CallerTypes("3");
  fp.keyboard.ExtendedKey(fake::kF5, At(1));
  fp.keyboard.Type("\r", At(2));  // the Press-Enter pause after the shell
  fp.link.CallerTypes("3\r", At(3));
  Read();
  EXPECT_EQ(fp.shell.runs, 1);
  EXPECT_EQ(Door.InputLine, "33");
  EXPECT_NE(fp.link.sent.find("Sysop has exited to DOS ..."), std::string::npos);
  EXPECT_NE(fp.link.sent.find("I'm back. Thanks for waiting!"), std::string::npos);
}

// The shell key opens a shell in a LOCAL game, and in a BBS session only
// when the sysop's environment allows it; refused, it leaves a notice on the
// sysop's status line and the caller sees nothing at all.
TEST_F(InputTest, ShellKeyIsTheSysopsToAllow) {
  struct Case {
    const char* name;
    bool localGame;
    std::optional<std::string> allow;  // QUILLO_SYSOP_SHELL; nullopt: unset
    bool bbsSaysLocal;                 // a BBS session whose drop file says LOCAL
    bool runs;
  } const cases[] = {
      {"LOCAL game", true, std::nullopt, false, true},
      {"LOCAL game, variable 0", true, "0", false, true},
      {"BBS session, unset", false, std::nullopt, false, false},
      {"BBS session, 1", false, "1", false, true},
      {"BBS session, 0", false, "0", false, false},
      {"BBS session, empty", false, "", false, false},
      {"BBS session, yes", false, "yes", false, false},
      {"BBS session, local caller, unset", false, std::nullopt, true, false},
      {"BBS session, local caller, 1", false, "1", true, true},
  };
  const std::string notice = "F5: the sysop shell is off (QUILLO_SYSOP_SHELL=1 allows it)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::ScopedEnv env("QUILLO_SYSOP_SHELL", c.allow);
    // What the caller sees of the same read without the key.
    auto start = [&] {
      fp.shell.runs = 0;
      if (c.localGame) fake::StartLocalSession(fp);
      else fake::StartRemoteSession(fp);
      if (c.bbsSaysLocal) {
        Door.BaudRate = "LOCAL";
        Door.LocalMode = 1;
      }
      Door.CursorRow = 18;
      Door.CursorCol = 11;
      fake::TakeSent(fp);
    };
    start();
    fp.keyboard.Type("7\r", At(3));
    Read();
    const std::string plain = fake::TakeSent(fp);

    start();
    fp.keyboard.ExtendedKey(fake::kF5, At(1));
    if (c.runs) fp.keyboard.Type("\r", At(2));  // the "I'm back" pause
    fp.keyboard.Type("7\r", At(3));
    Read();
    EXPECT_EQ(Door.InputLine, "7");
    EXPECT_EQ(fp.shell.runs, c.runs ? 1 : 0);
    const std::string sent = fake::TakeSent(fp);
    if (c.runs) {
      EXPECT_TRUE(Door.StatusNoticeText.empty());
      if (!c.localGame && !c.bbsSaysLocal) {
        EXPECT_NE(sent.find("I'm back. Thanks for waiting!"), std::string::npos);
      }
    } else {
      EXPECT_EQ(Door.StatusNoticeText, notice);
      EXPECT_EQ(fp.screen().RowText(25).substr(0, notice.size()), notice);
      EXPECT_EQ(sent, plain) << "the caller must see nothing of a refused shell";
    }
    Door.StatusNoticeText.clear();
  }
}

TEST_F(InputTest, InactivityEndsTheVisitAfterTheLimit) {
  Door.DropFileKind = 9;  // nothing to write back
  fp.link.CallerTypes("x", At(299));  // keeps the caller alive once
  EXPECT_THROW(Read(), plat::ProgramEnd);
  EXPECT_NE(fp.link.sent.find("Keyboard timeout after 5.0 minutes . . ."), std::string::npos);
  // 299 s to the key, then 301 s idle.
  EXPECT_EQ(fp.clock.NowMillis() / 1000, (10 * 3600 + 5) + 299 + 301 + 2);
}

TEST_F(InputTest, CarrierLossEndsWithoutThanks) {
  Door.DropFileKind = 9;
  fp.link.HangUpAt(At(2));
  EXPECT_THROW(Read(), plat::ProgramEnd);
  EXPECT_EQ(fp.link.sent.find("Thank you"), std::string::npos);
  EXPECT_NE(fp.screen().RowText(10).find("Carrier lost ... Loading Test BBS"), std::string::npos);
}

TEST_F(InputTest, IdleReadSleepsUntilSomethingIsDue) {
  // Locally only the 30-second status refresh is due within a minute.
  fake::StartLocalSession(fp);
  fp.keyboard.Type("\r", At(60));
  Read();
  EXPECT_LE(fp.waiter.waits, 3);
  EXPECT_EQ(Door.InputLine, "");

  // A caller's line also has the port refresh windows.
  fake::StartRemoteSession(fp);
  fp.waiter.waits = 0;
  fp.link.CallerTypes("\r", At(60));
  Read();
  EXPECT_LE(fp.waiter.waits, 5);
  EXPECT_EQ(fp.link.refreshes, 1) << "refreshed once in the 50-55 s window";
}

TEST_F(InputTest, StatusRefreshRunsOnTheThirtySecondMark) {
  Door.MinutesAllowed = 30;
  fp.link.CallerTypes("\r", At(125));
  Read();
  // Started at 10:00:05: marks at 10:00:30, 10:01:00, 10:01:30 and 10:02:00.
  EXPECT_EQ(fp.screen().RowText(25).substr(74, 5), "10:02");
  EXPECT_EQ(Door.TimeLeft, 28);
}

}  // namespace
