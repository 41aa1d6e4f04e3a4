#include "platform/dos.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "platform/platform.h"
#include "platform/runerror.h"
#include "platform/signals.h"
#include "support/scoped_env.h"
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

// A DOS drive path lies in the folder the sysop names for the drive: the
// folder as given, the rest found whatever its case.  Colons elsewhere are
// parts of names.
TEST_F(DosTest, DrivePathsLieInTheDrivesFolder) {
  fs::create_directories("Dos C/Pcb/Main");
  Write("Dos C/Pcb/Main/Users", "x");
  fs::create_directories("d:");
  Write("d:/x.txt", "x");
  const std::string c = dir_.path().string() + "/Dos C";
  fake::ScopedEnv driveC("TRELLIS_DRIVE_C", c);
  fake::ScopedEnv driveD("TRELLIS_DRIVE_D", std::nullopt);
  fake::ScopedEnv driveE("TRELLIS_DRIVE_E", "Dos C/");  // relative, with its own slash
  struct Case {
    std::string dos, disk;
  } cases[] = {
      {"C:\\PCB\\MAIN\\USERS", c + "/Pcb/Main/Users"},
      {"c:\\pcb\\main\\users", c + "/Pcb/Main/Users"},
      {"C:/Pcb/Main/NEW", c + "/Pcb/Main/NEW"},
      {"C:\\", c + "/"},
      {"E:\\PCB\\MAIN\\USERS", "Dos C/Pcb/Main/Users"},
      {"D:X.TXT", "D:X.TXT"},  // no separator after the colon: a name
      {"d:", "d:"},
  };
  for (const Case& k : cases) EXPECT_EQ(dos::ResolvePath(k.dos), k.disk) << k.dos;
  EXPECT_TRUE(dos::FileExists("c:\\PCB\\main\\users"));

  // A drive with no folder: 68, and the detail names the variable; a
  // folder that happens to be called "d:" is not drive D.
  for (const std::string& path : {std::string("D:\\PCB\\USERS"), std::string("d:/x.txt")}) {
    SCOPED_TRACE(path);
    try {
      dos::FileExists(path);
      ADD_FAILURE() << "no error";
    } catch (const plat::RunError& e) {
      EXPECT_EQ(e.number, 68);
      EXPECT_EQ(e.detail, "set TRELLIS_DRIVE_D to the folder of drive D:");
    }
    EXPECT_EQ(ErrorOf([&] { dos::ReadLines(path, 1); }), 68);
  }
  {
    fake::ScopedEnv empty("TRELLIS_DRIVE_C", "");
    EXPECT_EQ(ErrorOf([] { dos::ResolvePath("C:\\PCB"); }), 68) << "empty is no folder";
  }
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
  EXPECT_TRUE(text.cut);
}

