"""The door run as root in a folder every local account may write to (mode
1777 or 0777), with a second, unprivileged user planting links and files
there: nothing the door writes goes where that user points it, no file of
theirs is taken for one of the door's own, and they cannot stall the score
list.  The visit goes on with the failure on the sysop's status line.

Needs root: the test adds a throwaway user for the planting and removes it
afterwards; it is skipped otherwise."""

import fcntl
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door  # noqa: E402

LIST = b"QUILLO.BLT\r\n 4000 ,Old Timer\r\n" + b" 0 ,NO NAME\r\n" * 9

# The shortest game that gets stuck: six jumps, then no move is left.
STUCK = [(5, 17), (24, 10), (15, 17), (18, 16), (20, 18), (32, 24)]

F8 = "\x1b[19~"

DOOR_SYS = [
    "COM0:", "38400", "8", "1", "38400", "Y", "N", "N", "Y",
    "ANN LEE", "Springfield, IL", "217-555-0100", "217-555-0199", "s3cret",
    "90", "40000", "12/31/93", "3600", "45", "GR", "24", "N", "1,2,3", "2",
    "12/31/99", "17", "Z", "12", "345", "0", "2048", "01/02/70",
    "/bbs/", "/bbs/gen/", "Sam Sysop", "Annie", "00:00", "Y", "N", "Y",
    "7", "0", "12/30/93", "20:00", "18:30", "999", "0", "1024", "2048",
    "Likes puzzles", "3", "5",
]


def run_retrying(argv, busy_codes, what):
    """Runs a user-database tool, again while another one holds its lock
    (other test runs on this machine add users too)."""
    deadline = time.monotonic() + 120
    while True:
        result = subprocess.run(argv, capture_output=True)
        if result.returncode == 0:
            return
        if result.returncode not in busy_codes or time.monotonic() > deadline:
            raise AssertionError("%s failed (%d): %s" % (what, result.returncode, result.stderr))
        time.sleep(0.2)


class SecondUser:
    """A throwaway local account, as the other user on the machine."""

    def __init__(self):
        self.name = "qtrust%d" % os.getpid()
        run_retrying(["useradd", "--system", "--no-create-home", "--user-group",
                      "--shell", "/usr/sbin/nologin", self.name], (1, 10), "useradd")
        entry = pwd.getpwnam(self.name)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid

    def remove(self):
        run_retrying(["userdel", self.name], (1, 10), "userdel")

    def _become(self):
        os.setgroups([])
        os.setgid(self.gid)
        os.setuid(self.uid)

    def do(self, action):
        """Runs action() as this user, in a child process."""
        pid = os.fork()
        if pid == 0:
            code = 1
            try:
                self._become()
                action()
                code = 0
            finally:
                os._exit(code)
        _, status = os.waitpid(pid, 0)
        if not (os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0):
            raise AssertionError("the second user's action failed")

    def can_open(self, path):
        try:
            self.do(lambda: os.close(os.open(path, os.O_RDONLY)))
        except AssertionError:
            return False
        return True

    def hold_lock(self, path):
        """Holds flock() on path through a read-only descriptor until the
        returned function is called."""
        ready_r, ready_w = os.pipe()
        release_r, release_w = os.pipe()
        pid = os.fork()
        if pid == 0:
            try:
                os.close(ready_r)
                os.close(release_w)
                self._become()
                fd = os.open(path, os.O_RDONLY)
                fcntl.flock(fd, fcntl.LOCK_EX)
                os.write(ready_w, b"1")
                os.read(release_r, 1)
            finally:
                os._exit(0)
        os.close(ready_w)
        os.close(release_r)
        held = os.read(ready_r, 1) == b"1"
        os.close(ready_r)

        def release():
            os.close(release_w)
            os.waitpid(pid, 0)

        if not held:
            release()
            raise AssertionError("the second user could not lock " + path)
        return release


def to_board(con):
    con.wait_for("Press (ENTER) to Continue", row=23)
    con.line("")
    con.wait_for("Move from", row=18)


def leave_and_view(door):
    """Quits the game at the board and looks at the top ten."""
    con = door.console
    con.line("q")
    con.wait_for("Would you like to see the Top Ten List? [Y/n] > ", row=11)
    con.line("")
    con.wait_for("Quillo Top Ten Scores", row=1)
    con.wait_for("Press (ENTER) to Continue", row=23)


def status_row(con):
    """Row 25 once the door has drawn it: a screen arrives in pieces."""
    con.wait_until(lambda: con.row(25).strip() != "", what="the status line")
    return con.row(25)


def log_entries(door):
    """(error, line) of each TRELLIS.ERR line."""
    if not os.path.exists(door.path("TRELLIS.ERR")):
        return []
    entries = []
    for line in door.read_file("TRELLIS.ERR").split(b"\r\n"):
        if line:
            fields = line.split()
            entries.append((int(fields[3]), int(fields[6])))
    return entries


