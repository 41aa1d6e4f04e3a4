#include "bulletin/bulletin.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "platform/dos.h"
#include "platform/runerror.h"
#include "platform/signals.h"
#include "support/fake_platform.h"
#include "support/lock_holder.h"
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

// The files a directory holds, hidden temporaries included.
std::set<std::string> Listing(const fs::path& dir = ".") {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

void ExpectNoTemporaries(const fs::path& dir = ".") {
  for (const std::string& name : Listing(dir)) EXPECT_NE(name[0], '.') << "temporary left: " << name;
}

// The start of the error log's line: "Trellis: ERROR #  70  in Line 90  ON ".
std::string Logged(int number, int line) {
  return "Trellis: ERROR # " + std::string(number < 0 ? "" : " ") + std::to_string(number) +
         "  in Line " + std::to_string(line) + "  ON ";
}

std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  if (fs::exists("TRELLIS.ERR")) lines = dos::ReadLines("TRELLIS.ERR", 100);
  return lines;
}

// Runs `body` in a forked child; its exit status, -1 when it did not exit.
int InChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    int rc = 1;
    try {
      rc = body();
    } catch (...) {
      rc = 98;
    }
    _exit(rc);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class BulletinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fp_.clock.Set(2026, 12, 13, 14, 5, 0);
    fake::StartRemoteSession(fp_);
  }

  static void Submit(const std::string& user, Int32 score) {
    Door.UserName = user;
    SubmitScore(score);
  }

  // The sysop's notice on row 25, trailing blanks dropped.
  std::string Notice() {
    std::string row = fp_.screen().RowText(25);
    return row.substr(0, row.find_last_not_of(' ') + 1);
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

  EXPECT_EQ(Read("QUILLO.BUL"), Read(kFixtures / "QUILLO.BUL"));
  EXPECT_EQ(Read("QUILLO.BLT"), Read(kFixtures / "QUILLO.BLT"));
  EXPECT_EQ(Read("QUILLOG.BLT"), Read(kFixtures / "QUILLOG.BLT"));
  EXPECT_EQ(Door.BulletinFileName, "QUILLO.BLT");
  EXPECT_EQ(ListNames[1], "Ann Lee");
  EXPECT_EQ(ListScores[3], 3000);
  EXPECT_TRUE(BulletinUpToDate);
  EXPECT_FALSE(fs::exists("TRELLIS.ERR"));
}

