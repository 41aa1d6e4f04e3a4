"""The last screen reaches a BBS relay that stops reading when the door
exits.  WWIV runs a door in its STDIO mode on a pseudo-terminal of its own
and relays what the door writes: it reads what waits every 300 ms while
the door runs, and the moment the door process has exited it stops
reading and drops whatever it had not read.  The relay here does the same
over a pseudo-terminal, a socket and pipes, playing the caller: it answers
the ANSI probe, passes the intro, quits the game and declines the top ten.
The whole goodbye, down to "... reloads." and the line end after it, must
have reached it.
"""

import os
import pty
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import termios
import fcntl
import time
import unittest

import pyte

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_fd_session import CONFIG, DOOR_SYS, door_sys  # noqa: E402

# What the relay sends when it has seen a text, in order: the caller's
# answers from the probe to the top-ten question.
SCRIPT = [(b"\x1b[6n", b"\x1b[1;1R"), (b"Press", b"\r"), (b"Move from", b"q\r"),
          (b"Top Ten List?", b"n")]
READ_EVERY = 0.3


class Relay:
    """The door on `kind` ("pty", "socket" or "pipes") as its standard input
    and output, relayed WWIV's way."""

    def __init__(self, kind, folder):
        binary = os.path.abspath(os.environ["QUILLO_BIN"])
        env = {"PATH": "/usr/bin:/bin", "TERM": "xterm"}
        setup = None
        if kind == "pty":
            master, slave = pty.openpty()
            tin = tout = slave
            self.read_fd = self.write_fd = master

            def setup():
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        elif kind == "socket":
            relay_end, door_end = socket.socketpair()
            tin = tout = door_end.detach()
            self.read_fd = self.write_fd = relay_end.detach()
        else:
            in_r, in_w = os.pipe()
            out_r, out_w = os.pipe()
            tin, tout = in_r, out_w
            self.read_fd, self.write_fd = out_r, in_w
        self.proc = subprocess.Popen([binary, "QUILLO.CFG", "/FD"], cwd=folder, env=env,
                                     stdin=tin, stdout=tout, stderr=subprocess.DEVNULL,
                                     start_new_session=True, preexec_fn=setup)
        for fd in {tin, tout}:
            os.close(fd)
        os.set_blocking(self.read_fd, False)
        self.pidfd = os.pidfd_open(self.proc.pid)
        self.raw = b""
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)

    def run(self, bound=60.0):
        """Relays until the door exits; returns its exit code."""
        script = list(SCRIPT)
        deadline = time.monotonic() + bound
        while not select.select([self.pidfd], [], [], READ_EVERY)[0]:
            if time.monotonic() > deadline:
                raise AssertionError("the door did not end; the relay saw:\n" +
                                     "\n".join(self.screen.display))
            try:
                while True:
                    data = os.read(self.read_fd, 65536)
                    if not data:
                        break
                    self.raw += data
                    self.stream.feed(data)
            except (BlockingIOError, OSError):
                pass
            while script and script[0][0] in self.raw:
                os.write(self.write_fd, script.pop(0)[1])
        # The door has exited: nothing more is read.
        return self.proc.wait()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.pidfd)
        for fd in {self.read_fd, self.write_fd}:
            os.close(fd)


class LastScreen(unittest.TestCase):
    def test_the_whole_goodbye_reaches_a_relay_that_stops_at_exit(self):
        for kind in ("pty", "socket", "pipes"):
            with self.subTest(link=kind):
                folder = tempfile.mkdtemp(prefix="quillo-e2e-")
                self.addCleanup(shutil.rmtree, folder, True)
                with open(os.path.join(folder, "QUILLO.CFG"), "wb") as f:
                    f.write(CONFIG)
                with open(os.path.join(folder, "door.sys"), "wb") as f:
                    f.write(door_sys(DOOR_SYS))
                relay = Relay(kind, folder)
                self.addCleanup(relay.close)
                self.assertEqual(relay.run(), 0)
                shown = "\n".join(relay.screen.display)
                self.assertIn("Thank you for using Quillo", shown)
                self.assertIn("Please wait while Test BBS reloads.", shown)
                self.assertTrue(relay.raw.endswith(b"\r\n"), relay.raw[-80:])


if __name__ == "__main__":
    unittest.main()
