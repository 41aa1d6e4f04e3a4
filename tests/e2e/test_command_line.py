"""How the door reads its command line, and what it says when it cannot run.

Switches are whole arguments, so Linux paths that hold "local", "fd" or a
leading slash stay paths.  A start that cannot work says so on standard
error and ends at once; a /FD start never writes anything of its own to
standard output or error, which belong to the caller there.
"""

import os
import re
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


def project_version():
    """The version CMake's project() gives, from the source tree."""
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    with open(os.path.join(top, "CMakeLists.txt")) as f:
        return re.search(r"project\(quillo VERSION ([0-9.]+)", f.read()).group(1)


def run_in_folder(args, files=None):
    """Runs the door without a terminal in a folder holding `files` (name:
    bytes); returns (exit code, stdout, stderr, {name: bytes} afterwards)."""
    binary = os.path.abspath(os.environ["QUILLO_BIN"])
    with tempfile.TemporaryDirectory(prefix="quillo-cli-") as cwd:
        for name, data in (files or {}).items():
            with open(os.path.join(cwd, name), "wb") as f:
                f.write(data)
        proc = subprocess.run([binary] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60,
                              env={"PATH": "/usr/bin:/bin", "TERM": "xterm"})
        after = {}
        for name in os.listdir(cwd):
            with open(os.path.join(cwd, name), "rb") as f:
                after[name] = f.read()
        return proc.returncode, proc.stdout, proc.stderr, after


# A BBS's folder with a configuration and a drop file the door would read
# (and write back) if it started a session.
BBS_FILES = {
    "door.cfg": b"DOOR.SYS\r\nBoard\r\nAnn\r\nLee\r\n",
    "DOOR.SYS": b"COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nANN LEE\r\n",
}


class InformationOptions(unittest.TestCase):
    """--help and --version answer at once and touch nothing; any other
    "--" option is a usage error."""

    def test_help_version_and_unknown_options(self):
        version = ("quillo %s\n" % project_version()).encode()
        cases = [
            # (arguments, exit code, standard output, start of standard error)
            (["--version"], 0, version, b""),
            (["door.cfg", "/FD", "--version"], 0, version, b""),
            (["--help"], 0, None, b""),
            (["LOCAL", "--help"], 0, None, b""),
            (["--bogus"], 2, b"", b"quillo: unknown option '--bogus'"),
            (["door.cfg", "/FD", "--Help"], 2, b"", b"quillo: unknown option '--Help'"),
        ]
        for args, code, out, err in cases:
            for files in ({}, BBS_FILES):
                with self.subTest(args=args, files=sorted(files)):
                    got_code, got_out, got_err, after = run_in_folder(args, files)
                    self.assertEqual(got_code, code)
                    if out is not None:
                        self.assertEqual(got_out, out)
                    if err:
                        self.assertTrue(got_err.startswith(err), got_err)
                        # the usage follows the one-line error
                        self.assertIn(b"\n" + USAGE.encode(), got_err)
                    else:
                        self.assertEqual(got_err, b"")
                    self.assertEqual(after, files, "no file created or changed")

    def test_help_tells_switches_configuration_and_environment(self):
        code, out, err, _ = run_in_folder(["--help"])
        self.assertEqual((code, err), (0, b""))
        text = out.decode("ascii")
        for word in ("LOCAL", "/FD", "/UTF8", "%IRQ%", "--version", "DOOR32.SYS",
                     "the drop file's path", "QUILLO_SYSOP_SHELL=1", "QUILLO_CHARSET=utf-8",
                     "TRELLIS_COM<n>", "SHELL", "TRELLIS.ERR", "Exit status"):
            self.assertIn(word, text)
        for line in text.splitlines():
            self.assertLessEqual(len(line), 79, line)

    def test_help_on_a_terminal_leaves_it_as_it_was(self):
        with Door("--help") as door:
            con = door.console
            self.assertEqual(door.wait_exit(20), 0)
            self.assertEqual(door.console_termios(), door.initial_termios)
            self.assertFalse(con.screen.in_alternate)
            # Printed as plain lines, each from the left edge.
            rows = [r.rstrip() for r in con.screen_text().splitlines()]
            self.assertIn("2 for an unknown \"--\" option.", rows)
            self.assertIn("See quillo(6) and the sysop's guide in share/doc/quillo.", rows)
            self.assertEqual(os.listdir(door.dir), [])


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
