"""A caller on standard input and output (/FD), as Linux BBSes run a native
door in their stdio mode: the caller's pseudo-terminal is the door's
standard input, standard output and controlling terminal, handed over
cooked.  The door puts it in raw mode and back, never writes anything of
its own to standard output or error, and however the visit ends from
outside (the caller's side closed, SIGHUP or SIGTERM from the BBS, end of
file on standard input, a caller who stopped reading) the drop file is
written back, the terminal restored and the door ends with exit code 0.
"""

import os
import select
import signal
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door, RenameWatch  # noqa: E402

CONFIG = b"door.sys\r\nTest BBS\r\nSam\r\nSysop\r\n"

# 52 lines, bare LF, as Synchronet writes DOOR.SYS for a native door.
DOOR_SYS = [
    "COM1:", "38400", "8", "1", "38400", "Y", "N", "N", "Y",
    "ANN LEE", "Springfield, IL", "217-555-0100", "217-555-0199", "s3cret",
    "90", "40000", "12/31/93", "3600", "45", "GR", "24", "N", "1,2,3", "2",
    "12/31/99", "17", "Z", "12", "345", "0", "2048", "01/02/70",
    "/bbs/", "/bbs/gen/", "Sam Sysop", "Annie", "00:00", "Y", "N", "Y",
    "7", "0", "12-30-93", "20:00", "18:30", "999", "0", "1024", "2048",
    "Likes puzzles", "3", "5",
]
TIME_LEFT = 18  # index of the minutes-left line

# From signal to the drop file in place.  The door takes a few
# milliseconds; the bound is the time some BBSes allow before SIGKILL, so
# that a loaded machine running the suite under sanitizers still passes.
RENAME_BOUND = 0.25


def door_sys(lines):
    return ("\n".join(lines) + "\n").encode("cp437")


def read_lines(data):
    return data.decode("cp437").split("\n")[:-1]


def prepared(lines=DOOR_SYS, **options):
    door = Door(stdio_caller=True, start=False, **options)
    door.write_file("QUILLO.CFG", CONFIG)
    door.write_file("door.sys", door_sys(lines))
    return door


def to_board(door):
    caller = door.caller
    caller.wait_for("Press (ENTER) to Continue", row=23)
    caller.line("")
    caller.wait_for("Move from", row=18)


def assert_written_back(test, door, original=DOOR_SYS):
    written = read_lines(door.read_file("door.sys"))
    test.assertEqual(len(written), 52)
    # Whole minutes left: one may have passed during the visit.
    test.assertIn(written[TIME_LEFT], ("45", "44"))
    expected = list(original)
    expected[16] = expected[16].replace("/", "-")  # the date takes dashes
    expected[TIME_LEFT] = written[TIME_LEFT]
    test.assertEqual(written, expected)
    test.assertEqual(sorted(os.listdir(door.dir)), ["QUILLO.CFG", "door.sys"],
                     "no temporary, no error log")


def raw(modes):
    iflag, oflag, _, lflag = modes[:4]
    return (lflag & (termios.ECHO | termios.ICANON | termios.ISIG | termios.IEXTEN) == 0 and
            iflag & (termios.ICRNL | termios.INLCR | termios.IGNCR | termios.IXON |
                     termios.IXOFF) == 0 and
            oflag & termios.OPOST == 0)


