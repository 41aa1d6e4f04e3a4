"""The score list and bulletins under real faults: the door, run on the
sysop's console, must finish every visit (exit code 0, terminal restored),
lose no file, leave no temporary and never show a bulletin ahead of the
list."""

import os
import random
import signal
import stat
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door  # noqa: E402

LIST = b"QUILLO.BLT\r\n 4000 ,Old Timer\r\n" + b" 0 ,NO NAME\r\n" * 9

# The shortest game that gets stuck: six jumps, then no move is left.
STUCK = [(5, 17), (24, 10), (15, 17), (18, 16), (20, 18), (32, 24)]


def prepared(files, **options):
    """A door on the console, not yet started, with these files in its
    working directory (a value of None makes a folder)."""
    door = Door(start=False, **options)
    for name, data in files.items():
        path = door.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if data is None:
            os.makedirs(path, exist_ok=True)
        else:
            door.write_file(name, data)
    return door


def to_board(door):
    con = door.console
    con.wait_for("Press (ENTER) to Continue", row=23)
    con.line("")
    con.wait_for("Move from", row=18)


def view_top_ten(door):
    """Answers the viewer's question and waits for the list."""
    con = door.console
    con.wait_for("Would you like to see the Top Ten List? [Y/n] > ", row=11)
    con.line("")
    con.wait_for("Quillo Top Ten Scores", row=1)
    con.wait_for("Press (ENTER) to Continue", row=23)


def hidden(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith("."))


def lines(data):
    return data.split(b"\r\n")


