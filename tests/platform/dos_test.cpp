#include "platform/dos.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "platform/runerror.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class DosTest : public ::testing::Test {
 protected:
  static void Write(const std::string& path, const std::string& bytes) {
    fake::WriteFile(path, bytes);
  }
  static std::string Read(const std::string& path) { return fake::ReadFile(path); }
  static std::set<std::string> Listing(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
    return names;
  }

  fake::TempWorkDir dir_;
};

// The error number a call throws, 0 when it succeeds.
int ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const plat::RunError& e) {
    return e.number;
  }
  return 0;
}

TEST_F(DosTest, ResolvePathMatchesEachComponentWhateverItsCase) {
  fs::create_directories("Bbs/Data");
  Write("Bbs/Data/Quillo.Bul", "x");
  Write("Bbs/a.txt", "lower");
  Write("Bbs/A.TXT", "upper");
  struct Case {
    std::string dos, disk;
  } cases[] = {
      {"BBS\\DATA\\QUILLO.BUL", "Bbs/Data/Quillo.Bul"},
      {"bbs/data/quillo.bul", "Bbs/Data/Quillo.Bul"},
      {"bbs\\data\\NEW.TXT", "Bbs/Data/NEW.TXT"},  // missing file keeps its name
      {"NOPE\\DATA\\X", "NOPE/DATA/X"},            // below a missing folder nothing is searched
      {"bbs\\a.txt", "Bbs/a.txt"},                 // exact match first
      {"bbs\\A.TXT", "Bbs/A.TXT"},
      {"BBS\\.\\DATA\\..\\A.txt", "Bbs/./Data/../A.TXT"},
      {"Bbs\\", "Bbs/"},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::ResolvePath(c.dos), c.disk) << c.dos;

  std::string abs = dir_.path().string() + "\\BBS\\DATA\\quillo.BUL";
  EXPECT_EQ(dos::ResolvePath(abs), dir_.path().string() + "/Bbs/Data/Quillo.Bul");
}

TEST_F(DosTest, ReadTextLinesTakesEveryLineEndAndKeepsItsStyle) {
  using dos::LineEnd;
  struct Case {
    std::string bytes;
    std::size_t max;
    std::vector<std::string> lines;
    LineEnd ending;
  } cases[] = {
      {"", 9, {}, LineEnd::kCrLf},
      {"one\r\ntwo\r\n", 9, {"one", "two"}, LineEnd::kCrLf},
      {"one\ntwo\n", 9, {"one", "two"}, LineEnd::kLf},
      {"one\rtwo\r", 9, {"one", "two"}, LineEnd::kCr},
      {"one\r\ntwo", 9, {"one", "two"}, LineEnd::kCrLf},  // last line without a line end
      {"\r\n\r\nx\r\n", 9, {"", "", "x"}, LineEnd::kCrLf},
      {"a\rb\r\n", 9, {"a", "b"}, LineEnd::kCr},
      {"a\n\rb", 9, {"a", "", "b"}, LineEnd::kLf},
      {"one\r\ntwo\r\nthree\r\n", 1, {"one"}, LineEnd::kCrLf},  // style known past the limit
      {"one\rtwo", 1, {"one"}, LineEnd::kCr},
      {"one\r", 1, {"one"}, LineEnd::kCr},
      {"x\r\n", 0, {}, LineEnd::kCrLf},
  };
  for (const Case& c : cases) {
    Write("Lines.txt", c.bytes);
    dos::TextLines text = dos::ReadTextLines("LINES.TXT", c.max);
    EXPECT_EQ(text.lines, c.lines) << testing::PrintToString(c.bytes);
    EXPECT_EQ(text.ending, c.ending) << testing::PrintToString(c.bytes);
  }
}

// A huge file costs neither time nor memory: reading stops at the lines
// wanted and a line is cut at its limit.
TEST_F(DosTest, ReadTextLinesReadsOnlyWhatItNeeds) {
  std::string longLine(3 * dos::kMaxLineLength, 'x');
  Write("Big.txt", longLine + "\r\nsecond\r\n" + std::string(8 << 20, 'y'));
  dos::TextLines text = dos::ReadTextLines("BIG.TXT", 2);
  ASSERT_EQ(text.lines.size(), 2u);
  EXPECT_EQ(text.lines[0], std::string(dos::kMaxLineLength, 'x'));
  EXPECT_EQ(text.lines[1], "second");
}