// Lines up to the bound are kept whole, and only a line read counts as cut.
TEST_F(DosTest, ReadTextLinesSaysWhenALineWasCut) {
  const std::string full(dos::kMaxLineLength, 'x');
  struct Case {
    std::string bytes;
    size_t max;
    bool cut;
  } cases[] = {
      {full + "\r\n" + full, 2, false},
      {full + "x\r\n", 1, true},
      {"a\n" + full + "x", 2, true},  // the last line, without a line end
      {"a\n" + full + "x\n", 1, false},  // beyond the lines read
  };
  for (const Case& c : cases) {
    Write("LINES.TXT", c.bytes);
    dos::TextLines text = dos::ReadTextLines("LINES.TXT", c.max);
    EXPECT_EQ(text.cut, c.cut) << c.bytes.size() << " bytes, " << c.max << " lines";
    for (const std::string& line : text.lines) EXPECT_LE(line.size(), dos::kMaxLineLength);
  }
  EXPECT_GE(dos::kMaxLineLength, 64u * 1024) << "a generous bound";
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

// Runs `body` in a forked child and returns its exit status (-1 when it
// did not exit normally).
int InChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A bulletin's name may lead anywhere: what is not a plain file is never
// turned into one.
TEST_F(DosTest, ReplaceFileRefusesWhatIsNotAPlainFile) {
  fs::create_directory("Sub");
  ASSERT_EQ(mkfifo("Pipe", 0600), 0);
  ASSERT_EQ(symlink("Pipe", "ToPipe"), 0);
  ASSERT_EQ(symlink("Sub", "ToSub"), 0);
  bool haveDevice = mknod("Null", S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (haveDevice) {
    ASSERT_EQ(symlink("Null", "ToNull"), 0);
  }
  ASSERT_EQ(symlink("Loop2", "Loop1"), 0);
  ASSERT_EQ(symlink("Loop1", "Loop2"), 0);

  struct Case {
    const char* name;
    int number;
  } cases[] = {{"PIPE", 75}, {"TOPIPE", 75}, {"SUB", 75}, {"TOSUB", 75},
               {"NULL", 75}, {"TONULL", 75}, {"LOOP1", 75}};
  for (const Case& c : cases) {
    if (!haveDevice && std::string(c.name).find("NULL") != std::string::npos) continue;
    EXPECT_EQ(ErrorOf([&] { dos::ReplaceFile(c.name, "x"); }), c.number) << c.name;
  }
  struct stat st;
  ASSERT_EQ(lstat("Pipe", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  if (haveDevice) {
    ASSERT_EQ(lstat("Null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  EXPECT_TRUE(IsLink("ToPipe") && IsLink("ToSub"));
  EXPECT_TRUE(fs::is_empty("Sub"));
  std::set<std::string> want{"Sub", "Pipe", "ToPipe", "ToSub", "Loop1", "Loop2"};
  if (haveDevice) want.insert({"Null", "ToNull"});
  EXPECT_EQ(Listing("."), want) << "no temporary left";
}

// Sysops link bulletins into the BBS's text folder: the link stays and the
// file it leads to gets the new contents, written in its own folder.
TEST_F(DosTest, ReplaceFileFollowsLinksToTheFileTheyLeadTo) {
  fs::create_directories("Door");
  fs::create_directories("Bbs/Text");
  Write("Bbs/Text/Top.Blt", "old");
  ASSERT_EQ(symlink("../Bbs/Text/Top.Blt", "Door/Quillo.Blt"), 0);     // relative
  ASSERT_EQ(symlink((dir_.path() / "Door/Quillo.Blt").c_str(), "Chain"), 0);  // absolute, to a link
  ASSERT_EQ(symlink("Bbs/Text/New.Blt", "Dangling"), 0);

  dos::ReplaceFile("DOOR\\QUILLO.BLT", "one");
  EXPECT_EQ(Read("Bbs/Text/Top.Blt"), "one");
  dos::ReplaceFile("CHAIN", "two");
  EXPECT_EQ(Read("Bbs/Text/Top.Blt"), "two");
  dos::ReplaceFile("DANGLING", "three");
  EXPECT_EQ(Read("Bbs/Text/New.Blt"), "three");

  EXPECT_TRUE(IsLink("Door/Quillo.Blt") && IsLink("Chain") && IsLink("Dangling"));
  EXPECT_EQ(Listing("Door"), std::set<std::string>{"Quillo.Blt"});
  EXPECT_EQ(Listing("Bbs/Text"), (std::set<std::string>{"Top.Blt", "New.Blt"}));
}

// The BBS's own tools may own the file: its owner, group and mode stay.
TEST_F(DosTest, ReplaceFileKeepsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  Write("Door.Sys", "old");
  ASSERT_EQ(chown("Door.Sys", 65534, 65534), 0);
  ASSERT_EQ(chmod("Door.Sys", 02640), 0);
  dos::ReplaceFile("DOOR.SYS", "new");
  struct stat st;
  ASSERT_EQ(stat("Door.Sys", &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 02640u);
  EXPECT_EQ(Read("Door.Sys"), "new");
}

// A file-size limit (ulimit -f) hits a write like a full disk: error 61,
// the old file kept whole, no temporary left, and the process lives on.
TEST_F(DosTest, FileSizeLimitIsADiskFullAndKeepsTheOldFile) {
  Write("Quillo.Blt", "old bulletin");
  int status = InChild([] {
    plat::InstallSignalHandlers();  // SIGXFSZ ignored, as in the door
    rlimit limit{64, 64};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 99;
    int number = ErrorOf([] { dos::ReplaceFile("QUILLO.BLT", std::string(1000, 'x')); });
    return number == 61 ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Read("Quillo.Blt"), "old bulletin");
  EXPECT_EQ(Listing("."), std::set<std::string>{"Quillo.Blt"});
}

// A door killed in the middle of a replacement leaves its temporary; the
// next writer removes it, but never one whose writer still runs.
TEST_F(DosTest, SweepRemovesOnlyTemporariesOfGoneWriters) {
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone);
  const std::string self = std::to_string(getpid());
  fs::create_directory("Text");
  ASSERT_EQ(symlink("Text/Top.Blt", "Quillo.Blt"), 0);
  const std::set<std::string> kept{
      "Top.Blt",
      ".Top.Blt.1.AbC123",                  // pid 1 runs
      ".Top.Blt." + self + ".AbC123",       // this process
      ".Top.Blt." + dead + ".AbC12",        // not the pattern
      ".Top.Blt.x" + dead + ".AbC123",
      ".Other.Blt." + dead + ".AbC123",     // another file's
  };
  for (const std::string& name : kept) Write("Text/" + name, "x");
  Write("Text/.Top.Blt." + dead + ".AbC123", "x");
  Write("Text/.Top.Blt." + dead + ".zzzzzz", "x");

  dos::SweepStaleTemporaries("QUILLO.BLT");
  EXPECT_EQ(Listing("Text"), kept);
}

TEST_F(DosTest, ModificationTimeRoundTrips) {
  Write("reset.dat", " 5 \r\n");
  plat::LocalTime when;
  when.year = 2026;
  when.month = 11;
  when.day = 30;
  when.hour = 23;
  when.minute = 59;
  when.second = 58;
  dos::SetFileModified("RESET.DAT", when);
  plat::LocalTime got = dos::FileModified("reset.DAT");
  EXPECT_EQ(std::vector<int>({got.year, got.month, got.day, got.hour, got.minute, got.second}),
            std::vector<int>({2026, 11, 30, 23, 59, 58}));
  EXPECT_EQ(ErrorOf([] { dos::FileModified("MISSING.DAT"); }), 53);
}

// Counts the times the local screen was brought up to date.
class CountingRenderer : public plat::Renderer {
 public:
  void Flush(const plat::ScreenModel&) override { ++flushes; }
  void Suspend() override {}
  void Resume() override {}
  int flushes = 0;
};

// Another process holds the lock.  Destroying it releases the lock (at
// once, or after `holdMillis`).
class LockHolder {
 public:
  explicit LockHolder(const std::string& path, int holdMillis = -1) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(release_[1]);  // the holder's own copy would keep the pipe open
      close(ready[0]);
      int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);  // as another door makes it
      flock(fd, LOCK_EX);
      char c = 1;
      if (write(ready[1], &c, 1) != 1) _exit(1);
      if (holdMillis >= 0) {
        usleep(static_cast<useconds_t>(holdMillis) * 1000);
      } else if (read(release_[0], &c, 1) < 0) {
        _exit(1);
      }
      _exit(0);
    }
    char c;
    if (read(ready[0], &c, 1) != 1) pid_ = -1;
    close(ready[0]);
    close(ready[1]);
  }
  ~LockHolder() {
    close(release_[1]);
    close(release_[0]);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
};

TEST_F(DosTest, LockWaitIsBoundedAndShowsTheScreenFirst) {
  using Clock = std::chrono::steady_clock;
  auto millisSince = [](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
  };
  CountingRenderer renderer;
  plat::P().renderer = &renderer;
  {
    LockHolder holder("QUILLO.LCK");
    ASSERT_TRUE(holder.ok());
    dos::SetLockWait(300);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(ErrorOf([] { dos::FileLock lock("QUILLO.LCK"); }), 24);
    EXPECT_GE(millisSince(start), 300);
    EXPECT_EQ(renderer.flushes, 1);

    // A hang-up signal ends the wait at once.
    dos::SetLockWait(60000);
    plat::SimulateHangup();
    start = Clock::now();
    EXPECT_EQ(ErrorOf([] { dos::FileLock lock("QUILLO.LCK"); }), 24);
    EXPECT_LT(millisSince(start), 30000);
    plat::ClearHangupForTest();
  }
  {
    // A holder that lets go within the wait hands the lock over.
    LockHolder holder("QUILLO.LCK", 200);
    ASSERT_TRUE(holder.ok());
    dos::SetLockWait(60000);
    EXPECT_EQ(ErrorOf([] { dos::FileLock lock("QUILLO.LCK"); }), 0);
  }
  dos::SetLockWait(dos::kLockWaitMillis);
  plat::P().renderer = nullptr;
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

namespace {

// Records of a file every node shares: read and written in place, never
// beyond the file's end, and only a regular file, whatever lies there
// instead.  A FIFO is refused at once instead of holding the door.
TEST_F(DosTest, LockedRecordsStayInsideTheFile) {
  Write("USERS", std::string(10, 'a') + std::string(10, 'b'));
  EXPECT_EQ(dos::ReadLockedRecord("users", 2, 10), std::string(10, 'b'));
  dos::WriteLockedRecord("USERS", 2, "BBBBBBBBBB");
  EXPECT_EQ(Read("USERS"), std::string(10, 'a') + "BBBBBBBBBB");
  struct Case {
    const char* what;
    std::function<void()> op;
    int error;
  } cases[] = {
      {"read past the end", [] { dos::ReadLockedRecord("USERS", 3, 10); }, 62},
      {"read cut short", [] { dos::ReadLockedRecord("USERS", 2, 11); }, 62},
      {"write past the end", [] { dos::WriteLockedRecord("USERS", 3, "cccccccccc"); }, 63},
      {"write record 0", [] { dos::WriteLockedRecord("USERS", 0, "cccccccccc"); }, 63},
      {"write a missing file", [] { dos::WriteLockedRecord("NONE", 1, "c"); }, 53},
      {"read a FIFO", [] { dos::ReadLockedRecord("FIFO", 1, 10); }, 75},
      {"write a FIFO", [] { dos::WriteLockedRecord("FIFO", 1, "c"); }, 75},
      {"plain read of a FIFO", [] { dos::ReadRecord("FIFO", 1, 10); }, 75},
      {"plain write to a FIFO", [] { dos::WriteRecord("FIFO", 1, "c"); }, 75},
      {"plain read of a folder", [] { dos::ReadRecord("DIR", 1, 10); }, 75},
  };
  ASSERT_EQ(mkfifo("FIFO", 0600), 0);
  ASSERT_TRUE(std::filesystem::create_directory("DIR"));
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.op), c.error) << c.what;
  EXPECT_EQ(Read("USERS"), std::string(10, 'a') + "BBBBBBBBBB") << "nothing written";
  EXPECT_FALSE(std::filesystem::exists("NONE"));
}

}  // namespace

namespace {

// Another local user: a uid with no account is as good as one for owning
// files and links.
constexpr uid_t kOtherUser = 65534;
constexpr uid_t kThirdUser = 65533;

// A symbolic link `name` -> `target` that belongs to `owner`, as if that
// user had planted it.
void PlantLink(const std::string& target, const std::string& name, uid_t owner) {
  ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0) << name;
  ASSERT_EQ(lchown(name.c_str(), owner, owner), 0) << name;
}

// Runs `body` in a child process as another user; its exit status, 99
// when the user could not be taken.
int AsOtherUser(uid_t user, const std::function<int()>& body) {
  return InChild([&] {
    if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) return 99;
    return body();
  });
}

// The door writes through a link only when the link's owner is the door's
// user or the owner of the folder the link sits in, wherever the link lies
// on the way; the file behind any other link stays as it was.
TEST_F(DosTest, LinksAreFollowedOnlyFromTrustedOwners) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's links";
  // The door's folder is the test's (root's); "Sysop" is a folder of the
  // other user, who links a bulletin from there.
  fs::create_directories("Elsewhere");
  fs::create_directories("Sysop");
  ASSERT_EQ(chown("Sysop", kOtherUser, kOtherUser), 0);
  PlantLink("Victim", "Foreign.Blt", kOtherUser);
  PlantLink("Mine.Target", "Mine.Blt", 0);
  PlantLink("../Sysop.Target", "Sysop/Top.Blt", kOtherUser);
  PlantLink("../Victim", "Sysop/Third.Blt", kThirdUser);
  PlantLink("Elsewhere", "Via", kOtherUser);
  PlantLink("Foreign.Blt", "Chain", 0);
  PlantLink((dir_.path() / "Victim").string(), "Absolute", kOtherUser);

  struct Case {
    const char* name;
    const char* target;  // the file written when the link is followed
    bool followed;
  } cases[] = {
      {"FOREIGN.BLT", "Victim", false},
      {"MINE.BLT", "Mine.Target", true},
      {"SYSOP\\TOP.BLT", "Sysop.Target", true},
      {"SYSOP\\THIRD.BLT", "Victim", false},
      {"VIA\\X.BLT", "Elsewhere/X.BLT", false},  // a link to a folder on the way
      {"CHAIN", "Victim", false},                // a trusted link to an untrusted one
      {"ABSOLUTE", "Victim", false},
  };
  struct Op {
    const char* what;
    std::function<void(const std::string&)> write;
  } ops[] = {
      {"replace", [](const std::string& name) { dos::ReplaceFile(name, "new"); }},
      {"record", [](const std::string& name) { dos::WriteRecord(name, 1, "new"); }},
      {"locked record", [](const std::string& name) { dos::WriteLockedRecord(name, 1, "new"); }},
  };
  for (const Op& op : ops) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(op.what) + " " + c.name);
      for (const char* file : {"Victim", "Mine.Target", "Sysop.Target"}) Write(file, "old");
      fs::remove("Elsewhere/X.BLT");
      EXPECT_EQ(ErrorOf([&] { op.write(c.name); }), c.followed ? 0 : 70);
      if (c.followed) {
        EXPECT_EQ(Read(c.target), "new");
      } else if (fs::exists(c.target)) {
        EXPECT_EQ(Read(c.target), "old");
      }
      EXPECT_FALSE(fs::exists("Elsewhere/X.BLT"));
      EXPECT_EQ(Read("Victim"), "old");
    }
  }
  for (const char* link : {"Foreign.Blt", "Mine.Blt", "Sysop/Top.Blt", "Via", "Chain"})
    EXPECT_TRUE(IsLink(link)) << link;
  // Nothing of the door's is swept where an untrusted link leads.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string stale = ".Victim." + std::to_string(gone) + ".AbC123";
  Write(stale, "x");
  dos::SweepStaleTemporaries("FOREIGN.BLT");
  EXPECT_TRUE(fs::exists(stale));
}

