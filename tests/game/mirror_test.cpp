// The sysop's screen mirrors what the caller sees: the caller's bytes, run
// through a terminal of their own, give the same rows 1-23 as the local
// screen.  The caller's terminal is the door's own screen model and, so
// that a fault shared by the door's writer and its model cannot hide, the
// independent emulator of the end-to-end tests (pyte).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "door/prompts.h"
#include "game/board.h"
#include "game/door_main.h"
#include "game/play.h"
#include "game/state.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"
#include "support/new_game.h"
#include "support/temp_dir.h"

namespace {

// The 25 rows that pyte shows for these bytes: per row 80 characters and
// 80 attribute bytes.
struct PyteRow {
  std::string chars, attrs;
};

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::vector<PyteRow> PyteScreen(const std::string& bytes) {
  fake::WriteFile("caller.bin", bytes);
  std::string command = std::string(QUILLO_PYTHON3) + " " + QUILLO_SCREEN_DUMP + " caller.bin";
  std::vector<PyteRow> rows;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return rows;
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  std::istringstream lines(out);
  std::string chars, attrs;
  while (lines >> chars >> attrs) rows.push_back({FromHex(chars), FromHex(attrs)});
  return rows;
}

// Rows 1-23 of the local screen against pyte's: every character and
// background; foreground and blink where a character shows them.
void ExpectSameAsPyte(const plat::ScreenModel& local, const std::string& bytes, const char* when) {
  std::vector<PyteRow> rows = PyteScreen(bytes);
  ASSERT_EQ(rows.size(), 25u) << "pyte gave no screen: is python3-pyte installed?";
  for (int row = 1; row <= 23; ++row) {
    const PyteRow& theirs = rows[static_cast<size_t>(row - 1)];
    for (int col = 1; col <= 80; ++col) {
      const plat::Cell& ours = local.At(row, col);
      auto ch = static_cast<std::uint8_t>(theirs.chars[static_cast<size_t>(col - 1)]);
      auto attr = static_cast<std::uint8_t>(theirs.attrs[static_cast<size_t>(col - 1)]);
      const std::uint8_t shown = ours.ch == ' ' ? 0x70 : 0xff;  // a blank shows its background only
      ASSERT_TRUE(ours.ch == ch && (ours.attr & shown) == (attr & shown))
          << when << ": row " << row << " col " << col << ": local " << int(ours.ch) << "/"
          << std::hex << int(ours.attr) << ", pyte " << std::dec << int(ch) << "/" << std::hex
          << int(attr) << "\nlocal: " << local.RowText(row) << "\npyte:  " << theirs.chars;
    }
  }
}

class MirrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartNewGame(fp);
  }
  void ExpectMirrored(const char* when) {
    TakeCallerBytes();
    for (int row = 1; row <= 23; ++row)
      for (int col = 1; col <= 80; ++col)
        ASSERT_EQ(fp.screen().At(row, col), caller.At(row, col))
            << when << ": row " << row << " col " << col << "\nlocal:  "
            << fp.screen().RowText(row) << "\ncaller: " << caller.RowText(row);
    ExpectSameAsPyte(fp.screen(), sent, when);
  }
  void TakeCallerBytes() {
    std::string bytes = fake::TakeSent(fp);
    caller.Write(bytes);
    sent += bytes;
  }
  long long Later(double seconds) {
    return fp.clock.NowMillis() + static_cast<long long>(seconds * 1000);
  }

  fake::TempWorkDir dir;
  fake::Platform fp;
  plat::ScreenModel caller;
  std::string sent;  // everything the caller received
};

TEST_F(MirrorTest, IntroBoardHelpAndList) {
  fp.link.CallerTypes("\r");
  ShowIntro();
  ExpectMirrored("intro");

  fp.link.CallerTypes("5\r17\r", Later(1));
  fp.link.CallerTypes("h\r", Later(2));
  fp.link.CallerTypes("\r", Later(3));
  fp.link.CallerTypes("12\r", Later(4));
  fp.link.CallerTypes("q\r", Later(5));
  fp.link.CallerTypes("y", Later(6));
  fp.link.CallerTypes("\r", Later(7));
  EXPECT_THROW(PlayGame(), plat::ProgramEnd);
  TakeCallerBytes();
  // The last screen, the closing one, is mirrored too (the thanks scroll
  // both sides alike).
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(fp.screen().RowText(row), caller.RowText(row));
  ExpectSameAsPyte(fp.screen(), sent, "closing");
}

TEST_F(MirrorTest, PressEnterOnTheLastRowScrollsNeitherSide) {
  DrawBoard();
  ExpectMirrored("board");
  Door.CursorRow = 22;
  Door.CursorCol = 1;
  fp.link.CallerTypes("\r");
  PressEnter();
  ExpectMirrored("after the pause");
  EXPECT_NE(fp.screen().RowText(3).find("\xdb 1\xdb"), std::string::npos);
}

}  // namespace
