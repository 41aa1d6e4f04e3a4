"""A caller from a BBS: the door started from a configuration file and a
drop file, the caller on a serial line (a second pseudo-terminal named by
TRELLIS_COM1), the sysop at the console.  Both screens are read through the
emulator; the drop file is compared byte for byte after the visit."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board import HOLES, pegs_on_screen  # noqa: E402
from harness import Door  # noqa: E402

UP, F8, F10, ESC = "\x1b[A", "\x1b[19~", "\x1b[21~", "\x1b"

CONFIG = b"node1\\DOOR.SYS\r\nRiver BBS\r\nSam\r\nSysop\r\n"

# A DOS BBS's DOOR.SYS: 52 lines, CR LF, a remote caller on COM1.  Line 17
# already has dashes, so only line 19 (the minutes left) may change.
DOOR_SYS = [
    "COM1:", "38400", "8", "3", "115200", "Y", "N", "Y", "Y",
    "ANN LEE", "Springfield, IL", "217-555-0100", "217-555-0199", "s3cret",
    "90", "1234", "12-31-93", "3600", "45", "GR", "24", "N", "1,2,3", "2",
    "12/31/99", "17", "Z", "12", "345", "0", "2048", "01/02/70",
    "C:\\BBS\\", "C:\\BBS\\GEN\\", "Sam Sysop", "Annie", "00:00", "Y", "N", "Y",
    "7", "0", "12/30/93", "08:15", "18:30", "999", "0", "1024", "2048",
    "Likes puzzles", "3", "5",
]


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def minutes_left(door_sys_bytes):
    return int(door_sys_bytes.decode("cp437").split("\r\n")[18])


def remote_door(files, config=CONFIG, node_dir="node1", **kwargs):
    """Starts the door for a caller; files are written into node_dir."""
    door = Door(caller=True, start=False, **kwargs)
    os.mkdir(door.path(node_dir))
    door.write_file("QUILLO.CFG", config)
    for name, data in files.items():
        door.write_file(os.path.join(node_dir, name), data)
    door.start(["QUILLO.CFG"])
    return door


def visit_door(**kwargs):
    """A DOOR.SYS caller at the intro's pause."""
    door = remote_door({"DOOR.SYS": crlf(DOOR_SYS)}, **kwargs)
    door.caller.wait_for("Press (ENTER) to Continue", row=23)
    return door


def error_log(door):
    return door.read_file("TRELLIS.ERR").decode("ascii")


