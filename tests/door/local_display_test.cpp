// The local display switch (F9): the sysop's terminal goes blank, but the
// local screen keeps following what the caller sees, so a chat or a shell
// repaints the caller's screen and the picture is whole when it comes back.
#include <gtest/gtest.h>

#include "door/input.h"
#include "screen/display.h"
#include "screen/local.h"
#include "support/fake_platform.h"
#include "support/scoped_env.h"

namespace {

class LocalDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fp.clock.Set(2026, 12, 13, 10, 0, 5);
    fake::StartRemoteSession(fp);
    Door.DropFileKind = 9;
    ClearScreen(0);
  }
  // Rows 1-23 of the local screen are what the caller's terminal shows.
  void ExpectMirrored(const char* when) {
    caller.Write(fake::TakeSent(fp));
    for (int row = 1; row <= 23; ++row)
      for (int col = 1; col <= 80; ++col)
        ASSERT_EQ(fp.screen().At(row, col), caller.At(row, col))
            << when << ": row " << row << " col " << col << "\nlocal:  "
            << fp.screen().RowText(row) << "\ncaller: " << caller.RowText(row);
  }
  void Read() { GetInput(0, {.promptFg = 15}); }
  long long At(double seconds) {
    return fp.clock.NowMillis() + static_cast<long long>(seconds * 1000);
  }
  void DrawSomething() {
    for (int row = 2; row <= 12; row += 2)
      Display("@Row@ " + std::to_string(row) + " of the board",
              {.fg = 14, .bg = 1, .row = row, .column = 5, .blink = row == 6, .markup = true});
    Display("Move from ", {.row = 18, .column = 1});
  }
  fake::Platform fp;
  plat::ScreenModel caller;
};

TEST_F(LocalDisplayTest, OffBlanksTheTerminalWhileTheScreenFollows) {
  DrawSomething();
  fp.keyboard.ExtendedKey(fake::kF9);
  fp.link.CallerTypes("12\r", At(1));
  Read();
  EXPECT_EQ(Door.LocalDisplay, 0);
  EXPECT_FALSE(fp.screen().DisplayOn());
  EXPECT_EQ(fp.screen().RowText(18).substr(0, 12), "Move from 12");
  ExpectMirrored("display off");

  // Back on: the same screen, and a fresh status line below it.
  const auto status = Door.StatusHelpShown;
  fp.keyboard.ExtendedKey(fake::kF9);
  fp.link.CallerTypes("\r", At(1));
  Read();
  EXPECT_EQ(Door.LocalDisplay, -1);
  EXPECT_TRUE(fp.screen().DisplayOn());
  EXPECT_EQ(Door.StatusHelpShown, status);
  EXPECT_EQ(fp.screen().RowText(25).substr(59, 9), "HOME=Help");
  EXPECT_EQ(fp.screen().RowText(18).substr(0, 12), "Move from 12");
  ExpectMirrored("display on again");
}

// A chat or a shell saves the screen first and repaints it for the caller
// afterwards; with the display off that must still be the caller's screen.
TEST_F(LocalDisplayTest, ChatAndShellRestoreTheCallersScreen) {
  fake::ScopedEnv allowed("QUILLO_SYSOP_SHELL", "1");
  struct Case {
    const char* name;
    int key;
    std::vector<std::pair<double, std::string>> sysop;  // keys after the F-key
  } const cases[] = {
      {"chat", fake::kF10, {{2, "hi"}, {2.5, "\r"}, {3, "\x1b"}, {4, "\r"}}},
      {"shell", fake::kF5, {{2, "\r"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    caller = plat::ScreenModel();
    DrawSomething();
    ExpectMirrored("before");
    fp.keyboard.ExtendedKey(fake::kF9);
    fp.link.CallerTypes("1", At(0.5));
    fp.keyboard.ExtendedKey(c.key, At(1));
    for (const auto& [at, keys] : c.sysop) fp.keyboard.Type(keys, At(at));
    fp.link.CallerTypes("5\r", At(5));
    Read();
    EXPECT_EQ(Door.InputLine, "15");
    EXPECT_EQ(Door.LocalDisplay, 0);
    EXPECT_FALSE(fp.screen().DisplayOn());
    ExpectMirrored("after");
    EXPECT_EQ(caller.RowText(4).substr(4, 20), "Row 4 of the board  ");
    EXPECT_EQ(caller.RowText(18).substr(0, 12), "Move from 15");

    // The caller's rows still scroll as the caller's terminal does.
    Display("bottom", {.row = 23, .column = 1});
    NewLines(2);
    Display("end");
    ExpectMirrored("scrolled");
  }
}

TEST_F(LocalDisplayTest, BackspaceKeepsBothScreensAlike) {
  Display("Move from ", {.row = 18, .column = 1});
  fp.keyboard.ExtendedKey(fake::kF9);
  fp.link.CallerTypes("ab\bc", At(1));
  fp.link.CallerTypes("\r", At(2));
  Read();
  EXPECT_EQ(Door.InputLine, "ac");
  EXPECT_EQ(fp.screen().RowText(18).substr(0, 13), "Move from ac ");
  ExpectMirrored("after the erase");
}

// Error screens and the sysop's own messages show whatever the switch says.
TEST_F(LocalDisplayTest, MessagesForTheSysopAlwaysShow) {
  struct Case {
    const char* name;
    void (*show)();
  } const cases[] = {
      {"error screen", [] { ErrorBanner(false); }},
      {"local message", [] { LocalPrint("Returning you to DOS", true); }},
  };
  for (const Case& c : cases) {
    ShowLocalScreen(false);
    c.show();
    EXPECT_TRUE(fp.screen().DisplayOn()) << c.name;
  }
}

}  // namespace
