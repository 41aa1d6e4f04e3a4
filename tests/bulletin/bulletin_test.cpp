#include "bulletin/bulletin.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dos.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures";

std::string Read(const fs::path& path) { return fake::ReadFile(path.string()); }
void Write(const fs::path& path, const std::string& bytes) { fake::WriteFile(path.string(), bytes); }

std::string DefaultEntries(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "0,NO NAME\r\n";
  return s;
}

class BulletinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fp_.clock.Set(2026, 12, 13, 14, 5, 0);
    Door.DoorTitle = "Quillo";
    Door.DoorBaseName = "QUILLO";
  }

  static void Submit(const std::string& user, Int32 score) {
    Door.UserName = user;
    SubmitScore(score);
  }

  // Whether the bulletin routines stopped the door, reporting the error in
  // their own section.
  static void ExpectReported(int number) {
    EXPECT_THROW(SubmitScore(100), plat::ProgramEnd);
    std::string log = Read("TRELLIS.ERR");
    EXPECT_EQ(log.rfind("Trellis: ERROR #  " + std::to_string(number) + "  in Line 90  ON ", 0), 0u)
        << log;
  }

  fake::TempWorkDir dir_;
  fake::Platform fp_;
};

TEST_F(BulletinTest, FilesAfterSeveralSubmissions) {
  Submit("ANN LEE", 3000);    // first score ever: the list is created
  Submit("BOB STONE", 4093);  // goes above
  Submit("CARL DIX III", 3000);  // equal to Ann: placed after her
  Submit("ann LEE", 5000);    // the same caller improving: moves up, listed once
  Submit("DAVE", 0);          // 0 never enters
  Submit("bob stone", 2000);  // below the caller's own entry: nothing changes
  Submit("MAXIMILIAN QUENTIN BARTHOLOMEW FAIRWEATHER", 1000);  // score right after the name
  Submit("MAXIMILIANA QUENTIN BARTHOLOMEW FAIRWEATHER", 900);  // name reaches column 57
  Submit("MAXIMILIAN QUENTIN BARTHOLOMEW FAIRWEATHER JENKINS", 800);

  EXPECT_EQ(Read("QUILLO.BUL"), Read(kFixtures / "QUILLO.BUL"));
  EXPECT_EQ(Read("QUILLO.BLT"), Read(kFixtures / "QUILLO.BLT"));
  EXPECT_EQ(Read("QUILLOG.BLT"), Read(kFixtures / "QUILLOG.BLT"));
  EXPECT_EQ(Door.BulletinFileName, "QUILLO.BLT");
  EXPECT_EQ(ListNames[1], "Ann Lee");
  EXPECT_EQ(ListScores[3], 3000);
}

TEST(BulletinName, GPutIntoTheFileName) {
  struct Case {
    std::string plain, ansi;
  } cases[] = {
      {"QUILLO.BLT", "QUILLOG.BLT"},
      {"C:\\BBS\\BLT\\TOPTEN.BLT", "C:\\BBS\\BLT\\TOPTENG.BLT"},
      {"/bbs/x.y/TOPTENXX.BLT", "/bbs/x.y/TOPTENXG.BLT"},  // eight before the dot keep seven
      {"C:\\X.Y/BLT\\TOPTENXXX.BLT", "C:\\X.Y/BLT\\TOPTENXXXG.BLT"},
      {"TOPTEN.BLT.TXT", "TOPTENG.BLT.TXT"},
      {"BULLETN", "BULLETNG"},
      {"BULLETIN", "BULLETIG"},
      {"\\BBS\\TOPTENLIST", "\\BBS\\TOPTENLG"},
      {".BLT", "G.BLT"},
  };
  for (const Case& c : cases) EXPECT_EQ(AnsiBulletinName(c.plain), c.ansi) << c.plain;
}

TEST_F(BulletinTest, SysopChosenBulletinPath) {
  fs::create_directories("Bbs/Bulletins");
  fs::create_directories("Blt/x.y");
  struct Case {
    std::string line1;
    fs::path plain, ansi;
  } cases[] = {
      {"BBS\\BULLETINS\\TOPTEN.BLT", "Bbs/Bulletins/TOPTEN.BLT", "Bbs/Bulletins/TOPTENG.BLT"},
      {dir_.path().string() + "/blt/X.Y/TOPTENXX.BLT", "Blt/x.y/TOPTENXX.BLT", "Blt/x.y/TOPTENXG.BLT"},
  };
  for (const Case& c : cases) {
    std::string list = c.line1 + "\r\n" + DefaultEntries(10);
    Write("QUILLO.BUL", list);
    Submit("ANN LEE", 10);
    EXPECT_TRUE(fs::exists(c.plain)) << c.line1;
    EXPECT_TRUE(fs::exists(c.ansi)) << c.line1;
    EXPECT_EQ(dos::ReadLines("QUILLO.BUL", 100).at(0), c.line1);
    EXPECT_EQ(dos::ReadLines(c.plain.string(), 100).at(3), std::string(10, ' ') + " 1. Ann Lee" +
                                                          std::string(35, ' ') + "        10");
  }
  EXPECT_FALSE(fs::exists("QUILLO.BLT"));
}

