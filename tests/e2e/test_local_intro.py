"""The sysop's local session: intro, status line, first board, quitting."""

import os
import subprocess
import sys
import termios
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board import HOLES  # noqa: E402
from harness import Door  # noqa: E402

BRIGHT_WHITE, LIGHT_CYAN, LIGHT_RED, YELLOW = 15, 11, 12, 14
BLACK, WHITE, RED = 0, 7, 4


def start_local():
    door = Door("LOCAL")
    door.console.wait_for("Press (ENTER) to Continue", row=23)
    door.console.wait_for("HOME=Help", row=25)
    return door


class LocalIntro(unittest.TestCase):
    def test_intro_and_status_line(self):
        with start_local() as door:
            con = door.console
            # Centred texts: column (80 - length) / 2, remainder dropped.
            self.assertEqual(con.row(2), " " * 33 + "Q U I L L O" + " " * 36)
            for col in range(34, 45):
                self.assertEqual(con.colour(2, col), (BRIGHT_WHITE, BLACK, False))
            self.assertEqual(con.row(4).rstrip(), " " * 30 + "v2.3 Multi-BBS Door")
            self.assertEqual(con.colour(4, 31), (LIGHT_CYAN, BLACK, False))

            self.assertEqual(con.row(23).rstrip(), " " * 26 + "Press (ENTER) to Continue")
            self.assertEqual(con.colour(23, 27), (LIGHT_RED, BLACK, False))
            for col in range(34, 39):  # ENTER blinks in bright white
                self.assertEqual(con.colour(23, col), (BRIGHT_WHITE, BLACK, True), col)
            self.assertEqual(con.colour(23, 39), (LIGHT_RED, BLACK, False))

            # The status line: node number yellow on red, the rest black on
            # white, across both rows.
            self.assertTrue(con.row(24).startswith("1 (LOCAL) SysOp"), con.row(24))
            self.assertIn("Quillo v2.3", con.row(24))
            self.assertEqual(con.row(25)[59:68], "HOME=Help")
            self.assertEqual(con.colour(24, 1), (YELLOW, RED, False))
            for row, col in ((24, 3), (24, 80), (25, 1), (25, 60), (25, 80)):
                self.assertEqual(con.colour(row, col)[:2], (BLACK, WHITE), (row, col))

    def test_one_version_on_the_intro_the_status_line_and_the_command_line(self):
        # The number the door shows callers is the one `--version` and the
        # package carry.
        said = subprocess.run([os.environ["QUILLO_BIN"], "--version"], capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=60, check=True).stdout
        number = said.decode().removeprefix("quillo ").rstrip("\n")
        self.assertRegex(number, r"^[0-9]+(\.[0-9]+)+$")
        with start_local() as door:
            con = door.console
            self.assertEqual(con.row(4).strip(), "v%s Multi-BBS Door" % number)
            self.assertIn("Quillo v%s " % number, con.row(24))

    def test_board_after_enter(self):
        with start_local() as door:
            con = door.console
            con.line("")
            con.wait_for("Move from", row=18)
            con.wait_for("█" * 12, row=22)  # the bottom of the board: all drawn
            self.assertEqual(con.row(14).rstrip()[:8], "Move # 1")
            # The trailing blank after the count is written too.
            self.assertEqual(con.row(16)[:15], "Pegs Left = 32 ")
            for hole, (row, col) in HOLES.items():
                label = "%2d" % hole
                block = [con.row(row + k)[col - 1:col + 3] for k in range(3)]
                if hole == 17:
                    self.assertEqual(block, ["    ", " 17 ", "    "])
                    continue
                self.assertEqual(block, ["████", "█%s█" % label, "████"], hole)
                peg = LIGHT_RED if hole % 2 else BRIGHT_WHITE
                self.assertEqual(con.colour(row, col), (peg, BLACK, False), hole)
                self.assertEqual(con.colour(row + 1, col + 1), (BRIGHT_WHITE, BLACK, False))
            self.assertEqual(con.row(3)[44:55], "Q U I L L O")
            for row, text in ((6, "H = Instructions"), (8, "Q = Return to BBS"),
                              (10, "R = Redraw Puzzle"), (12, "S = Start Over")):
                self.assertEqual(con.row(row)[:len(text)], text)

    def test_quit_without_list_closes_and_restores_terminal(self):
        with start_local() as door:
            con = door.console
            con.line("")
            con.wait_for("Move from", row=18)
            con.line("Q")
            con.wait_for("Would you like to see the Top Ten List? [Y/n] > ", row=11)
            con.send("n")  # one key answers
            self.assertEqual(door.wait_exit(10), 0)

            # The closing screen was the last thing on the door's screen.
            last = con.screen.alt_snapshots[-1]
            self.assertIn("Q U I L L O", last)
            self.assertIn("Another of the Ravenhall Collection of Multi-BBS doors, supporting", last)
            self.assertIn("PCBoard, Gap, Wildcat!, QuickBBS, RBBS, Remote Access and more.", last)
            self.assertNotIn("Top Ten Scores", "\n".join(con.screen.alt_snapshots))

            # Back on the normal screen, which keeps the closing screen's
            # text, plain, without a colour or a mode left behind.
            self.assertFalse(con.screen.in_alternate)
            self.assertIn("Another of the Ravenhall Collection", con.screen_text())
            raw = bytes(con.raw)
            after = raw[raw.rfind(b"\x1b[?1049l") + 8:]
            self.assertNotIn(b"\x1b", after)
            self.assertIn(b"Returning you to DOS", after)
            self.assertGreater(raw.rfind(b"\x1b[?25h"), raw.rfind(b"\x1b[?25l"))
            self.assertGreater(raw.rfind(b"\x1b[?7h"), raw.rfind(b"\x1b[?7l"))
            self.assertFalse(con.cell(1, 1).blink)

            # The line discipline is as it was before the door took it.
            before, after = door.initial_termios, door.console_termios()
            for index, name in ((0, "iflag"), (1, "oflag"), (3, "lflag")):
                self.assertEqual(after[index], before[index], name)
            self.assertTrue(after[3] & termios.ECHO and after[3] & termios.ICANON)


if __name__ == "__main__":
    unittest.main()
