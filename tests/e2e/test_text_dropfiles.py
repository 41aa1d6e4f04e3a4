"""One whole visit per text drop file (CALLINFO.BBS, DORINFOx.DEF,
SFDOORS.DAT, TRIBBS.SYS, GTUSER.BBS): the real door started from a
configuration file and the drop file as a BBS leaves it (name in any case,
CR LF or bare LF), a caller on the line named by TRELLIS_COM1 or the sysop
at the console where the file says local, and the visit ended by a
hang-up, the sysop's F8 or the caller leaving.  The written file is
compared byte for byte; only the minutes left (and online) may differ by
the minute that can turn during the visit."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door  # noqa: E402

F8 = "\x1b[19~"


def now_hhmm():
    return time.strftime("%H:%M")


def callinfo():
    lines = ["ANN LEE", "3", "Springfield, IL", "90", "60", "COLOR", "s3cret", "17", "0",
             "c10", now_hhmm() + " 12/13/26", "1,2,3", "4", "2048", "100", "40000000000",
             "217-555-0100", "01/31/94", "N", "Z", "12/30/93", "1234", "24", "c24",
             "12", "345", "c27", "REMOTE", "COM1", "01/02/70"]  # 30 lines
    written = lines + ["", "", "", "", "1", ""]
    return lines, written, {4: ("60", "59"), 8: ("0", "1")}


def dorinfo():
    lines = ["  River BBS", "SAM", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0",
             "ANN", "LEE", "Springfield, IL", "1", "10", "45"]  # 12 lines
    written = ["River BBS"] + lines[1:10] + [" 10", " 45"]
    return lines, written, {11: (" 45", " 44")}


def dorinfo_hung_up():
    # A caller who hangs up leaves no caller on the port: line 4 says COM0.
    lines, written, variable = dorinfo()
    written[3] = "COM0"
    return lines, written, variable


def sfdoors():
    lines = ["17", "SYSOP", "s3cret", "SYSOP", "0", "0", "60", "40000000000", "c9", "TRUE",
             "100", "12", "345", "7", "45300", "30", "c17", "c18", "c19", "c20", "",
             "c22", "c23", "1", "25", "4", "2048", "100", "1024", "2048",
             "217-555-0100", "Springfield, IL"]  # 32 lines, local (speed 0)
    written = list(lines)
    written[20] = "FALSE"
    return lines, written, {6: ("60", "59")}


def tribbs():
    lines = ["17", "ANN LEE", "s3cret", "90", "N", "Y", "60", "217-555-0100 ",
             "Springfield, IL", "01/02/70", "3", "1", "19200", "0", "c15", "N",
             "River BBS  ", "Sam Sysop"]
    return lines, list(lines), {6: ("60", "59")}


def gtuser():
    line = "z ANN LEE x 19200,9600 ANSI 12-01-26 60 45 " + now_hhmm()
    return [line], [line], {}


def play_then_leave(door, screen):
    screen.line("")
    screen.wait_for("Move from", row=18)
    screen.line("q")
    screen.wait_for("Would you like to see the Top Ten List? [Y/n] >", row=11)
    screen.send("n")


def hang_up(door, screen):
    screen.wait_for("Press (ENTER) to Continue", row=23)
    door.caller.hang_up()


def sysop_f8(door, screen):
    screen.wait_for("Press (ENTER) to Continue", row=23)
    door.console.send(F8)


# name as configured, name on disk, line end, extra configuration lines,
# remote, status-line name, how the visit ends, the file's lines.
CASES = [
    ("NODE1/CALLINFO.BBS", "callinfo.bbs", "\n", "", True, "ANN LEE", hang_up, callinfo),
    ("node1/dorinfo1.def", "DORINFO1.DEF", "\r\n", "", True, "ANN LEE", sysop_f8, dorinfo),
    ("node1/dorinfo1.def", "dorinfo1.def", "\n", "", True, "ANN LEE", hang_up, dorinfo_hung_up),
    ("node1/SFDOORS.DAT", "sfdoors.dat", "\n", "", False, "SYSOP", play_then_leave, sfdoors),
    ("node1/tribbs.sys", "TRIBBS.SYS", "\r\n", "", True, "ANN LEE", hang_up, tribbs),
    ("node1/gtuser.bbs", "GTUSER.BBS", "\r\n", "1\r\n2\r\n", True, "ANN LEE", sysop_f8, gtuser),
]


def encode(lines, end):
    return "".join(line + end for line in lines).encode("cp437")


class TextDropFileVisits(unittest.TestCase):
    def visit(self, configured, disk, end, extra, remote, name, ending, contents):
        lines, expected, variable = contents()
        door = Door(caller=remote, start=False)
        with door:
            os.mkdir(door.path("node1"))
            config = configured.encode() + b"\r\nRiver BBS\r\nSam\r\nSysop\r\n" + extra.encode()
            door.write_file("QUILLO.CFG", config)
            door.write_file("node1/" + disk, encode(lines, end))
            door.start(["QUILLO.CFG"])
            screen = door.caller if remote else door.console
            screen.wait_for("Q U I L L O", timeout=15)
            door.console.wait_for(name, row=24)
            ending(door, screen)
            self.assertEqual(door.wait_exit(15), 0)

            self.assertEqual(os.listdir(door.path("node1")), [disk])
            self.assertFalse(os.path.exists(door.path("TRELLIS.ERR")))
            written = door.read_file("node1/" + disk)
            got = written.decode("cp437").split(end)
            self.assertEqual(got[-1], "", "the last line ends too")
            for index, allowed in variable.items():
                self.assertIn(got[index], allowed, "line %d" % (index + 1))
                expected[index] = got[index]
            self.assertEqual(written, encode(expected, end))

    def test_each_kind(self):
        for case in CASES:
            with self.subTest(case[0]):
                self.visit(*case)


if __name__ == "__main__":
    unittest.main()
