#include "dropfiles/select.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "door/end.h"
#include "door/input.h"
#include "door/session/clock.h"
#include "door/session/session.h"
#include "door/session/text.h"
#include "door/startup.h"
#include "platform/dos.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures";

TEST(DropFileSelection, TheTailOfThePathDecides) {
  struct Case {
    const char* path;
    int kind;
  } cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", 1},
      {"C:\\PCB\\USERS.SYS", 2},
      {"/HOME/BBS/NODE1/DOOR.SYS", 3},
      {"XDOOR.SYS", 3},  // a name that merely ends in DOOR.SYS
      {"DOOR.SYS", 3},
      {"C:\\WC\\CALLINFO.BBS", 4},
      {"\\NODE3\\DORINFO3.DEF", 6},
      {"\\DORINFO.DEF", 6},
      {"DORINFO1.DEF", 6},
      {"/BBS/DORINFO/DOOR.CFG", 0},  // DORINFO not within the last 12
      {"\\NODE1\\DORINFO.BAK", 6},  // only "DORINFO" within the last 12 counts
      {"SFDOORS.DAT", 7},
      {"C:\\WC\\USERINFO.DAT", 8},
      {"GTUSER.BBS", 9},
      {"TRIBBS.SYS", 10},
      {"/HOME/BBS/NODE1/DOOR32.SYS", 11},  // not taken for DOOR.SYS
      {"XDOOR32.SYS", 11},
      {"door.sys", 0},  // start-up upper-cases first; the test is exact
      {"DOOR.SYS ", 0},
      {"DOOR.SYS.OLD", 0},
      {"CHAIN.TXT", 0},
      {"", 0},
      {"SYS", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DropFileKindOf(c.path), c.kind) << c.path;
}

class SelectTest : public ::testing::Test {
 protected:
  void SetUp() override { fp.clock.Set(2026, 5, 6, 7, 8, 9); }
  fake::TempWorkDir dir;
  fake::Platform fp;
};

TEST_F(SelectTest, AnUnknownNameIsAConfigurationError) {
  Door.DropFilePath = "CHAIN.TXT";
  EXPECT_THROW(ReadDropFile(), plat::ProgramEnd);
  EXPECT_EQ(fp.screen().RowText(2).substr(0, 20), "Configuration error!");
  // Every name the sysop can give, within the 80 columns.
  EXPECT_EQ(Trim(fp.screen().RowText(3)),
            "USERS.SYS, PCBOARD.SYS, DOOR.SYS, DOOR32.SYS, CALLINFO.BBS, USERINFO.DAT,");
  EXPECT_EQ(fp.screen().RowText(4).substr(0, 53),
            "DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS, or TRIBBS.SYS.");
  EXPECT_FALSE(fs::exists("TRELLIS.ERR"));
}

TEST_F(SelectTest, WriteBackFollowsTheKind) {
  struct Case {
    int kind;
    bool hasWriteBack;
  } cases[] = {{0, false}, {5, true}, {9, true}, {11, true}, {12, false}, {-1, false}};
  for (const Case& c : cases) {
    Door.DropFileKind = static_cast<Int16>(c.kind);
    Door.DropFilePath = "NOTHING.SYS";
    EXPECT_EQ(WriteDropFile(), c.hasWriteBack) << c.kind;
    EXPECT_FALSE(fs::exists("NOTHING.SYS"));
  }
}

// A whole visit: start-up reads the drop file that the configuration names
// (in whatever case it lies on disk), the sysop changes toggles and level
// while the door waits for input, and the session end writes it back.
TEST_F(SelectTest, StartDoorReadsAndEndSessionWritesBack) {
  fp.clock.Set(2026, 5, 6, 21, 10, 0);
  fs::create_directory("Node1");
  fake::WriteFile("Node1/Door.Sys", fake::ReadFile(kFixtures / "full.sys"));
  fake::WriteFile("QUILLO.CFG", "node1\\door.sys\r\nTest BBS\r\nSam\r\nSysop\r\n");
  std::vector<char*> argv{const_cast<char*>("quillo"), const_cast<char*>("quillo.cfg")};
  dos::SetCommandTail(2, argv.data());
  Door.DoorTitle = "Quillo";
  Door.DoorBaseName = "QUILLO";

  StartDoor();
  EXPECT_EQ(Door.DropFileKind, 3);
  EXPECT_EQ(Door.LocalMode, 0);
  EXPECT_EQ(Door.FirstName, "ANN");
  EXPECT_EQ(fp.link.opens, 1);

  // While the door waits for input the sysop switches the printer on (F3)
  // and raises the level (Right); four minutes later the time accounting
  // has its last update.
  fp.keyboard.ExtendedKey(fake::kF3);
  fp.keyboard.ExtendedKey(fake::kRight);
  fp.link.CallerTypes("\r", fp.clock.NowMillis() + 1000);
  GetInput(5, {.promptFg = 15, .autoFinish = false});
  fp.clock.Advance(4 * 60 * 1000 - 1000);
  UpdateTimeAccounting();
  EXPECT_EQ(Door.TimeLeft, 56);

  EXPECT_THROW(EndSession("N"), plat::ProgramEnd);
  std::string written = fake::ReadFile("Node1/Door.Sys");
  std::string expected = fake::ReadFile(kFixtures / "full.sys");
  auto line = [](std::string& text, int n, const std::string& value) {
    size_t at = 0;
    for (int i = 1; i < n; ++i) at = text.find("\r\n", at) + 2;
    text.replace(at, text.find("\r\n", at) - at, value);
  };
  line(expected, 7, "Y");
  line(expected, 15, "91");
  line(expected, 17, "12-31-93");
  line(expected, 19, "56");
  EXPECT_EQ(written, expected);
  EXPECT_EQ(std::distance(fs::directory_iterator("Node1"), fs::directory_iterator()), 1);
}

}  // namespace