// Names are cut so that every entry keeps to one line in both bulletins
// (the score in its columns, at least one column of gap in the ANSI one),
// and keep no control characters that would act on a caller's terminal.
TEST_F(BulletinTest, NamesAreCutToFitAndCleaned) {
  Submit("MAXIMILIAN QUENTIN BARTHOLOMEW FAIRWEATHER", 1000);     // 42: kept whole
  Submit("MAXIMILIANA QUENTIN BARTHOLOMEW FAIRWEATHER", 900);     // 43: cut
  Submit("maximiliana quentin bartholomew fairweather", 950);     // the same caller, cut alike
  Submit("MAXIMILIAN QUENTIN BARTHOLOMEW FAIRWEATHER JENKINS", 800);  // cut to place 1's name
  Submit("EVE\x1b[2J MALLORY\a", 700);
  for (int i = 1; i <= 6; ++i) Submit("CALLER " + std::to_string(i), 100 - i);
  Submit("THEODORA WILHELMINA ALEXANDRA VON HOHENZOLLERN-SIGMARINGEN", 10);  // place 10

  const fs::path fixtures = kFixtures / "cut-names";
  EXPECT_EQ(Read("QUILLO.BUL"), Read(fixtures / "QUILLO.BUL"));
  EXPECT_EQ(Read("QUILLO.BLT"), Read(fixtures / "QUILLO.BLT"));
  EXPECT_EQ(Read("QUILLOG.BLT"), Read(fixtures / "QUILLOG.BLT"));

  std::vector<std::string> plain = dos::ReadLines("QUILLO.BLT", 100);
  ASSERT_EQ(plain.size(), 14u);
  for (int k = 3; k < 13; ++k) EXPECT_EQ(plain[k].size(), 66u) << plain[k];
  std::string ansi = Read("QUILLOG.BLT");
  EXPECT_EQ(ansi.find("[0C"), std::string::npos);
  EXPECT_EQ(ansi.find("[-"), std::string::npos);
  EXPECT_EQ(ListName("A\x1b[2J\x7f\x01" "B" + std::string(60, 'c')), "A[2JB" + std::string(37, 'c'));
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

// A list of fewer than eleven lines keeps its entries and gets empty
// places for the rest, whatever its line ends.
TEST_F(BulletinTest, ShortListIsCompleted) {
  const std::string lines[] = {"TOP.BLT", " 4000 ,Old Timer", "2500,Second Best", "No comma"};
  const char* ends[] = {"\r\n", "\n", "\r"};
  for (const char* end : ends) {
    for (bool lastEnded : {true, false}) {
      std::string list;
      for (const std::string& line : lines) list += line + end;
      if (!lastEnded) list.resize(list.size() - std::string(end).size());
      Write("QUILLO.BUL", list);
      Submit("ANN LEE", 3000);
      EXPECT_EQ(Read("QUILLO.BUL"), Read(kFixtures / "short-list" / "QUILLO.BUL"))
          << testing::PrintToString(list);
      EXPECT_EQ(dos::ReadLines("TOP.BLT", 100).size(), 14u);
    }
  }
  EXPECT_FALSE(fs::exists("TRELLIS.ERR"));
}

// A file that cannot be read or written is reported to the sysop, naming
// it, and logged; the visit goes on with the caller's score in the list in
// memory.  Nothing is written from a list that could not be read, and no
// bulletin when the list could not be written.
TEST_F(BulletinTest, FileFailuresAreReportedAndTheVisitGoesOn) {
  const std::string good = "A.BLT\r\n" + DefaultEntries(10);
  const std::string binary =
      "A.BLT\r\n" + std::string(3, '\0') + "\x01\x02 500 ,Old\r\n" + DefaultEntries(9);
  enum Kind { kPlainFile, kFifo, kFolder };
  struct Case {
    const char* what;
    std::string list;        // the list file's bytes, when a plain file
    Kind listKind;
    Kind bulletinKind;       // what stands where A.BLT would go
    int number, line;
    std::string file;        // named on the status line
    bool listWritten, ansiFails;
  } cases[] = {
      {"bulletin in a missing folder", "NODIR\\A.BLT\r\n" + DefaultEntries(10), kPlainFile,
       kPlainFile, 76, 91, "NODIR\\A.BLT", true, true},
      {"empty bulletin name", "\r\n" + DefaultEntries(10), kPlainFile, kPlainFile, 64, 91, "",
       true, false},
      {"bulletin name of blanks", "   \r\n" + DefaultEntries(10), kPlainFile, kPlainFile, 64, 91,
       "   ", true, false},
      {"bulletin name with control characters", "A\x1b.BLT\r\n" + DefaultEntries(10),
       kPlainFile, kPlainFile, 64, 91, "A\x1b.BLT", true, false},
      {"bulletin is a FIFO", good, kPlainFile, kFifo, 75, 91, "A.BLT", true, false},
      {"bulletin is a folder", good, kPlainFile, kFolder, 75, 91, "A.BLT", true, false},
      {"binary list", binary, kPlainFile, kPlainFile, 54, 90, "QUILLO.BUL", false, false},
      {"list is a FIFO", "", kFifo, kPlainFile, 75, 90, "QUILLO.BUL", false, false},
      {"list is a folder", "", kFolder, kPlainFile, 75, 90, "QUILLO.BUL", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("QUILLO.BUL");
    fs::remove_all("A.BLT");
    fs::remove("AG.BLT");
    fs::remove("G");
    fs::remove("TRELLIS.ERR");
    if (c.listKind == kPlainFile) Write("QUILLO.BUL", c.list);
    if (c.listKind == kFifo) {
      ASSERT_EQ(mkfifo("QUILLO.BUL", 0644), 0);
    }
    if (c.listKind == kFolder) fs::create_directory("QUILLO.BUL");
    if (c.bulletinKind == kFifo) {
      ASSERT_EQ(mkfifo("A.BLT", 0644), 0);
    }
    if (c.bulletinKind == kFolder) fs::create_directory("A.BLT");
    ScoreListInMemory = false;

    Submit("ANN LEE", 100);  // returns: the visit goes on

    // One line per file that failed: the ANSI bulletin is tried on its
    // own when its name can be made.
    std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), c.ansiFails ? 2u : 1u);
    EXPECT_EQ(log[0].rfind(Logged(c.number, c.line), 0), 0u) << log[0];
    if (c.ansiFails) {
      EXPECT_EQ(log[1].rfind(Logged(c.number, c.line + 1), 0), 0u) << log[1];
    } else {
      EXPECT_NE(Notice().find("(" + std::to_string(c.number) + ") on " + c.file +
                              " - see TRELLIS.ERR"),
                std::string::npos)
          << Notice();
    }
    EXPECT_EQ(fp_.link.sent.find("ERROR"), std::string::npos);
    // The caller's score is in the list in memory.
    EXPECT_EQ(ListNames[1], "Ann Lee");
    EXPECT_EQ(ListScores[1], 100);
    EXPECT_FALSE(BulletinUpToDate);

    if (c.listKind == kPlainFile) {
      std::string list = Read("QUILLO.BUL");
      if (c.listWritten) {
        EXPECT_NE(list.find(" 100 ,Ann Lee\r\n"), std::string::npos) << list;
      } else {
        EXPECT_EQ(list, c.list);
      }
    } else {
      EXPECT_EQ(c.listKind == kFifo, fs::is_fifo("QUILLO.BUL"));
      EXPECT_EQ(c.listKind == kFolder, fs::is_directory("QUILLO.BUL"));
    }
    if (c.bulletinKind == kFifo) {
      EXPECT_TRUE(fs::is_fifo("A.BLT"));
    }
    if (c.bulletinKind == kFolder) {
      EXPECT_TRUE(fs::is_empty("A.BLT"));
    }
    if (c.bulletinKind == kPlainFile) {
      EXPECT_FALSE(fs::exists("A.BLT"));
    }
    EXPECT_FALSE(fs::exists("G")) << "no ANSI bulletin named after an unusable name";
    if (!c.listWritten) {
      EXPECT_FALSE(fs::exists("AG.BLT")) << "no bulletin ahead of the list";
    }
    ExpectNoTemporaries();
  }
}