class RemoteVisit(unittest.TestCase):
    def test_a_caller_plays_hangs_up_and_the_drop_file_comes_back(self):
        with visit_door() as door:
            caller, con = door.caller, door.console
            self.assertIn("Q U I L L O", caller.screen_text())
            # The sysop sees the same screen and the caller on the status line.
            con.wait_for("Press (ENTER) to Continue", row=23)
            self.assertTrue(con.row(24).startswith("3 (38400E) ANN LEE"), con.row(24))
            self.assertIn("Quillo v2.3", con.row(24))
            self.assertTrue(con.row(25).startswith("G (12-31-93)  Sec(90)=90"), con.row(25))
            self.assertIn("Times On=1,234", con.row(25))
            self.assertIn("Up:Dn=12:345", con.row(25))
            self.assertRegex(con.row(25)[69:], r"^ +4[45] \d\d:\d\d $")
            # Nothing of the status line reaches the caller.
            self.assertNotIn("HOME=Help", caller.screen_text())

            caller.line("")
            caller.wait_for("Move from", row=18)
            caller.line("5")
            caller.wait_until(lambda: caller.row(18)[12:14] == "to", what="to prompt")
            caller.line("17")
            caller.wait_until(lambda: pegs_on_screen(caller) == set(HOLES) - {5, 10},
                              what="the jump on the caller's board")
            con.wait_until(lambda: pegs_on_screen(con) == set(HOLES) - {5, 10},
                           what="the jump on the sysop's board")

            caller.hang_up()
            self.assertEqual(door.wait_exit(10), 0)
            con.wait_for("Carrier lost ...")
            self.assertIn("Loading River BBS", con.screen_text())

            written = door.read_file("node1/DOOR.SYS")
            left = minutes_left(written)
            self.assertIn(left, (44, 45))
            expected = list(DOOR_SYS)
            expected[18] = str(left)
            self.assertEqual(written, crlf(expected))
            self.assertEqual(sorted(os.listdir(door.path("node1"))), ["DOOR.SYS"])
            self.assertFalse(os.path.exists(door.path("TRELLIS.ERR")))

    def test_a_caller_leaves_through_the_top_ten_and_the_closing_screen(self):
        with visit_door() as door:
            caller = door.caller
            caller.line("")
            caller.wait_for("Move from", row=18)
            caller.line("q")
            caller.wait_for("Would you like to see the Top Ten List? [Y/n] >", row=11)
            caller.send("y")
            caller.wait_for("Press (ENTER) to Continue", row=23)
            caller.line("")
            caller.wait_for("Another of the Ravenhall Collection of Multi-BBS doors, supporting")
            caller.wait_for("Thank you for using Quillo")
            caller.wait_for("Please wait while River BBS reloads.")
            self.assertEqual(door.wait_exit(10), 0)
            self.assertEqual(door.caller_line_termios(), door.initial_caller_termios)
            self.assertIn(minutes_left(door.read_file("node1/DOOR.SYS")), (44, 45))
            # The score list and bulletins stay with the door, not the node.
            self.assertTrue(os.path.exists(door.path("QUILLO.BUL")))
            self.assertEqual(sorted(os.listdir(door.path("node1"))), ["DOOR.SYS"])

    def test_sysop_gives_time_chats_and_ends_the_visit(self):
        with visit_door() as door:
            caller, con = door.caller, door.console
            con.wait_for("Press (ENTER) to Continue", row=23)
            before = int(con.row(25)[69:73])
            con.send(UP)
            # (A minute may turn meanwhile.)
            con.wait_until(lambda: int(con.row(25)[69:73]) in (before + 4, before + 5),
                           what="five more minutes on the status line")

            con.send(F10)
            caller.wait_for("Sysop CHAT active at", row=1)
            con.wait_for("Sysop CHAT active at", row=1)
            con.send("Hello Ann\r")
            caller.wait_for("Hello Ann")
            caller.send("Hi Sam\r")
            con.wait_for("Hi Sam")
            self.assertIn("Hi Sam", caller.screen_text())
            self.assertIn("Hello Ann", con.screen_text())
            con.send(ESC)
            caller.wait_for("Sysop CHAT ended at")
            caller.wait_for("Press (ENTER) to Continue", row=23)
            caller.line("")
            # The intro comes back on both sides, the status line below it.
            caller.wait_until(lambda: "Q U I L L O" in caller.row(2), what="intro repainted")
            con.wait_until(lambda: "Q U I L L O" in con.row(2), what="intro repainted")
            self.assertTrue(con.row(24).startswith("3 (38400E) ANN LEE"))

            con.send(F8)
            caller.wait_for("Thank you for using Quillo")
            caller.wait_for("Please wait while River BBS reloads.")
            self.assertEqual(door.wait_exit(10), 0)
            self.assertIn(minutes_left(door.read_file("node1/DOOR.SYS")), (49, 50))
            # The line is left as the door found it.
            self.assertEqual(door.caller_line_termios(), door.initial_caller_termios)

    def test_a_caller_with_a_minute_left_is_stopped_at_once(self):
        door_sys = list(DOOR_SYS)
        door_sys[18] = "1"
        with remote_door({"DOOR.SYS": crlf(door_sys)}) as door:
            caller = door.caller
            caller.wait_for("Sorry, but your time has expired!")
            caller.wait_for("Thank you for using Quillo")
            self.assertEqual(door.wait_exit(10), 0)
            self.assertEqual(door.read_file("node1/DOOR.SYS"), crlf(door_sys))
            self.assertEqual(door.caller_line_termios(), door.initial_caller_termios)

    def test_a_caller_gone_before_the_door_starts(self):
        door = Door(caller=True, start=False)
        with door:
            os.mkdir(door.path("node1"))
            door.write_file("QUILLO.CFG", CONFIG)
            door.write_file("node1/DOOR.SYS", crlf(DOOR_SYS))
            door.caller.hang_up()
            started = time.monotonic()
            door.start(["QUILLO.CFG"])
            self.assertEqual(door.wait_exit(10), 0)
            self.assertLess(time.monotonic() - started, 5.0, "no probe waits for a caller gone")
            door.console.wait_for("Carrier lost ...")
            self.assertIn(minutes_left(door.read_file("node1/DOOR.SYS")), (44, 45))

    def test_a_caller_without_ansi_is_warned_and_can_leave(self):
        with remote_door({"DOOR.SYS": crlf(DOOR_SYS)}, caller_answers=False) as door:
            caller = door.caller
            caller.wait_for("Type C to continue on or Q to return to the BBS.", timeout=15)
            caller.wait_for("Your Choice?")
            caller.send("q")
            caller.wait_for("Thank you for using Quillo")
            self.assertEqual(door.wait_exit(10), 0)
            # A caller without ANSI gets the thanks centred with blanks.
            self.assertIn(" " * 27 + "Thank you for using Quillo", caller.screen_text())

    def test_a_userinfo_dat_caller(self):
        door_sys = list(DOOR_SYS)
        door_sys[37] = "Y"  # USERINFO.DAT's own line 5 says no error correction
        userinfo = ["BOB KING", "19200", "x3", "Y", "N", "21:05 12/13/26", "c7", "33",
                    "c9", "10", "11", "c12", "13", "c14", "Bobby", "c16", "17", "18", "NEW"]
        config = CONFIG.replace(b"DOOR.SYS", b"userinfo.dat")
        with remote_door({"DOOR.SYS": crlf(door_sys), "USERINFO.DAT": crlf(userinfo)},
                         config=config) as door:
            caller, con = door.caller, door.console
            caller.wait_for("Press (ENTER) to Continue", row=23)
            con.wait_for("BOB KING", row=24)
            self.assertTrue(con.row(24).startswith("3 (19200) BOB KING"), con.row(24))
            self.assertIn(" 21:05", con.row(24))
            con.send(F8)
            caller.wait_for("Thank you for using Quillo")
            self.assertEqual(door.wait_exit(10), 0)
            written = door.read_file("node1/USERINFO.DAT").decode("cp437").split("\r\n")
            self.assertIn(written[7], ("32", "33"))
            expected = list(userinfo)
            expected[7] = written[7]
            self.assertEqual(written, expected + [""])
            self.assertEqual(door.read_file("node1/DOOR.SYS"), crlf(door_sys))


