"""Callers the door cannot reach are refused at once, not left before a
blank screen until the inactivity limit: a drop file that names port 0
with a caller's speed and no /FD, and /FD with standard input closed.
The sysop's console (where there is one) says what is wrong, TRELLIS.ERR
gets one line, the door exits with 0 and the drop file is left as the BBS
wrote it."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dropfiles", "fixtures")
LOG_START = "Trellis: ERROR #  52  in Line 131  ON "
# Far below the five minutes a caller used to wait, far above a refusal.
BOUND = 30


def config(drop):
    return ("%s\r\nRiver BBS\r\nSam\r\nSysop\r\n" % drop).encode()


def text_file(lines):
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def sfdoors_port0():
    lines = ["17", "ANN LEE", "s3cret", "ANN", "2400", "0", "60", "0", "c9", "TRUE",
             "100", "12", "345", "7", "45300", "30", "c17", "c18", "c19", "c20", "",
             "c22", "c23", "1", "25", "4", "2048", "100", "1024", "2048",
             "217-555-0100", "Springfield, IL"]
    return text_file(lines)


def tribbs_port0():
    lines = ["17", "ANN LEE", "s3cret", "90", "N", "Y", "60", "217-555-0100",
             "Springfield, IL", "01/02/70", "3", "0", "2400", "0", "c15", "N",
             "River BBS", "Sam Sysop"]
    return text_file(lines)


class RefusedLinks(unittest.TestCase):
    def assert_refused(self, door, drop, data):
        self.assertEqual(door.wait_exit(BOUND), 0)
        log = door.read_file("TRELLIS.ERR").decode("cp437").split("\r\n")
        self.assertEqual(len(log), 2, log)  # one line and its line end
        self.assertTrue(log[0].startswith(LOG_START), log)
        self.assertEqual(door.read_file(drop), data, "nothing written back")
        self.assertEqual(sorted(os.listdir(door.dir)), sorted(["QUILLO.CFG", drop, "TRELLIS.ERR"]))

    def test_port_0_with_a_callers_speed(self):
        for drop, data in (("SFDOORS.DAT", sfdoors_port0()), ("TRIBBS.SYS", tribbs_port0())):
            with self.subTest(drop):
                with Door(start=False) as door:
                    door.write_file("QUILLO.CFG", config(drop))
                    door.write_file(drop, data)
                    door.start(["QUILLO.CFG"])
                    con = door.console
                    con.wait_for(drop + " names no connection to the caller that the door "
                                 "can use!!")
                    con.wait_for("Port 0 with a speed of 2400.")
                    con.wait_for("Give /FD when the BBS hands the caller over on standard input")
                    con.wait_for("Bad File Number  Aborting.......")
                    self.assert_refused(door, drop, data)

    def test_fd_with_standard_input_closed(self):
        with open(os.path.join(FIXTURES, "full.sys"), "rb") as f:
            door_sys = f.read()
        with Door(start=False, stdio_caller=True, closed_stdin=True) as door:
            door.write_file("QUILLO.CFG", config("DOOR.SYS"))
            door.write_file("DOOR.SYS", door_sys)
            door.start(["QUILLO.CFG", "/FD"])
            self.assert_refused(door, "DOOR.SYS", door_sys)
            self.assertEqual(door.caller.screen_text().strip(), "", "the caller's side got nothing")
            self.assertEqual(door.stderr_bytes(), b"")


if __name__ == "__main__":
    unittest.main()
