"""The sysop's terminal: sizes and resizes, redraws, and what stays on the
screen after the door has ended."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door  # noqa: E402

INTRO_PROMPT = "Press (ENTER) to Continue"


def picture_rows(con, rows):
    return [con.row(r) for r in range(1, rows + 1)]


class Sizes(unittest.TestCase):
    def test_80x24_then_resized(self):
        with Door("LOCAL", rows=24, cols=80) as door:
            con = door.console
            # 24 rows: the caller's 23 and the first status row, whole.
            con.wait_for(INTRO_PROMPT, row=23)
            con.wait_for("1 (LOCAL) SysOp", row=24)
            self.assertEqual(con.row(2), " " * 33 + "Q U I L L O" + " " * 36)
            self.assertIn("Quillo v2.3", con.row(24))
            self.assertEqual(con.cell(24, 1).data, "1")
            self.assertEqual(con.cell(24, 80).bg, "white")  # the bar reaches the last column

            # 25 rows: the whole picture, the second status row too.
            door.resize(25, 80)
            con.wait_for("HOME=Help", row=25)
            whole = picture_rows(con, 25)
            self.assertEqual(whole[:24], picture_rows(con, 24))

            # 60 x 20: the top-left part of the picture, nothing garbled.
            door.resize(20, 60)
            expected = [line[:60] for line in whole[:20]]
            con.wait_until(lambda: picture_rows(con, 20) == expected, what="the 60x20 cut")

            # Back to 80 x 24: everything again, the status line's first row
            # included (its minute counters may have moved on).
            door.resize(24, 80)
            con.wait_until(lambda: picture_rows(con, 23) == whole[:23], what="the 80x24 picture")
            con.wait_until(lambda: con.row(24)[:60] == whole[23][:60], what="status row 24")

            # The door goes on at the new size.
            con.line("")
            con.wait_for("Move from", row=18)
            con.wait_for("1 (LOCAL) SysOp", row=24)
            self.assertEqual(con.cursor(), (18, 11))

    def test_smaller_than_the_picture_from_the_start(self):
        with Door("LOCAL", rows=20, cols=60) as door:
            con = door.console
            con.wait_for("Q U I L L O", row=2)
            # The intro's prompt is on row 23: cut off, as is the status line.
            self.assertNotIn("Press", con.screen_text())
            self.assertNotIn("LOCAL", con.screen_text())
            self.assertEqual(con.row(2), " " * 33 + "Q U I L L O" + " " * 16)
            door.resize(25, 80)
            con.wait_for(INTRO_PROMPT, row=23)
            con.wait_for("HOME=Help", row=25)


class Redraw(unittest.TestCase):
    def test_redraw_repaints_what_another_program_wrote(self):
        with Door("LOCAL") as door:
            con = door.console
            con.wait_for(INTRO_PROMPT, row=23)
            con.line("")
            con.wait_for("Move from", row=18)
            board = picture_rows(con, 23)
            # Something else writes on the sysop's console (a broadcast
            # message, a stray process).
            tty = os.open(door.console_device, os.O_WRONLY | os.O_NOCTTY)
            try:
                os.write(tty, b"\x1b[7;3HMessage from root: the system goes down")
            finally:
                os.close(tty)
            con.wait_for("Message from root", row=7)
            con.line("R")
            con.wait_until(lambda: "Message from root" not in con.screen_text(),
                           what="the message painted over")
            con.wait_for("Move from", row=18)
            self.assertEqual(picture_rows(con, 23), board)


class LocalDisplaySwitch(unittest.TestCase):
    F9 = "\x1b[20~"

    def test_f9_blanks_and_brings_back_the_whole_screen(self):
        with Door("LOCAL") as door:
            con = door.console
            con.wait_for(INTRO_PROMPT, row=23)
            con.send(self.F9)
            con.wait_until(lambda: con.screen_text().strip() == "", what="a blank terminal")
            self.assertTrue(con.screen.cursor.hidden)
            # The game goes on unseen; switched on, all of it shows.
            con.line("")
            con.send(self.F9)
            con.wait_for("Move from", row=18)
            con.wait_for("HOME=Help", row=25)
            con.wait_for("\u2588" * 12, row=22)
            self.assertFalse(con.screen.cursor.hidden)
            self.assertEqual(con.cursor(), (18, 11))


class LastScreen(unittest.TestCase):
    """Every regular way out leaves the door's last screen readable on the
    terminal's main screen."""

    def assert_left_on_main_screen(self, door, texts):
        self.assertEqual(door.wait_exit(15), 0)
        con = door.console
        self.assertFalse(con.screen.in_alternate)
        shown = con.screen_text()
        for text in texts:
            self.assertIn(text, shown)
        # The cursor waits below it for the shell's prompt.
        row, col = con.cursor()
        self.assertEqual(col, 1)
        self.assertEqual(con.row(row).strip(), "")

    def test_early_ends(self):
        cases = [
            ("no configuration file", [], {},
             ["No Configuration file has been specified!"]),
            ("configuration file missing", ["NOSUCH.CFG"], {},
             ["File not found  Aborting......."]),
            ("drop file of no known kind", ["QUILLO.CFG"],
             {"QUILLO.CFG": b"C:\\BBS\\CALLER.TXT\r\nBoard\r\nAnn\r\nLee\r\n"},
             ["Configuration error!  You must specify the path to one of the following:",
              "DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS, or TRIBBS.SYS."]),
        ]
        for name, args, files, texts in cases:
            with self.subTest(name):
                with Door(start=False) as door:
                    for file_name, data in files.items():
                        door.write_file(file_name, data)
                    door.start(args)
                    self.assert_left_on_main_screen(door, texts)

    def test_leaving_the_game(self):
        with Door("LOCAL", rows=24, cols=60) as door:
            con = door.console
            con.wait_for(INTRO_PROMPT[:20], row=23)
            con.line("")
            con.wait_for("Move from", row=18)
            con.line("Q")
            con.wait_for("Would you like to see the Top Ten List?", row=11)
            con.send("n")
            # Cut to the width the terminal has: nothing wraps.
            self.assert_left_on_main_screen(door, [
                "Q U I L L O",
                "      Another of the Ravenhall Collection of Multi-BBS doo",
                "Returning you to DOS"])
            self.assertNotIn("doors, supporting", con.screen_text())


if __name__ == "__main__":
    unittest.main()