// When the list cannot be read, the caller's scores of this visit are
// still kept together in memory.
TEST_F(BulletinTest, UnreadableListKeepsTheVisitsScoresInMemory) {
  Submit("ANN LEE", 300);
  fs::remove("QUILLO.BUL");
  ASSERT_EQ(mkfifo("QUILLO.BUL", 0644), 0);
  Submit("ANN LEE", 200);   // lower: the earlier entry stands
  Submit("ANN LEE", 400);
  EXPECT_EQ(ListNames[1], "Ann Lee");
  EXPECT_EQ(ListScores[1], 400);
  EXPECT_EQ(ListNames[2], "NO NAME");
  EXPECT_EQ(LogLines().size(), 2u);
}

// In a read-only folder nothing can be written: the list is still read,
// the score shown from memory, and every file stays as it was.
TEST_F(BulletinTest, ReadOnlyFolder) {
  const std::string list = "QUILLO.BLT\r\n 500 ,Old Timer\r\n" + DefaultEntries(9);
  for (bool lockFileThere : {false, true}) {
    SCOPED_TRACE(lockFileThere ? "lock file present" : "no lock file");
    fs::remove("QUILLO.LCK");
    Write("QUILLO.BUL", list);
    if (lockFileThere) {
      Write("QUILLO.LCK", "");
      ASSERT_EQ(chmod("QUILLO.LCK", 0666), 0);
    }
    ASSERT_EQ(chmod(".", 0555), 0);
    int rc = InChild([] {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 99;
      Submit("ANN LEE", 1000);
      bool inMemory = ListScores[1] == 1000 && ListNames[2] == "Old Timer" && !BulletinUpToDate;
      bool noticed = Door.StatusNoticeText.find("Permission denied (70) on QUILLO.") == 0;
      return inMemory && noticed ? 0 : 1;
    });
    ASSERT_EQ(chmod(".", 0755), 0);
    if (rc == 99) GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Read("QUILLO.BUL"), list);
    EXPECT_FALSE(fs::exists("QUILLO.BLT"));
  }
}

// Another process holding the lock too long: the wait ends, the score is
// kept in memory, nothing is written, and the sysop is told.
TEST_F(BulletinTest, LockHeldElsewhereIsAWriteFailure) {
  Submit("OLD TIMER", 500);
  const std::string list = Read("QUILLO.BUL");
  {
    fake::LockHolder holder("QUILLO.LCK");
    ASSERT_TRUE(holder.Holding());
    dos::SetLockWait(100);
    Submit("ANN LEE", 1000);
    dos::SetLockWait(dos::kLockWaitMillis);
  }

  EXPECT_EQ(Read("QUILLO.BUL"), list);
  EXPECT_EQ(ListScores[1], 1000);
  EXPECT_EQ(ListNames[2], "Old Timer");
  ASSERT_EQ(LogLines().size(), 1u);
  EXPECT_EQ(LogLines()[0].rfind(Logged(24, 90), 0), 0u);
  EXPECT_EQ(Notice(), "Device Timeout (24) on QUILLO.LCK - see TRELLIS.ERR");
}

