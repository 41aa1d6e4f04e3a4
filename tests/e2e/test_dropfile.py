"""The real door with a drop file: read at start, written back at the end."""

import os
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door  # noqa: E402

CONFIG = b"node1/door.sys\r\nTest BBS\r\nSam\r\nSysop\r\n"

# 52 lines as a Linux BBS writes them: bare LF, lower-case file name.  COM0
# makes the session local, so no caller is needed.
DOOR_SYS = [
    "COM0:", "38400", "8", "1", "38400", "Y", "N", "N", "Y",
    "ANN LEE", "Springfield, IL", "217-555-0100", "217-555-0199", "s3cret",
    "90", "40000", "12/31/93", "3600", "45", "GR", "24", "N", "1,2,3", "2",
    "12/31/99", "17", "Z", "12", "345", "0", "2048", "01/02/70",
    "/bbs/", "/bbs/gen/", "Sam Sysop", "Annie", "00:00", "Y", "N", "Y",
    "7", "0", "12/30/93", "20:00", "18:30", "999", "0", "1024", "2048",
    "Likes puzzles", "3", "5",
]

F3, F7, F8, RIGHT = "\x1bOR", "\x1b[18~", "\x1b[19~", "\x1b[C"


def lines(data):
    return data.decode("cp437").split("\n")[:-1]


class DropFileVisit(unittest.TestCase):
    def test_door_sys_comes_back_with_only_the_changes(self):
        with Door(start=False) as door:
            os.mkdir(door.path("node1"))
            door.write_file("QUILLO.CFG", CONFIG)
            door.write_file("node1/door.sys", ("\n".join(DOOR_SYS) + "\n").encode())
            os.chmod(door.path("node1/door.sys"), 0o640)
            door.start(["quillo.cfg"])
            con = door.console
            con.wait_for("Press (ENTER) to Continue", row=23)
            con.wait_for("ANN LEE", row=24)
            # The sysop: printer on, caller alarm off, level up, end.
            for key in (F3, F7, RIGHT):
                con.send(key)
            con.wait_for("Sec(90)=91", row=25)
            con.send(F8)
            self.assertEqual(door.wait_exit(15), 0)

            self.assertEqual(os.listdir(door.path("node1")), ["door.sys"])
            self.assertEqual(stat.S_IMODE(os.stat(door.path("node1/door.sys")).st_mode), 0o640)
            written = lines(door.read_file("node1/door.sys"))
            expected = list(DOOR_SYS)
            expected[6] = "Y"          # printer
            expected[8] = "N"          # caller alarm
            expected[14] = "91"        # security level
            expected[16] = "12-31-93"  # the date takes dashes
            self.assertIn(written[18], ("45", "44"))  # a minute may have passed
            expected[18] = written[18]
            self.assertEqual(written, expected)
            self.assertFalse(os.path.exists(door.path("TRELLIS.ERR")))


class DropFileRefused(unittest.TestCase):
    def run_door(self, make_drop_file):
        door = Door(start=False)
        door.write_file("QUILLO.CFG", CONFIG.replace(b"node1/door.sys", b"node1/" + make_drop_file[0]))
        os.mkdir(door.path("node1"))
        make_drop_file[1](door.path("node1/" + make_drop_file[0].decode()))
        door.start(["QUILLO.CFG"])
        return door

    def test_an_empty_pcboard_sys_ends_cleanly(self):
        path = {}
        with self.run_door((b"pcboard.sys", lambda p: (open(p, "wb").close(), path.update(p=p)))) as door:
            self.assertEqual(door.wait_exit(15), 0)
            log = door.read_file("TRELLIS.ERR").decode()
            self.assertRegex(log, r"^Trellis: ERROR #  62  in Line 50  ON [0-9-]{10} AT [0-9:]{8}\r\n$")
            self.assertEqual(os.path.getsize(path["p"]), 0, "nothing written back")

    def test_a_fifo_as_drop_file_never_hangs_the_node(self):
        with self.run_door((b"door.sys", os.mkfifo)) as door:
            door.console.wait_for("Path/File access error", row=20)
            self.assertEqual(door.wait_exit(15), 0)
            log = door.read_file("TRELLIS.ERR").decode()
            self.assertTrue(log.startswith("Trellis: ERROR #  75  in Line 30 "), log)


if __name__ == "__main__":
    unittest.main()