@unittest.skipUnless(os.geteuid() == 0, "needs root: the door runs as root and a second "
                     "local user is added to plant files")
class SharedFolder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.user = SecondUser()

    @classmethod
    def tearDownClass(cls):
        cls.user.remove()

    def setUp(self):
        # The door's folder, open to every account, and a folder of root's
        # with the files the second user would like the door to write.
        self.folder = tempfile.mkdtemp(prefix="quillo-shared-")
        os.chmod(self.folder, 0o1777)
        self.root_dir = tempfile.mkdtemp(prefix="quillo-root-")
        os.chmod(self.root_dir, 0o755)
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.addCleanup(shutil.rmtree, self.root_dir, True)

    def victim(self, name, data=b"root's own file\n"):
        path = os.path.join(self.root_dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def plant_link(self, target, name):
        self.user.do(lambda: os.symlink(target, os.path.join(self.folder, name)))

    def plant_file(self, name, data):
        path = os.path.join(self.folder, name)

        def write():
            with open(path, "wb") as f:
                f.write(data)

        self.user.do(write)

    def door(self):
        return Door(start=False, cwd=self.folder)

    def assert_untouched(self, path, data=b"root's own file\n"):
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data, path)

    def assert_planted_link(self, name):
        path = os.path.join(self.folder, name)
        self.assertTrue(os.path.islink(path), name)
        self.assertEqual(os.lstat(path).st_uid, self.user.uid, name)

    def test_planted_links_are_refused_and_the_visit_goes_on(self):
        # Sticky or not, the folder gives the second user's links no weight.
        runs = [
            ("bulletins and reset.dat", 0o1777, ["reset.dat", "QUILLO.BLT", "QUILLOG.BLT"],
             {(70, 91), (70, 92), (70, 93)}, "Permission denied (70) on reset.dat"),
            ("the lock file", 0o777, ["QUILLO.LCK"], {(70, 90), (70, 93)},
             "Permission denied (70) on QUILLO.LCK"),
        ]
        for what, mode, names, logged, notice in runs:
            with self.subTest(what, mode=oct(mode)):
                for name in os.listdir(self.folder):
                    os.unlink(os.path.join(self.folder, name))
                os.chmod(self.folder, mode)
                with open(os.path.join(self.folder, "QUILLO.BUL"), "wb") as f:
                    f.write(LIST)
                victims = {}
                for name in names:
                    # The lock's link leads where an empty file would
                    # block logins: nothing may be created there.
                    target = (os.path.join(self.root_dir, "nologin") if name == "QUILLO.LCK"
                              else self.victim(name + ".victim"))
                    victims[name] = target
                    self.plant_link(target, name)
                with self.door() as door:
                    door.start(["LOCAL"])
                    to_board(door.console)
                    leave_and_view(door)
                    door.console.wait_for(notice, row=25)
                    self.assertTrue(door.console.row(4).startswith("           1. Old Timer"))
                    door.console.line("")
                    self.assertEqual(door.wait_exit(15), 0)
                    self.assertEqual(set(log_entries(door)), logged)
                for name, target in victims.items():
                    self.assert_planted_link(name)
                    if name == "QUILLO.LCK":
                        self.assertFalse(os.path.lexists(target))
                    else:
                        self.assert_untouched(target)

    def test_a_planted_list_names_no_file_for_the_door_to_replace(self):
        target = self.victim("passwd.victim")
        self.plant_file("QUILLO.BUL", target.encode() + LIST[len(b"QUILLO.BLT"):])
        with self.door() as door:
            door.start(["LOCAL"])
            to_board(door.console)
            leave_and_view(door)
            con = door.console
            con.wait_for("Permission denied (70) on ", row=25)
            self.assertIn("passwd.victim", con.row(25))
            self.assertTrue(con.row(4).startswith("           1. Old Timer"))
            con.line("")
            self.assertEqual(door.wait_exit(15), 0)
            self.assertEqual(log_entries(door), [(70, 91)])
        self.assert_untouched(target)
        self.assertEqual(sorted(os.listdir(self.root_dir)), ["passwd.victim"])

    def test_the_log_and_reset_dat_of_another_user_are_never_written(self):
        # A day that would empty the list, and a log that leads to root's
        # file.
        self.plant_file("reset.dat", b" 31 \r\n")
        log_target = self.victim("log.victim")
        self.plant_link(log_target, "TRELLIS.ERR")
        with open(os.path.join(self.folder, "QUILLO.BUL"), "wb") as f:
            f.write(LIST)
        with self.door() as door:
            door.start(["LOCAL"])
            to_board(door.console)
            leave_and_view(door)
            con = door.console
            con.wait_for("Permission denied (70) on reset.dat - TRELLIS.ERR: Permission denied",
                         row=25)
            self.assertTrue(con.row(4).startswith("           1. Old Timer"), "list not emptied")
            con.line("")
            self.assertEqual(door.wait_exit(15), 0)
            self.assertEqual(door.read_file("reset.dat"), b" 31 \r\n")
            self.assertEqual(os.stat(door.path("reset.dat")).st_uid, self.user.uid)
            self.assertIn(b" 4000 ,Old Timer\r\n", door.read_file("QUILLO.BUL"))
        self.assert_untouched(log_target)
        self.assert_planted_link("TRELLIS.ERR")

    def test_a_second_user_can_no_longer_stall_the_list(self):
        # A lock file as an older door left it (0644): the second user
        # holds its lock through a read-only descriptor.
        lock = os.path.join(self.folder, "QUILLO.LCK")
        with open(lock, "wb"):
            pass
        os.chmod(lock, 0o644)
        release = self.user.hold_lock(lock)
        try:
            with self.door() as door:
                door.start(["LOCAL"])
                con = door.console
                to_board(con)
                for move, (src, dst) in enumerate(STUCK, start=1):
                    con.line(str(src))
                    con.wait_until(lambda: con.row(18)[12:16].strip().startswith("to"),
                                   what="to prompt, move %d" % move)
                    con.line(str(dst))
                    if move < len(STUCK):
                        con.wait_for("Move # %d " % (move + 1), row=14)
                con.wait_for("Would you like to play again [y/N] ? ", row=20, timeout=15)
                score = int(con.row(12).rsplit("is", 1)[1])
                con.send("n")
                con.wait_for("Would you like to see the Top Ten List? [Y/n] > ", row=11)
                con.line("")
                con.wait_for("Press (ENTER) to Continue", row=23)
                self.assertNotIn("(24)", status_row(con))
                con.line("")
                self.assertEqual(door.wait_exit(15), 0)
                self.assertIn(b" %d ,Sysop\r\n" % score, door.read_file("QUILLO.BUL"))
                self.assertEqual(log_entries(door), [])
        finally:
            release()
        st = os.lstat(lock)
        self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode)), (0, 0o600))
        self.assertFalse(self.user.can_open(lock), "the new lock file is open to the second user")

    def test_a_planted_drop_file_link_is_not_written_back(self):
        # A file of root's (60 lines) that reads as a DOOR.SYS, COM0 for a
        # local session, behind the second user's DOOR.SYS.
        data = ("\r\n".join(DOOR_SYS + ["root's line %d" % n for n in range(53, 61)]) +
                "\r\n").encode()
        target = self.victim("shadow.copy", data)
        os.chmod(target, 0o640)
        os.mkdir(os.path.join(self.folder, "node1"))
        os.chmod(os.path.join(self.folder, "node1"), 0o1777)
        self.plant_link(target, "node1/DOOR.SYS")
        with open(os.path.join(self.folder, "QUILLO.CFG"), "wb") as f:
            f.write(b"node1/door.sys\r\nTest BBS\r\nSam\r\nSysop\r\n")
        with self.door() as door:
            door.start(["QUILLO.CFG"])
            con = door.console
            con.wait_for("Press (ENTER) to Continue", row=23)
            con.send(F8)
            con.wait_for("Permission denied", row=20)
            self.assertEqual(door.wait_exit(15), 0)
            self.assertEqual(log_entries(door), [(70, 31)])
        self.assert_untouched(target, data)
        self.assert_planted_link("node1/DOOR.SYS")
        self.assertEqual(os.listdir(self.root_dir), ["shadow.copy"])

    def test_a_sysops_link_into_the_bbs_text_folder_is_followed(self):
        # The folder belongs to the BBS's user (here the second user), who
        # linked the bulletin into their text folder.
        os.chown(self.folder, self.user.uid, self.user.gid)
        os.chmod(self.folder, 0o755)
        text = os.path.join(self.root_dir, "text")
        os.mkdir(text)
        os.chown(text, self.user.uid, self.user.gid)
        self.plant_file("QUILLO.BUL", LIST)
        self.user.do(lambda: open(os.path.join(text, "TOPTEN.BLT"), "wb").close())
        self.plant_link(os.path.join(text, "TOPTEN.BLT"), "QUILLO.BLT")
        with self.door() as door:
            door.start(["LOCAL"])
            to_board(door.console)
            leave_and_view(door)
            self.assertNotIn("(70)", status_row(door.console))
            door.console.line("")
            self.assertEqual(door.wait_exit(15), 0)
        with open(os.path.join(text, "TOPTEN.BLT"), "rb") as f:
            self.assertIn(b"1. Old Timer", f.read())
        self.assert_planted_link("QUILLO.BLT")


if __name__ == "__main__":
    unittest.main()