class RemoteFailures(unittest.TestCase):
    def test_a_missing_drop_file_is_shown_and_logged_once(self):
        with remote_door({}) as door:
            con = door.console
            con.wait_for("Error reading System File!!", row=19)
            con.wait_for("File not found", row=20)
            self.assertEqual(door.wait_exit(15), 0)
            self.assertRegex(error_log(door),
                             r"^Trellis: ERROR #  53  in Line 30  ON \d\d-\d\d-\d{4} AT "
                             r"\d\d:\d\d:\d\d\r\n$")
            # The port was never opened: the caller saw nothing.
            self.assertEqual(bytes(door.caller.raw), b"")

    def test_a_missing_configuration_file_is_logged_in_its_section(self):
        door = Door(caller=True, start=False)
        with door:
            door.start(["NOSUCH.CFG"])
            door.console.wait_for("File not found", row=20)
            self.assertEqual(door.wait_exit(15), 0)
            self.assertTrue(error_log(door).startswith("Trellis: ERROR #  53  in Line 10 "))

    def test_an_unknown_drop_file_name_is_the_configuration_error(self):
        with remote_door({}, config=CONFIG.replace(b"DOOR.SYS", b"CALLER.TXT")) as door:
            con = door.console
            con.wait_for("Configuration error!  You must specify the path to one of the following:")
            con.wait_for("DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS, or TRIBBS.SYS.")
            self.assertEqual(door.wait_exit(15), 0)
            self.assertFalse(os.path.exists(door.path("TRELLIS.ERR")))

    def test_a_read_only_folder_at_write_back_keeps_the_old_drop_file(self):
        nobody = 65534
        door = Door(caller=True, start=False, user=nobody)
        with door:
            os.chmod(door.dir, 0o777)
            os.chmod(door.extra_env["TRELLIS_COM1"], 0o666)
            os.mkdir(door.path("node1"))
            door.write_file("QUILLO.CFG", CONFIG)
            original = crlf(DOOR_SYS)
            door.write_file("node1/DOOR.SYS", original)
            os.chmod(door.path("node1/DOOR.SYS"), 0o666)
            os.chmod(door.path("node1"), 0o555)  # the door may not create the new file
            door.start(["QUILLO.CFG"])
            door.caller.wait_for("Press (ENTER) to Continue", row=23)
            door.console.send(F8)
            door.caller.wait_for("Thank you for using Quillo")
            self.assertEqual(door.wait_exit(15), 0)
            self.assertEqual(door.read_file("node1/DOOR.SYS"), original)
            self.assertEqual(sorted(os.listdir(door.path("node1"))), ["DOOR.SYS"])
            log = error_log(door)
            self.assertEqual(log.count("\r\n"), 1, log)
            self.assertRegex(log, r"^Trellis: ERROR #  70  in Line 31 ")


if __name__ == "__main__":
    unittest.main()