// A file-size limit (ulimit -f) part-way through: whatever was written is
// whole, no bulletin holds a score that the list does not, and no
// temporary is left.  The door lives on (SIGXFSZ does not kill it).
TEST_F(BulletinTest, FileSizeLimitPartWay) {
  Submit("OLD TIMER", 500);
  const std::string oldList = Read("QUILLO.BUL");
  const std::string oldPlain = Read("QUILLO.BLT");
  const std::string oldAnsi = Read("QUILLOG.BLT");
  struct Case {
    rlim_t limit;
    bool listWritten;
  } cases[] = {{100, false}, {600, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    fs::remove("TRELLIS.ERR");
    int rc = InChild([&] {
      plat::InstallSignalHandlers();
      rlimit limit{c.limit, c.limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 99;
      Submit("ANN LEE", 1000);
      return ListScores[1] == 1000 ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
    if (c.listWritten) {
      EXPECT_NE(Read("QUILLO.BUL").find(" 1000 ,Ann Lee"), std::string::npos);
    } else {
      EXPECT_EQ(Read("QUILLO.BUL"), oldList);
    }
    EXPECT_EQ(Read("QUILLO.BLT"), oldPlain);
    EXPECT_EQ(Read("QUILLOG.BLT"), oldAnsi);
    std::vector<std::string> log = LogLines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].rfind(Logged(61, c.listWritten ? 91 : 90), 0), 0u) << log[0];
    ExpectNoTemporaries();
    Write("QUILLO.BUL", oldList);
  }
}

// A bulletin name that is a link (into the BBS's text folder) keeps being
// one; the files it leads to get the new bulletins.
TEST_F(BulletinTest, LinkedBulletinsAreWrittenWhereTheyLead) {
  fs::create_directories("Bbs/Text");
  Write("Bbs/Text/Top.Blt", "old");
  Write("Bbs/Text/TopG.Blt", "old");
  ASSERT_EQ(symlink("Bbs/Text/Top.Blt", "QUILLO.BLT"), 0);
  ASSERT_EQ(symlink("Bbs/Text/TopG.Blt", "QUILLOG.BLT"), 0);
  Submit("ANN LEE", 1000);
  EXPECT_TRUE(fs::is_symlink("QUILLO.BLT"));
  EXPECT_TRUE(fs::is_symlink("QUILLOG.BLT"));
  EXPECT_EQ(dos::ReadLines("Bbs/Text/Top.Blt", 100).size(), 14u);
  EXPECT_NE(Read("Bbs/Text/TopG.Blt").find("Ann Lee"), std::string::npos);
  ExpectNoTemporaries("Bbs/Text");
}

// Line 1 of the list names the file the door replaces with the bulletin:
// it is taken only from a list of the door's user, of the folder's owner
// or of root, never from one that another user put in a shared folder.
TEST_F(BulletinTest, ABulletinNamedByAnotherUsersListIsNotWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as several users";
  struct Case {
    const char* what;
    uid_t listOwner, folderOwner, doorUser;
    bool written;
  } cases[] = {
      {"another user's list", 65534, 0, 0, false},
      {"another user's list, door run by the folder's owner", 65533, 65534, 65534, false},
      {"the folder owner's list", 65534, 65534, 0, true},
      {"the door user's list", 65534, 0, 65534, true},
      {"root's list", 0, 65533, 65534, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : Listing()) fs::remove(name);
    Write("QUILLO.BUL", "VICTIM\r\n" + DefaultEntries(10));
    Write("Victim", "old");
    ASSERT_EQ(chown("QUILLO.BUL", c.listOwner, c.listOwner), 0);
    ASSERT_EQ(chown(".", c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(chmod(".", 0777), 0);
    int rc = InChild([&] {
      if (c.doorUser != 0 && (setgid(c.doorUser) != 0 || setuid(c.doorUser) != 0)) return 99;
      Submit("ANN LEE", 1000);
      return ListScores[1] == 1000 ? 0 : 1;
    });
    ASSERT_EQ(chown(".", 0, 0), 0);
    ASSERT_EQ(rc, 0);
    EXPECT_NE(Read("QUILLO.BUL").find(" 1000 ,Ann Lee\r\n"), std::string::npos);
    if (c.written) {
      EXPECT_EQ(dos::ReadLines("Victim", 100).size(), 14u);
      EXPECT_TRUE(fs::exists("VICTIMG"));
      EXPECT_TRUE(LogLines().empty());
    } else {
      EXPECT_EQ(Read("Victim"), "old");
      EXPECT_FALSE(fs::exists("VICTIMG"));
      ASSERT_EQ(LogLines().size(), 1u);
      EXPECT_EQ(LogLines()[0].rfind(Logged(70, 91), 0), 0u) << LogLines()[0];
    }
    ExpectNoTemporaries();
  }
}

// A huge list or bulletin costs no memory: only the lines used are read.
TEST_F(BulletinTest, HugeListCostsNoMemory) {
  std::string list = "QUILLO.BLT\r\n 500 ,Old Timer\r\n" + DefaultEntries(9);
  Write("QUILLO.BUL", list);
  fs::resize_file("QUILLO.BUL", 200LL << 20);  // 200 MB: a hole of NUL bytes after line 11
  int rc = InChild([] {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    Submit("ANN LEE", 1000);
    getrusage(RUSAGE_SELF, &after);
    long grownKb = after.ru_maxrss - before.ru_maxrss;
    return ListScores[1] == 1000 && ListNames[2] == "Old Timer" && grownKb < 16 * 1024 ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_LT(fs::file_size("QUILLO.BUL"), 1000u) << "rewritten as eleven lines";
}

// A door killed (SIGKILL, which nothing catches) at any moment of its
// writes: the files are each whole, a bulletin is never ahead of the list,
// and the next submission removes the dead writer's temporaries.
TEST_F(BulletinTest, KilledWriterLeavesNoBulletinAheadOfTheList) {
  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> delay(0, 100000);  // microseconds: a few submissions
  auto bestIn = [](const std::string& path, std::size_t first, std::size_t count) {
    std::vector<std::string> lines = dos::ReadLines(path, first + count);
    long best = 0;
    for (std::size_t i = first; i < lines.size(); ++i) {
      std::string::size_type at = lines[i].find_last_of(' ');
      best = std::max(best, std::atol(lines[i].c_str() + (at == std::string::npos ? 0 : at)));
    }
    return best;
  };
  int next = 1;
  for (int round = 0; round < 12; ++round) {
    int start = next;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int score = start;; ++score) {
        Door.UserName = "CALLER " + std::to_string(score);
        SubmitScore(score);
      }
    }
    usleep(static_cast<useconds_t>(delay(random)));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    next += 1000;
    if (!fs::exists("QUILLO.BUL")) continue;  // killed before its first write

    std::vector<std::string> list = dos::ReadLines("QUILLO.BUL", 100);
    ASSERT_EQ(list.size(), 11u);
    long listBest = 0;
    for (std::size_t i = 1; i < list.size(); ++i) listBest = std::max(listBest, std::atol(list[i].c_str()));
    if (fs::exists("QUILLO.BLT")) {
      ASSERT_EQ(dos::ReadLines("QUILLO.BLT", 100).size(), 14u);
      EXPECT_LE(bestIn("QUILLO.BLT", 3, 10), listBest);
    }
  }
  Submit("ANN LEE", 1);
  ExpectNoTemporaries();
}

// SIGTERM only asks the door to end: a write under way completes, and the
// three files agree.
TEST_F(BulletinTest, TerminatedWriterFinishesItsWrite) {
  std::mt19937 random(1213);
  std::uniform_int_distribution<int> delay(0, 100000);  // microseconds: a few submissions
  for (int round = 0; round < 12; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      plat::ClearHangupForTest();
      plat::InstallSignalHandlers();
      char c = 1;
      if (write(ready[1], &c, 1) != 1) _exit(1);
      for (int score = 1; !plat::HangupRequested(); ++score) {
        Door.UserName = "CALLER " + std::to_string(round * 100000 + score);
        SubmitScore(round * 100000 + score);
      }
      _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);
    usleep(static_cast<useconds_t>(delay(random)));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    ExpectNoTemporaries();

    // The bulletins show exactly the list.
    std::vector<std::string> list = dos::ReadLines("QUILLO.BUL", 100);
    std::vector<std::string> plain = dos::ReadLines("QUILLO.BLT", 100);
    std::string ansi = Read("QUILLOG.BLT");
    ASSERT_EQ(list.size(), 11u);
    ASSERT_EQ(plain.size(), 14u);
    for (int k = 1; k <= 10; ++k) {
      std::string name = list[k].substr(list[k].find(',') + 1);
      EXPECT_NE(plain[k + 2].find(name), std::string::npos) << k;
      EXPECT_NE(ansi.find(" " + std::to_string(k) + ". " + name), std::string::npos) << k;
    }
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
