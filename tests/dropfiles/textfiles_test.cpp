// What the text drop files share: a missing file or something else in its
// place is reported under the reader's code, and a write-back that fails
// for real loses nothing and is logged under the writer's own section.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "door/session/session.h"
#include "dropfiles/select.h"
#include "dropfiles/visit.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace {

using namespace visit;

struct Kind {
  const char* name;     // on disk and as configured
  const char* format;   // fixture folder
  const char* fixture;
  int readCode;
  int writeSection;     // 0: nothing is written back
};

const Kind kKinds[] = {
    {"DOOR.SYS", "", "full.sys", 30, 31},
    {"CALLINFO.BBS", "callinfo", "CALLINFO.BBS", 20, 21},
    {"DORINFO1.DEF", "dorinfo", "DORINFO3.DEF", 40, 41},
    {"SFDOORS.DAT", "sfdoors", "SFDOORS.DAT", 120, 121},
    {"GTUSER.BBS", "gtuser", "GTUSER.BBS", 45, 0},
    {"TRIBBS.SYS", "tribbs", "TRIBBS.SYS", 73, 74},
    {"DOOR32.SYS", "door32", "DOOR32.SYS", 130, 0},
};

// The log line's start, numbers printed with their blanks.
std::string LogStart(int errorNumber, int line) {
  return "Trellis: ERROR #  " + std::to_string(errorNumber) + "  in Line " + std::to_string(line) +
         " ";
}

class TextFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { fp.clock.Set(2026, 12, 13, 23, 55, 0); }
  fake::TempWorkDir dir;
  fake::Platform fp;
};

TEST_F(TextFilesTest, NoFileInTheDropFilesPlace) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    int error;
  } cases[] = {
      {"missing", [](const std::string&) {}, 53},
      {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, 75},
      {"device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, 75},
      {"folder", [](const std::string& p) { fs::create_directory(p); }, 53},
      {"dangling link", [](const std::string& p) { fs::create_symlink("GONE", p); }, 53},
  };
  for (const Kind& k : kKinds) {
    for (const Case& c : cases) {
      ResetDoorSession();
      fs::remove("TRELLIS.ERR");
      fs::remove_all(k.name);
      c.make(k.name);
      Door.DropFilePath = k.name;
      SCOPED_TRACE(std::string(k.name) + ": " + c.what);
      EXPECT_THROW(ReadDropFile(), plat::ProgramEnd);
      std::string log = Logged();
      EXPECT_EQ(log.substr(0, LogStart(c.error, k.readCode).size()), LogStart(c.error, k.readCode));
      EXPECT_EQ(Lines(log).size(), 1u);
    }
  }
}

// Runs in a child process, as an unprivileged user where the test runs as
// root.
TEST_F(TextFilesTest, AFailedWriteBackLosesNothing) {
  struct Case {
    const char* what;
    mode_t folderMode;
    rlim_t fileSizeLimit;  // 0: none
    int error;
  } cases[] = {
      {"read-only folder", 0555, 0, 70},
      // The error log's line fits under the limit, the drop file does not.
      {"file size limit", 0777, 80, 61},
  };
  const bool root = geteuid() == 0;
  for (const Kind& k : kKinds) {
    if (k.writeSection == 0) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.name) + ": " + c.what);
      ResetDoorSession();
      fs::remove("TRELLIS.ERR");
      fs::remove_all("node1");
      const std::string original = Fixture(k.format, k.fixture);
      Put(std::string("node1/") + k.name, original);
      Read(std::string("NODE1/") + k.name);
      Door.TimeLeft = 3;
      ASSERT_EQ(chmod(".", 0777), 0);
      ASSERT_EQ(chmod("node1", c.folderMode), 0);
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        if (c.fileSizeLimit != 0) {
          signal(SIGXFSZ, SIG_IGN);
          rlimit limit{c.fileSizeLimit, c.fileSizeLimit};
          if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(98);
        }
        try {
          WriteDropFile();
        } catch (const plat::ProgramEnd&) {
          _exit(0);
        }
        _exit(1);  // the failure went unreported
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      chmod("node1", 0755);
      ASSERT_TRUE(WIFEXITED(status));
      if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "cannot drop privileges";
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(fake::ReadFile(std::string("node1/") + k.name), original);
      EXPECT_EQ(Listing("node1"), std::set<std::string>{k.name});
      std::string log = Logged();
      EXPECT_EQ(log.substr(0, LogStart(c.error, k.writeSection).size()),
                LogStart(c.error, k.writeSection));
      EXPECT_EQ(Lines(log).size(), 1u);
    }
  }
}

