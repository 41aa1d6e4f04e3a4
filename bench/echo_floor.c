/* The transport floor: the least a program can do to answer a caller.
 * It reads whatever is there on standard input (a blocking read) and
 * writes the same bytes back on standard output, until end of file.  The
 * benchmark runs it on the same kind of link as the door (a pseudo-terminal
 * in raw mode, an inherited TCP socket), so the door's echo and redraw
 * times can be read against what the link itself costs. */
#include <errno.h>
#include <unistd.h>

int main(void) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(1, buf + done, (size_t)(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return 1;
      done += w;
    }
  }
}