// The door's own files are never reached through a link, not even one of
// its own user, and must be plain files of the door's user; the file a
// link leads to is neither created nor changed.
TEST_F(DosTest, OwnFilesRefuseLinksAndOtherUsersFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's files";
  struct Planted {
    const char* what;
    std::function<void(const std::string&)> make;
    int error;
  } planted[] = {
      {"another user's link", [](const std::string& n) { PlantLink("Victim", n, kOtherUser); }, 70},
      {"the door user's link", [](const std::string& n) { PlantLink("Victim", n, 0); }, 70},
      {"a link to nothing", [](const std::string& n) { PlantLink("Nologin", n, kOtherUser); }, 70},
      {"another user's file",
       [](const std::string& n) {
         Write(n, "theirs");
         ASSERT_EQ(chown(n.c_str(), kOtherUser, kOtherUser), 0);
         ASSERT_EQ(chmod(n.c_str(), 0666), 0);
       },
       70},
      {"a FIFO", [](const std::string& n) { ASSERT_EQ(mkfifo(n.c_str(), 0666), 0); }, 75},
  };
  struct Op {
    const char* name;
    std::function<void()> write;
  } ops[] = {
      {"TRELLIS.ERR", [] { dos::AppendFile("TRELLIS.ERR", "line\r\n"); }},
      {"reset.dat", [] { dos::ReplaceOwnFile("RESET.DAT", " 5 \r\n"); }},
      {"QUILLO.LCK", [] { dos::FileLock lock("QUILLO.LCK"); }},
  };
  for (const Op& op : ops) {
    for (const Planted& p : planted) {
      SCOPED_TRACE(std::string(op.name) + ", " + p.what);
      fs::remove(op.name);
      fs::remove("Nologin");
      Write("Victim", "old");
      p.make(op.name);
      struct stat before;
      ASSERT_EQ(lstat(op.name, &before), 0);
      EXPECT_EQ(ErrorOf(op.write), p.error);
      struct stat after;
      ASSERT_EQ(lstat(op.name, &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << "left in place";
      EXPECT_EQ(Read("Victim"), "old");
      EXPECT_FALSE(fs::exists("Nologin"));
      if (S_ISREG(before.st_mode)) {
        EXPECT_EQ(Read(op.name), "theirs");
      }
    }
  }
}

// Whoever can open a lock file can hold its lock: the door's is open to
// the door's user alone, and one that others could open (as an older door
// left it) is replaced, so that no other user can stall the list.
TEST_F(DosTest, NoOtherUserCanHoldTheLock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  ASSERT_EQ(chmod(".", 0777), 0);
  { dos::FileLock lock("QUILLO.LCK"); }
  struct stat st;
  ASSERT_EQ(lstat("QUILLO.LCK", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(AsOtherUser(kOtherUser, [] { return open("QUILLO.LCK", O_RDONLY) < 0 ? 0 : 1; }), 0);

  // An older lock file, 0644, held through a read-only descriptor.
  fs::remove("QUILLO.LCK");
  Write("QUILLO.LCK", "");
  ASSERT_EQ(chmod("QUILLO.LCK", 0644), 0);
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    close(ready[0]);
    close(release[1]);
    if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(99);
    int fd = open("QUILLO.LCK", O_RDONLY);
    char c = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 1 : 0;
    if (write(ready[1], &c, 1) != 1 || read(release[0], &c, 1) < 0) _exit(1);
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 1) << "the other user could not lock the old file";
  dos::SetLockWait(2000);
  EXPECT_EQ(ErrorOf([] { dos::FileLock lock("QUILLO.LCK"); }), 0);
  dos::SetLockWait(dos::kLockWaitMillis);
  ASSERT_EQ(lstat("QUILLO.LCK", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  close(release[1]);
  close(ready[0]);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(Listing("."), std::set<std::string>{"QUILLO.LCK"});
}

// A short write (a file-size limit, a full disk) leaves no part of a line
// in a log: the next line starts on a line of its own.
TEST_F(DosTest, AppendFileIsWholeOrNothing) {
  const std::string first = "Trellis: ERROR #  61  in Line 91  ON 03-07-2026 AT 08:09:10\r\n";
  const std::string second = "Trellis: ERROR #  70  in Line 90  ON 03-07-2026 AT 08:09:11\r\n";
  struct Case {
    rlim_t limit;
    std::string before;
  } cases[] = {
      {1, ""},
      {100, first},
      {static_cast<rlim_t>(first.size()), first},  // no room at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    fs::remove("TRELLIS.ERR");
    if (!c.before.empty()) Write("TRELLIS.ERR", c.before);
    int status = InChild([&] {
      plat::InstallSignalHandlers();  // SIGXFSZ ignored, as in the door
      rlimit limit{c.limit, c.limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 99;
      return ErrorOf([&] { dos::AppendFile("TRELLIS.ERR", second); }) == 61 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Read("TRELLIS.ERR"), c.before);
    dos::AppendFile("TRELLIS.ERR", second);
    EXPECT_EQ(Read("TRELLIS.ERR"), c.before + second);
  }
}

TEST_F(DosTest, ModificationTimeIsSetOnALinkNotWhereItLeads) {
  Write("Victim", "x");
  ASSERT_EQ(symlink("Victim", "reset.dat"), 0);
  struct stat before;
  ASSERT_EQ(stat("Victim", &before), 0);
  plat::LocalTime when;
  when.year = 2001;
  when.month = 2;
  when.day = 3;
  dos::SetFileModified("RESET.DAT", when);
  struct stat after;
  ASSERT_EQ(stat("Victim", &after), 0);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
}

// A writer killed in the middle of its write (here by the kernel, at the
// byte that passes a file-size limit, with SIGXFSZ left at its default)
// leaves nothing that others can read: the temporary is anonymous, or at
// least owner-only, until it is whole.
TEST_F(DosTest, AWriterKilledMidWriteLeavesNothingOthersCanRead) {
  Write("Door.Sys", "old");
  ASSERT_EQ(chmod("Door.Sys", 0644), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_DFL);
    rlimit limit{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(99);
    dos::ReplaceFile("DOOR.SYS", "password line\r\n" + std::string(100000, 'x'));
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "killed mid-write";
  EXPECT_EQ(Read("Door.Sys"), "old");
  for (const std::string& name : Listing(".")) {
    struct stat st;
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    if (name != "Door.Sys") {
      EXPECT_EQ(st.st_mode & 077, 0u) << name << " is open to others";
    }
  }
}

}  // namespace