// A drop file that is a symbolic link is written back through it only when
// the link belongs to the door's user or to the owner of its folder (the
// BBS's user, say); another user's link is refused as a failed write-back,
// and the file it leads to (a copy of /etc/shadow, say) stays as it was.
TEST_F(TextFilesTest, WriteBackFollowsOnlyTrustedLinks) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's links";
  constexpr uid_t kBbsUser = 65534;   // owns the node's folder
  constexpr uid_t kOtherUser = 65533;
  for (const Kind& k : kKinds) {
    if (k.writeSection == 0) continue;
    for (uid_t owner : {kBbsUser, kOtherUser}) {
      const bool trusted = owner == kBbsUser;
      SCOPED_TRACE(std::string(k.name) + (trusted ? ": the folder owner's link" : ": another user's link"));
      ResetDoorSession();
      fs::remove("TRELLIS.ERR");
      fs::remove_all("node1");
      fs::remove_all("bbs");
      const std::string original = Fixture(k.format, k.fixture);
      Put(std::string("bbs/") + k.name, original);
      fs::create_directory("node1");
      ASSERT_EQ(chown("node1", kBbsUser, kBbsUser), 0);
      const std::string link = std::string("node1/") + k.name;
      ASSERT_EQ(symlink((std::string("../bbs/") + k.name).c_str(), link.c_str()), 0);
      ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
      Read(std::string("NODE1/") + k.name);
      Door.TimeLeft = 3;
      if (trusted) {
        EXPECT_TRUE(WriteDropFile());
        EXPECT_NE(fake::ReadFile(std::string("bbs/") + k.name), original);
        EXPECT_EQ(Logged(), "");
      } else {
        EXPECT_THROW(WriteDropFile(), plat::ProgramEnd);
        EXPECT_EQ(fake::ReadFile(std::string("bbs/") + k.name), original);
        std::string log = Logged();
        EXPECT_EQ(log.substr(0, LogStart(70, k.writeSection).size()), LogStart(70, k.writeSection));
      }
      EXPECT_TRUE(fs::is_symlink(link));
      EXPECT_EQ(Listing("bbs"), std::set<std::string>{k.name});
      EXPECT_EQ(Listing("node1"), std::set<std::string>{k.name});
    }
  }
}

// The file keeps its permissions and its line-end style; CR-only lines are
// read like any others.
TEST_F(TextFilesTest, WrittenBackInTheFilesOwnStyle) {
  for (const Kind& k : kKinds) {
    if (k.writeSection == 0) continue;
    SCOPED_TRACE(k.name);
    ResetDoorSession();
    std::string crOnly = Joined(Lines(Fixture(k.format, k.fixture)), "\r");
    Put(k.name, crOnly);
    ASSERT_EQ(chmod(k.name, 0640), 0);
    Read(k.name);
    EXPECT_NE(Door.UserName, "");
    Door.TimeLeft = Door.MinutesAllowed;
    ASSERT_TRUE(WriteDropFile());
    std::string written = fake::ReadFile(k.name);
    EXPECT_EQ(written.find('\n'), std::string::npos);
    EXPECT_EQ(Lines(written, "\r").size(), Lines(crOnly, "\r").size());
    struct stat st {};
    ASSERT_EQ(stat(k.name, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
}

}  // namespace