TEST_F(DosTest, ReadTextLinesRefusesWhatIsNotAFile) {
  ASSERT_EQ(::mkfifo("Pipe.txt", 0600), 0);
  EXPECT_EQ(ErrorOf([] { dos::ReadLines("PIPE.TXT", 1); }), 75) << "a FIFO must not block";
}

TEST_F(DosTest, FailuresCarryTheirErrorNumbers) {
  fs::create_directory("Sub");
  Write("File.txt", "x");
  const std::string nul("A\0B", 3);
  const std::string longName(300, 'N');
  struct Case {
    const char* what;
    std::function<void()> call;
    int number;
  } cases[] = {
      {"read missing file", [] { dos::ReadLines("MISSING.TXT", 100); }, 53},
      {"read in missing folder", [] { dos::ReadLines("NODIR\\X.TXT", 100); }, 76},
      {"read below a file", [] { dos::ReadLines("FILE.TXT\\X", 100); }, 76},
      {"read a folder", [] { dos::ReadLines("SUB", 100); }, 75},
      {"length of missing file", [] { dos::FileLength("MISSING.TXT"); }, 53},
      {"delete missing file", [] { dos::DeleteFile("SUB\\MISSING.TXT"); }, 53},
      {"delete a folder", [] { dos::DeleteFile("SUB"); }, 75},
      {"replace in missing folder", [] { dos::ReplaceFile("NODIR\\X.TXT", "x"); }, 76},
      {"replace a folder", [] { dos::ReplaceFile("sub", "x"); }, 75},
      {"replace empty name", [] { dos::ReplaceFile("", "x"); }, 64},
      {"replace name with NUL", [&] { dos::ReplaceFile(nul, "x"); }, 64},
      {"replace too long a name", [&] { dos::ReplaceFile(longName, "x"); }, 64},
      {"append in missing folder", [] { dos::AppendFile("NODIR\\X.TXT", "x"); }, 76},
      {"lock in missing folder", [] { dos::FileLock lock("NODIR\\X.LCK"); }, 76},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.number) << c.what;
  EXPECT_EQ(Listing("."), (std::set<std::string>{"File.txt", "Sub"}));
}

