#include "platform/platform.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A door started with some standard streams closed: each closed one is
// found so and kept on /dev/null, so nothing the door opens afterwards (the
// signal pipe, a file) takes its number and is taken for the caller.  Runs
// in a child process, which closes its own streams.
TEST(StandardStreams, ClosedOnesAreFoundAndKeptOnDevNull) {
  struct Case {
    bool input, output, error;
  } cases[] = {
      {false, true, true}, {true, false, false}, {false, false, false}, {true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.input) + std::to_string(c.output) + std::to_string(c.error));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const bool open[3] = {c.input, c.output, c.error};
      for (int fd = 0; fd < 3; ++fd)
        if (!open[fd]) close(fd);
      const plat::StandardStreams found = plat::ReserveStandardStreams();
      if (found.input != c.input || found.output != c.output || found.error != c.error) _exit(1);
      struct stat null {};
      if (stat("/dev/null", &null) != 0) _exit(2);
      for (int fd = 0; fd < 3; ++fd) {
        struct stat st {};
        if (fstat(fd, &st) != 0) _exit(3);
        if (!open[fd] && st.st_rdev != null.st_rdev) _exit(4);
      }
      const int next = ::open("/dev/null", O_RDONLY);
      _exit(next >= 3 ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