class ScoreFaults(unittest.TestCase):
    def assert_finished_cleanly(self, door):
        self.assertEqual(door.wait_exit(15), 0)
        before, after = door.initial_termios, door.console_termios()
        for index, name in ((0, "iflag"), (1, "oflag"), (3, "lflag")):
            self.assertEqual(after[index], before[index], name)
        self.assertTrue(after[3] & termios.ICANON)
        self.assertEqual(hidden(door.dir), [], "temporaries left")

    def assert_bulletins_agree(self, door):
        """Every name of the list shows in both bulletins, in its place."""
        entries = lines(door.read_file("QUILLO.BUL"))[1:11]
        plain = lines(door.read_file("QUILLO.BLT"))
        ansi = door.read_file("QUILLOG.BLT")
        self.assertEqual(len(plain), 15)
        for k, entry in enumerate(entries, start=1):
            name = entry.split(b",", 1)[1]
            self.assertIn(b" %d. %s" % (k, name), plain[k + 2])
            self.assertIn(b" %d. %s" % (k, name), ansi)

    def test_hangup_signal_at_random_moments_of_leaving(self):
        rng = random.Random(1213)
        for run in range(12):
            with self.subTest(run=run):
                with prepared({"QUILLO.BUL": LIST}) as door:
                    door.start(["LOCAL"])
                    to_board(door)
                    door.console.line("q")
                    # The leave rewrites the list, both bulletins and
                    # reset.dat; the signal lands anywhere in it.
                    deadline = time.monotonic() + rng.uniform(0, 0.15)
                    while time.monotonic() < deadline:
                        door.pump(deadline - time.monotonic())
                    os.kill(door.pid, signal.SIGTERM)
                    self.assert_finished_cleanly(door)
                    self.assertEqual(lines(door.read_file("QUILLO.BUL"))[:2],
                                     [b"QUILLO.BLT", b" 4000 ,Old Timer"])
                    if os.path.exists(door.path("QUILLOG.BLT")):
                        self.assert_bulletins_agree(door)

    def test_file_size_limit_keeps_the_visit_and_the_score_in_memory(self):
        files = {"QUILLO.BUL": LIST, "QUILLO.BLT": b"old plain\r\n",
                 "QUILLOG.BLT": b"old ansi\r\n"}
        # Room for the list, not for a bulletin.
        with prepared(files, file_size_limit=600) as door:
            door.start(["LOCAL"])
            to_board(door)
            con = door.console
            for move, (src, dst) in enumerate(STUCK, start=1):
                con.line(str(src))
                con.wait_until(lambda: con.row(18)[12:16].strip().startswith("to"),
                               what="to prompt, move %d" % move)
                con.line(str(dst))
                if move < len(STUCK):
                    con.wait_for("Move # %d " % (move + 1), row=14)
            con.wait_for("No more moves are possible!", row=10, timeout=10)
            con.wait_for("Would you like to play again [y/N] ? ", row=20)
            score = int(con.row(12).rsplit("is", 1)[1])
            # Not the error screen: the sysop reads the failure on row 25
            # (drawn in the same pass as the question, maybe a read later).
            con.wait_for("Disk Full (61) on QUILLO", row=25)
            self.assertNotIn("ERROR", con.screen_text())
            con.send("n")
            view_top_ten(door)
            # The caller's score, from memory.
            self.assertTrue(con.row(4).startswith("           1. Old Timer"), con.row(4))
            self.assertTrue(con.row(5).startswith("           2. Sysop"), con.row(5))
            self.assertEqual(con.row(5)[56:66], "%10d" % score)
            con.wait_for("Disk Full (61) on QUILLO", row=25)
            con.line("")
            self.assert_finished_cleanly(door)

            self.assertIn(b" %d ,Sysop\r\n" % score, door.read_file("QUILLO.BUL"))
            self.assertEqual(door.read_file("QUILLO.BLT"), b"old plain\r\n")
            self.assertEqual(door.read_file("QUILLOG.BLT"), b"old ansi\r\n")
            log = lines(door.read_file("TRELLIS.ERR"))
            self.assertTrue(log[0].startswith(b"Trellis: ERROR #  61  in Line 91  ON "), log)
            self.assertTrue(all(b" 61 " in line for line in log if line), log)

    def test_bulletin_names_that_are_not_plain_files(self):
        def fifo(door, name):
            os.mkfifo(door.path(name))

        def device(door, name):
            try:
                os.mknod(door.path(name), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            except PermissionError:
                os.mkfifo(door.path(name))

        for maker in (fifo, device):
            with self.subTest(maker.__name__):
                with prepared({"QUILLO.BUL": b"SPECIAL.BLT" + LIST[10:]}) as door:
                    maker(door, "SPECIAL.BLT")
                    kind = stat.S_IFMT(os.lstat(door.path("SPECIAL.BLT")).st_mode)
                    door.start(["LOCAL"])
                    to_board(door)
                    door.console.line("q")
                    view_top_ten(door)
                    con = door.console
                    con.wait_for("Path/File access error (75) on SPECIAL.BLT", row=25)
                    self.assertTrue(con.row(4).startswith("           1. Old Timer"))
                    con.line("")
                    self.assert_finished_cleanly(door)
                    self.assertEqual(stat.S_IFMT(os.lstat(door.path("SPECIAL.BLT")).st_mode), kind)

    def test_linked_bulletins_stay_links(self):
        files = {"QUILLO.BUL": b"TEXT/TOP.BLT" + LIST[10:], "BBS/TOPTEN.BLT": b"old",
                 "BBS/TOPTENG.BLT": b"old", "TEXT": None}
        with prepared(files) as door:
            os.symlink("../BBS/TOPTEN.BLT", door.path("TEXT/TOP.BLT"))
            os.symlink("../BBS/TOPTENG.BLT", door.path("TEXT/TOPG.BLT"))
            door.start(["LOCAL"])
            to_board(door)
            door.console.line("q")
            view_top_ten(door)
            door.console.line("")
            self.assert_finished_cleanly(door)
            for name in ("TEXT/TOP.BLT", "TEXT/TOPG.BLT"):
                self.assertTrue(os.path.islink(door.path(name)), name)
            self.assertEqual(len(lines(door.read_file("BBS/TOPTEN.BLT"))), 15)
            self.assertIn(b"Old Timer", door.read_file("BBS/TOPTENG.BLT"))
            self.assertEqual(hidden(door.path("BBS")), [])
            self.assertFalse(os.path.exists(door.path("TRELLIS.ERR")))

    def test_read_only_folder(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run the door as another user")
        with prepared({"QUILLO.BUL": LIST}, user=65534) as door:
            os.chmod(door.dir, 0o555)
            try:
                door.start(["LOCAL"])
                to_board(door)
                door.console.line("q")
                view_top_ten(door)
                con = door.console
                con.wait_for("Permission denied (70) on QUILLO.LCK", row=25)
                self.assertTrue(con.row(4).startswith("           1. Old Timer"))
                con.line("")
                self.assert_finished_cleanly(door)
            finally:
                os.chmod(door.dir, 0o755)
            self.assertEqual(sorted(os.listdir(door.dir)), ["QUILLO.BUL"])
            self.assertEqual(door.read_file("QUILLO.BUL"), LIST)


if __name__ == "__main__":
    unittest.main()