// Permission errors, checked as an unprivileged user (root is never refused).
TEST_F(DosTest, RefusedAccessIsError70) {
  const bool root = geteuid() == 0;
  Write("Secret.txt", "x");
  ASSERT_EQ(chmod("Secret.txt", root ? 0600 : 0000), 0);
  ASSERT_EQ(chmod(".", root ? 0755 : 0555), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    int read = ErrorOf([] { dos::ReadLines("SECRET.TXT", 100); });
    int replace = ErrorOf([] { dos::ReplaceFile("NEW.TXT", "x"); });
    int append = ErrorOf([] { dos::AppendFile("secret.txt", "x"); });
    _exit(read == 70 && replace == 70 && append == 70 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  chmod(".", 0755);
  chmod("Secret.txt", 0600);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "cannot drop privileges";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Read("Secret.txt"), "x");
}

TEST_F(DosTest, ReplaceFileKeepsTheNameOnDiskAndLeavesNoTemporary) {
  fs::create_directory("Data");
  Write("Data/Quillo.Bul", "old contents that are longer");
  ASSERT_EQ(chmod("Data/Quillo.Bul", 0640), 0);

  dos::ReplaceFile("DATA\\QUILLO.BUL", "new\r\n");
  dos::ReplaceFile("data/Fresh.Txt", "");

  EXPECT_EQ(Listing("Data"), (std::set<std::string>{"Quillo.Bul", "Fresh.Txt"}));
  EXPECT_EQ(Read("Data/Quillo.Bul"), "new\r\n");
  EXPECT_EQ(fs::file_size("Data/Fresh.Txt"), 0u);
  EXPECT_EQ(fs::status("Data/Quillo.Bul").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(DosTest, AppendFileCreatesThenAppends) {
  dos::AppendFile("LOG.TXT", "a\r\n");
  Write("Other.Txt", "1");
  dos::AppendFile("LOG.TXT", "b\r\n");
  dos::AppendFile("OTHER.TXT", "2");
  EXPECT_EQ(Read("LOG.TXT"), "a\r\nb\r\n");
  EXPECT_EQ(Read("Other.Txt"), "12");
  EXPECT_EQ(dos::FileLength("other.txt"), 2);
  EXPECT_TRUE(dos::FileExists("LOG.txt"));
  dos::DeleteFile("log.txt");
  EXPECT_FALSE(dos::FileExists("LOG.TXT"));
}

// Whether another process could take the lock on `path` right now.
bool OtherProcessCanLock(const std::string& path) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(path.c_str(), O_RDWR);
    _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(DosTest, FileLockExcludesOtherProcessesAndNests) {
  {
    dos::FileLock outer("QUILLO.LCK");
    ASSERT_TRUE(fs::exists("QUILLO.LCK"));
    EXPECT_FALSE(OtherProcessCanLock("QUILLO.LCK"));
    {
      dos::FileLock inner("quillo.lck");  // same file: must not wait for itself
      EXPECT_FALSE(OtherProcessCanLock("QUILLO.LCK"));
    }
    EXPECT_FALSE(OtherProcessCanLock("QUILLO.LCK")) << "inner release freed the outer lock";
  }
  EXPECT_TRUE(OtherProcessCanLock("QUILLO.LCK"));
  EXPECT_TRUE(fs::exists("QUILLO.LCK"));  // never deleted: waiters hold it open
  dos::FileLock again("QUILLO.LCK");
  EXPECT_FALSE(OtherProcessCanLock("QUILLO.LCK"));
}

// The tail joins the arguments; the arguments themselves stay whole, blanks
// inside them included.
TEST(DosCommandTail, ArgumentsAndTheirTail) {
  struct Case {
    std::vector<std::string> argv;
    std::string tail;
  } cases[] = {
      {{"quillo"}, ""},
      {{"quillo", "C:\\DOOR\\QUILLO.CFG"}, "C:\\DOOR\\QUILLO.CFG"},
      {{"quillo", "cfg", "/5", "/FD"}, "cfg /5 /FD"},
      {{"quillo", "/srv/my doors/door.cfg", "LOCAL"}, "/srv/my doors/door.cfg LOCAL"},
  };
  for (Case& c : cases) {
    std::vector<char*> argv;
    for (std::string& a : c.argv) argv.push_back(a.data());
    dos::SetCommandTail(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(dos::CommandTail(), c.tail);
    EXPECT_EQ(dos::Arguments(), std::vector<std::string>(c.argv.begin() + 1, c.argv.end()));
  }
}

}  // namespace

namespace {

TEST_F(DosTest, FixedRecords) {
  Write("USERS.DAT", std::string(10, 'a') + std::string(10, 'b'));
  EXPECT_EQ(dos::ReadRecord("users.dat", 2, 10), std::string(10, 'b'));
  EXPECT_EQ(dos::ReadRecord("USERS.DAT", 5, 5), std::string(5, '\0')) << "past the end";
  dos::WriteRecord("Users.Dat", 1, "AAAAAAAAAA");
  dos::WriteRecord("USERS.DAT", 4, "dddddddddd");
  EXPECT_EQ(Read("USERS.DAT"), "AAAAAAAAAA" + std::string(10, 'b') + std::string(10, '\0') +
                                   "dddddddddd");
  EXPECT_EQ(Listing("."), std::set<std::string>{"USERS.DAT"});
  EXPECT_EQ(ErrorOf([] { dos::ReadRecord("USERS.DAT", 0, 10); }), 63);
  EXPECT_EQ(ErrorOf([] { dos::ReadRecord("NONE.DAT", 1, 10); }), 53);
}

}  // namespace