class FdSession(unittest.TestCase):
    def test_a_move_then_the_caller_hangs_up(self):
        with prepared() as door:
            door.start(["QUILLO.CFG", "/FD"])
            caller = door.caller
            # The ANSI probe was answered: the intro, not the warning.
            caller.wait_for("Q U I L L O", row=2)
            self.assertTrue(raw(door.caller_termios()), door.caller_termios())
            caller.wait_for("Press (ENTER) to Continue", row=23)
            # Keys typed at the pause are not shown, and Enter is a CR: the
            # terminal neither echoes nor turns CR into LF.
            caller.line("zq")
            caller.wait_for("Move from", row=18)
            self.assertNotIn(b"zq", caller.raw)
            caller.line("5")
            caller.wait_until(lambda: caller.row(18)[12:14] == "to", what="to prompt")
            caller.line("17")
            caller.wait_for("Move # 2", row=14)
            caller.wait_for("Pegs Left = 31 ", row=16)
            caller.hang_up()  # the kernel hangs the terminal up: SIGHUP
            self.assertEqual(door.wait_exit(10), 0)
            assert_written_back(self, door)
            self.assertEqual(door.stderr_bytes(), b"")

    def test_a_signal_from_the_bbs(self):
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name), prepared() as door:
                door.start(["QUILLO.CFG", "/FD"])
                to_board(door)
                watch = RenameWatch(door.dir)
                try:
                    sent = time.monotonic()
                    os.kill(door.pid, sig)
                    renamed = watch.wait_for("door.sys", 10)
                finally:
                    watch.close()
                self.assertIsNotNone(renamed, "the drop file was not replaced")
                took = renamed - sent
                print("%s to door.sys renamed: %.1f ms" % (sig.name, took * 1000),
                      file=sys.stderr)
                self.assertLess(took, RENAME_BOUND)
                self.assertEqual(door.wait_exit(10), 0)
                assert_written_back(self, door)
                # The BBS gets its terminal back as it handed it over.
                self.assertEqual(door.caller_termios(), door.initial_caller_termios)
                # Nothing meant for the sysop reached the caller: not the
                # status line, not the carrier-loss note, nothing on stderr.
                for sysop_only in (b"HOME=Help", b"Carrier lost"):
                    self.assertNotIn(sysop_only, door.caller.raw)
                self.assertEqual(door.stderr_bytes(), b"")

    def test_the_terminal_hang_up_and_the_bbs_signal_together(self):
        # Closing the pseudo-terminal signals the door, and the BBS sends
        # its own signal right after: still one hang-up, written back.
        for sig in (signal.SIGHUP, signal.SIGTERM):
            with self.subTest(signal=sig.name), prepared() as door:
                door.start(["QUILLO.CFG", "/FD"])
                to_board(door)
                door.caller.hang_up()
                os.kill(door.pid, sig)
                self.assertEqual(door.wait_exit(10), 0)
                assert_written_back(self, door)

    def test_a_caller_who_stopped_reading_never_holds_the_door(self):
        # The caller keeps asking for screens and takes none of them: the
        # door's writes fill the terminal and block.  The BBS ending the
        # visit, by signal or by closing the terminal, still gets the drop
        # file written back at once.
        ends = [("SIGTERM", lambda door: os.kill(door.pid, signal.SIGTERM)),
                ("closed", lambda door: door.caller.hang_up())]
        for name, end in ends:
            with self.subTest(end=name), prepared() as door:
                door.start(["QUILLO.CFG", "/FD"])
                to_board(door)
                block_the_door(self, door)
                ended = time.monotonic()
                end(door)
                self.assertEqual(door.wait_exit(10), 0)
                self.assertLess(time.monotonic() - ended, 2.0, "the door was held")
                assert_written_back(self, door)

    def test_a_drop_file_saying_local_still_serves_the_caller(self):
        lines = list(DOOR_SYS)
        lines[0] = "COM0:"
        with prepared(lines) as door:
            door.start(["QUILLO.CFG", "/FD"])
            to_board(door)
            door.caller.hang_up()
            self.assertEqual(door.wait_exit(10), 0)
            assert_written_back(self, door, lines)


def block_the_door(test, door):
    """Types more help requests than the door can ever answer into a
    terminal that nobody reads, and waits until the door's terminal takes
    no more output while the door sleeps: it waits to write."""
    master = door.caller.master
    door.caller.stop_reading()
    try:
        os.write(master, b"h\r" * 2048)
    except BlockingIOError:
        pass
    # The door's own end of the terminal, to ask whether it takes more.
    line = os.open(os.readlink("/proc/%d/fd/1" % door.pid),
                   os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        deadline = time.monotonic() + 60
        while not (asleep(door.pid) and not takes_output(line)):
            test.assertLess(time.monotonic(), deadline, "the door never blocked")
            time.sleep(0.02)
    finally:
        os.close(line)


def asleep(pid):
    """True while the process sleeps in the kernel."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "S"


def takes_output(fd):
    """True when a write to the terminal would not block now."""
    return bool(select.select([], [fd], [], 0)[1])


class FdOnPipes(unittest.TestCase):
    def test_end_of_file_on_standard_input_is_a_hang_up(self):
        binary = os.path.abspath(os.environ["QUILLO_BIN"])
        door = Door(stdio_caller=True, start=False)  # only for its folder
        try:
            door.write_file("QUILLO.CFG", CONFIG)
            door.write_file("door.sys", door_sys(DOOR_SYS))
            proc = subprocess.Popen([binary, "QUILLO.CFG", "/FD"], cwd=door.dir,
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE,
                                    env={"PATH": "/usr/bin:/bin", "TERM": "xterm"})
            out = b""
            deadline = time.monotonic() + 10
            answered = False
            while b"Press" not in out and time.monotonic() < deadline:
                if select.select([proc.stdout], [], [], 0.5)[0]:
                    out += os.read(proc.stdout.fileno(), 65536)
                if not answered and b"\x1b[6n" in out:
                    proc.stdin.write(b"\x1b[1;1R")  # the ANSI answer
                    proc.stdin.flush()
                    answered = True
            self.assertIn(b"Press", out)
            proc.stdin.close()  # end of file: the caller has gone
            proc.stdout.read()
            self.assertEqual(proc.wait(10), 0)
            self.assertEqual(proc.stderr.read(), b"")
            assert_written_back(self, door)
        finally:
            door.close()


if __name__ == "__main__":
    unittest.main()
