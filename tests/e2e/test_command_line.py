"""How the door reads its command line, and what it says when it cannot run.

Switches are whole arguments, so Linux paths that hold "local", "fd" or a
leading slash stay paths.  A start that cannot work says so on standard
error and ends at once; a /FD start never writes anything of its own to
standard output or error, which belong to the caller there.
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door  # noqa: E402

# A configuration whose drop-file name selects no reader: the door shows
# its configuration error on the console, which proves the file was read.
CONFIG = b"NOWHERE.TXT\r\nBoard\r\nAnn\r\nLee\r\n"
NO_CONFIG = "No Configuration file has been specified!"
USAGE = "usage: quillo LOCAL"


def run_without_terminal(args, timeout=60):
    """Runs the door with /dev/null as input and pipes as output; returns
    (exit code, stdout, stderr, seconds)."""
    binary = os.path.abspath(os.environ["QUILLO_BIN"])
    with tempfile.TemporaryDirectory(prefix="quillo-cli-") as cwd:
        start = time.monotonic()
        proc = subprocess.run([binary] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout,
                              env={"PATH": "/usr/bin:/bin", "TERM": "xterm"})
        return proc.returncode, proc.stdout, proc.stderr, time.monotonic() - start


class WithoutATerminal(unittest.TestCase):
    def test_local_needs_a_terminal(self):
        # LOCAL used to draw nowhere and wait out the keyboard timeout.
        for args in (["LOCAL"], ["local", "/FD"], ["/FD", "door.cfg", "Local"]):
            with self.subTest(args=args):
                code, out, err, seconds = run_without_terminal(args)
                self.assertEqual(code, 0)
                self.assertEqual(out, b"")
                self.assertEqual(err, b"quillo: LOCAL needs a terminal on standard input "
                                      b"and output.\n")
                self.assertLess(seconds, 20)

    def test_no_configuration_file_is_told_with_the_usage(self):
        code, out, err, _ = run_without_terminal([])
        self.assertEqual(code, 0)
        self.assertEqual(out, b"")
        text = err.decode()
        self.assertTrue(text.startswith("quillo: " + NO_CONFIG + "\n" + USAGE), text)
        self.assertIn("/FD", text)
        for line in text.splitlines():
            self.assertLessEqual(len(line), 79, line)

    def test_fd_session_says_nothing_on_its_own_streams(self):
        # Standard output and error are the caller's with /FD.
        code, out, err, _ = run_without_terminal(["/FD"])
        self.assertEqual(code, 0)
        self.assertEqual(err, b"")
        self.assertNotIn(NO_CONFIG.encode(), out)
        self.assertNotIn(b"usage", out)


class OnTheConsole(unittest.TestCase):
    def test_no_configuration_file_stays_readable_after_the_door(self):
        with Door() as door:
            con = door.console
            con.wait_for(NO_CONFIG, row=20)
            self.assertEqual(door.wait_exit(20), 0)
            # The door's screen is gone; the message and usage are left on
            # the sysop's own screen.
            screen = con.screen_text()
            self.assertIn("quillo: " + NO_CONFIG, screen)
            self.assertIn(USAGE, screen)

    def test_paths_are_not_switches(self):
        cases = [
            # (folder of door.cfg, how it is named, what the console shows)
            ("local", lambda d: os.path.join(d, "local", "door.cfg"), "Configuration error!"),
            ("fdoors", lambda d: "./fdoors/door.cfg", "Configuration error!"),
            ("fd", lambda d: os.path.join(d, "fd", "door.cfg"), "Configuration error!"),
        ]
        for folder, name, shown in cases:
            with self.subTest(folder=folder), Door(start=False) as door:
                os.makedirs(door.path(folder))
                door.write_file(os.path.join(folder, "door.cfg"), CONFIG)
                door.start([name(door.dir)])
                door.console.wait_for(shown)
                self.assertNotIn("Q U I L L O", door.console.screen_text())
                self.assertEqual(door.wait_exit(20), 0)

    def test_local_anywhere_on_the_line(self):
        for args in (["door.cfg", "LOCAL"], ["local", "/FD"]):
            with self.subTest(args=args), Door(*args) as door:
                door.console.wait_for("Q U I L L O", row=2)
                door.console.wait_for("Press (ENTER) to Continue", row=23)


if __name__ == "__main__":
    unittest.main()