TEST_F(BulletinTest, ListShorterThanTenBytesStartsAfresh) {
  Write("QUILLO.BUL", "X.BLT\r\n9,");  // 9 bytes
  Submit("EVE", 10);
  std::string want = "QUILLO.BLT\r\n 10 ,Eve\r\n";
  for (int i = 0; i < 9; ++i) want += " 0 ,NO NAME\r\n";
  EXPECT_EQ(Read("QUILLO.BUL"), want);
  EXPECT_TRUE(fs::exists("QUILLO.BLT"));
}

TEST_F(BulletinTest, FailuresStopTheDoorAndKeepTheList) {
  struct Case {
    const char* what;
    std::string list;
    int number;
  } cases[] = {
      {"ten bytes, two lines", "A.BLT\r\n1,X", 62},
      {"ten lines", "A.BLT\r\n" + DefaultEntries(9), 62},
      {"bulletin in a missing folder", "NODIR\\A.BLT\r\n" + DefaultEntries(10), 76},
      {"empty bulletin name", "\r\n" + DefaultEntries(10), 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("TRELLIS.ERR");
    Write("QUILLO.BUL", c.list);
    ExpectReported(c.number);
    EXPECT_EQ(Read("QUILLO.BUL"), c.list);
    EXPECT_EQ(plat::CurrentSectionLine(), 0);
  }
}

TEST_F(BulletinTest, EntryLinesAsRead) {
  Write("Quillo.Bul",
        "Q.BLT\r\n"
        "  12 34 ,Name,With,Commas\r\n"
        "2.5,Half\n"
        "3.5,Up\r\n"
        "-7 ,Negative\r\n"
        "abc,Text\r\n"
        "No comma\r\n"
        "1E3,Exponent\r\n"
        "99999999999,Huge\r\n"
        ",Empty\r\n"
        "4x5,\r\n");
  std::string bulletin;
  ScoreTable scores{};
  NameTable names{};
  LoadScoreList("QUILLO.BUL", bulletin, scores, names);
  EXPECT_EQ(bulletin, "Q.BLT");
  ScoreTable wantScores{0, 1234, 2, 4, -7, 0, 0, 1000, 2147483647, 0, 4};
  NameTable wantNames{"",     "Name,With,Commas", "Half", "Up",    "Negative", "Text",
                      "",     "Exponent",         "Huge", "Empty", ""};
  EXPECT_EQ(scores, wantScores);
  EXPECT_EQ(names, wantNames);
}

// Several nodes finishing games at once: every score that belongs on the
// list must be there.
TEST_F(BulletinTest, ConcurrentSubmissionsLoseNothing) {
  constexpr int kCallers = 6, kRounds = 8;
  std::vector<pid_t> children;
  for (int i = 1; i <= kCallers; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int rc = 0;
      try {
        Door.UserName = "CALLER " + std::to_string(i);
        for (int round = 1; round <= kRounds; ++round) SubmitScore(round * 10 + i);
      } catch (...) {
        rc = 1;
      }
      _exit(rc);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::string want = "QUILLO.BLT\r\n";
  for (int i = kCallers; i >= 1; --i) {
    want += " " + std::to_string(kRounds * 10 + i) + " ,Caller " + std::to_string(i) + "\r\n";
  }
  for (int i = kCallers; i < 10; ++i) want += " 0 ,NO NAME\r\n";
  EXPECT_EQ(Read("QUILLO.BUL"), want);
  EXPECT_EQ(dos::ReadLines("QUILLO.BLT", 100).size(), 14u);
  EXPECT_EQ(dos::ReadLines("QUILLOG.BLT", 100).size(), 14u);
  for (const auto& e : fs::directory_iterator(".")) {
    EXPECT_NE(e.path().filename().string()[0], '.') << "temporary left: " << e.path();
  }
}

}  // namespace
