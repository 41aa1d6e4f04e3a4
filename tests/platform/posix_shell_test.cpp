#include "platform/posix_shell.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/signals.h"
#include "support/temp_dir.h"

namespace {

class CountingTerminal : public plat::Renderer {
 public:
  void Flush(const plat::ScreenModel&) override {}
  void Suspend() override { ++suspends; }
  void Resume() override { ++resumes; }
  int suspends = 0, resumes = 0;
};

// No such process, or only its exit status is left (nobody here reaps a
// grandchild).
bool Gone(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  std::string stat = fake::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool GoneWithin(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!Gone(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return true;
}

pid_t PidIn(const std::string& file) { return static_cast<pid_t>(std::atol(fake::ReadFile(file).c_str())); }

class PosixShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::InstallSignalHandlers();
    plat::ClearHangupForTest();
    // The door's watchdog ends the process with exit code 0 some seconds
    // after a hang-up signal; here that means the shell was not ended.
    plat::SetEmergencyRestore([] {
      static const char kMessage[] = "watchdog: the shell outlived the hang-up\n";
      ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
      (void)ignored;
      _exit(1);
    });
    if (const char* s = std::getenv("SHELL")) savedShell_ = s;
  }
  void TearDown() override {
    plat::ClearHangupForTest();
    plat::SetEmergencyRestore(nullptr);
    if (savedShell_) setenv("SHELL", savedShell_->c_str(), 1);
    else unsetenv("SHELL");
  }
  // Makes a script the sysop's shell.
  void UseShell(const std::string& body) {
    std::string path = (dir.path() / "shell.sh").string();
    fake::WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    setenv("SHELL", path.c_str(), 1);
  }
  fake::TempWorkDir dir;

 private:
  std::optional<std::string> savedShell_;
};

// What the door ignores (a broken pipe, a file-size limit) is the shell's
// own business again.
TEST_F(PosixShellTest, TheShellDoesNotInheritWhatTheDoorIgnores) {
  UseShell("grep SigIgn /proc/$$/status > ignored\n");
  CountingTerminal terminal;
  plat::PosixShell shell(&terminal);
  shell.Run();
  std::string line = fake::ReadFile("ignored");
  unsigned long long ignored = std::strtoull(line.substr(line.find(':') + 1).c_str(), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << line;
  EXPECT_EQ(ignored & (1ULL << (SIGXFSZ - 1)), 0u) << line;
}

// The BBS closes the node (SIGTERM to the door) while the sysop is in the
// shell: the shell and what it started are ended and reaped, the terminal
// is taken back, and Run returns so that the door can end the visit.
TEST_F(PosixShellTest, HangupEndsTheShellAndWhatItStarted) {
  struct Case {
    const char* what;
    const char* prologue;
  } cases[] = {
      {"a shell that ends on hang-up", ""},
      {"a shell that ignores hang-up is killed after the grace", "trap '' HUP\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::ClearHangupForTest();
    std::filesystem::remove("shell.pid");
    std::filesystem::remove("child.pid");
    UseShell(std::string(c.prologue) +
             "echo $$ > shell.pid\n"
             "sleep 60 &\n"
             "echo $! > child.pid\n"
             "kill -TERM $PPID\n"
             "wait\n");
    CountingTerminal terminal;
    plat::PosixShell shell(&terminal);
    auto start = std::chrono::steady_clock::now();
    shell.Run();
    auto took = std::chrono::steady_clock::now() - start;
    plat::ClearHangupForTest();  // before the door's own 10-second watchdog

    EXPECT_LT(took, std::chrono::seconds(8));
    EXPECT_EQ(terminal.resumes, 1);
    ASSERT_TRUE(std::filesystem::exists("shell.pid"));
    ASSERT_TRUE(std::filesystem::exists("child.pid"));
    EXPECT_TRUE(Gone(PidIn("shell.pid"))) << "the shell is reaped";
    EXPECT_TRUE(GoneWithin(PidIn("child.pid"), std::chrono::seconds(5)))
        << "what the shell started is gone too";
  }
}

TEST_F(PosixShellTest, NoShellStartsOnceTheNodeIsClosing) {
  UseShell("echo $$ > shell.pid\n");
  plat::SimulateHangup();
  CountingTerminal terminal;
  plat::PosixShell shell(&terminal);
  shell.Run();
  EXPECT_FALSE(std::filesystem::exists("shell.pid"));
  EXPECT_EQ(terminal.suspends, 0);
}

}  // namespace
