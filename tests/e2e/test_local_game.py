"""Whole games on the sysop's console, and the files they leave behind."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board import HOLES, jumped_hole, pegs_on_screen  # noqa: E402
from harness import Door  # noqa: E402

LIGHT_RED, BLACK = 12, 0

# A perfect game from the start position (found by a depth-first search):
# 31 jumps, the last peg lands in the centre hole 17.
PERFECT = [(5, 17), (8, 10), (1, 9), (3, 1), (10, 8), (7, 9), (11, 3), (13, 11),
           (16, 4), (1, 9), (14, 16), (16, 4), (18, 16), (20, 18), (18, 6), (3, 11),
           (23, 9), (4, 16), (21, 23), (24, 22), (30, 18), (27, 25), (31, 23), (16, 28),
           (33, 31), (31, 23), (22, 24), (24, 26), (11, 25), (26, 24), (29, 17)]


def start_game():
    door = Door("LOCAL")
    con = door.console
    con.wait_for("Press (ENTER) to Continue", row=23)
    con.line("")
    con.wait_for("Move from", row=18)
    return door


def to_prompt_shown(con, source):
    col = 13 if source < 10 else 14
    return con.row(18)[col - 1:col + 1] == "to"


class LocalGame(unittest.TestCase):
    def test_refused_moves_and_help_keep_the_move(self):
        with start_game() as door:
            con = door.console
            # The centre is empty at the start: refused, and the same move
            # is asked again after the pause.
            con.line("17")
            con.wait_for("Invalid move!", row=18)
            self.assertEqual(con.colour(18, 1), (LIGHT_RED, BLACK, False))
            con.wait_for("Move from", row=18, timeout=6)
            self.assertTrue(con.row(14).startswith("Move # 1 "))

            # A chosen peg's label blinks; lower-case h at the second prompt
            # shows the instructions and the board comes back unchanged.
            con.line("5")
            con.wait_until(lambda: to_prompt_shown(con, 5), what="to prompt")
            self.assertTrue(con.cell(6, 35).blink and con.cell(6, 36).blink)
            con.line("h")
            con.wait_for("A perfect game ends with the one peg remaining in the center position!",
                         row=5)
            self.assertEqual(con.row(6).strip(), "")
            self.assertTrue(con.row(7).startswith(" The Pegs are removed by jumping"))
            con.wait_for("Press (ENTER) to Continue", row=23)
            con.line("")
            con.wait_until(lambda: pegs_on_screen(con) == set(HOLES) - {17}, what="full board")
            con.wait_for("Move from", row=18)
            self.assertTrue(con.row(14).startswith("Move # 1 "), con.row(14))
            self.assertFalse(con.cell(6, 35).blink)

            # An occupied target: the source label stops blinking before
            # the refusal shows.
            con.line(" 5")
            con.wait_until(lambda: to_prompt_shown(con, 5), what="to prompt")
            con.line("3")
            con.wait_for("Invalid move!", row=18)
            self.assertFalse(con.cell(6, 35).blink)
            con.wait_for("Move from", row=18, timeout=6)

            # "5x" reads as 5; then a legal jump over 10 into 17.
            con.line("5x")
            con.wait_until(lambda: to_prompt_shown(con, 5), what="to prompt")
            con.line("17")
            con.wait_for("Move # 2", row=14)
            con.wait_for("Pegs Left = 31 ", row=16)
            self.assertEqual(pegs_on_screen(con), set(HOLES) - {5, 10})

    def test_backspace_takes_back_a_digit(self):
        with start_game() as door:
            con = door.console
            # The terminal's Backspace key sends DEL.  Each echo and erase
            # must land where the input line stands, one cell per key.
            for key, shown in ((b"7", "7 "), (b"\x7f", "  "), (b"5", "5 "),
                               (b"2", "52"), (b"\x7f", "5 ")):
                con.send(key)
                con.wait_until(lambda: con.row(18)[10:12] == shown,
                               what="%r after %r" % (shown, key))
                self.assertEqual(con.cursor(), (18, 11 + len(shown.strip())))
            con.send("\r")
            con.wait_until(lambda: to_prompt_shown(con, 5), what="to prompt")
            self.assertTrue(con.cell(6, 35).blink)

    def test_perfect_game_is_recorded(self):
        with start_game() as door:
            con = door.console
            board = set(HOLES) - {17}
            for move, (src, dst) in enumerate(PERFECT, start=1):
                con.line(str(src))
                con.wait_until(lambda: to_prompt_shown(con, src), what="to prompt, move %d" % move)
                con.line(str(dst))
                board -= {src, jumped_hole(src, dst)}
                board.add(dst)
                if move == len(PERFECT):
                    break
                con.wait_for("Move # %d " % (move + 1), row=14)
                con.wait_for("Pegs Left = %d " % (32 - move), row=16)
                self.assertEqual(pegs_on_screen(con), board, "after move %d" % move)

            con.wait_for("Would you like to play again [y/N] ? ", row=20)
            score = "Your score for this game is 4093"
            # Centred over the board, which is not cleared around it.
            self.assertEqual(con.row(12)[23:].rstrip(), score)
            self.assertEqual(con.row(12)[:14], "S = Start Over")
            self.assertEqual(con.row(14)[:24], "!!!! A PERFECT Game !!!!")
            for col in (1, 24):
                self.assertEqual(con.colour(14, col), (LIGHT_RED, BLACK, True))
            # The board is still there around the messages.
            row, col = HOLES[32]
            self.assertEqual(con.row(row + 1)[col - 1:col + 3], " 32 ")

            con.send("N")
            con.wait_for("Would you like to see the Top Ten List? [Y/n] > ", row=11)
            con.line("")  # Enter accepts
            con.wait_for("Quillo Top Ten Scores", row=1)
            con.wait_for("=" * 79, row=14)
            self.assertEqual(con.row(4).rstrip(), " " * 10 + " 1. Sysop" + " " * 43 + "5000")
            self.assertEqual(con.colour(4, 12), (LIGHT_RED, BLACK, False))
            self.assertEqual(con.row(5).rstrip(), " " * 10 + " 2. NO NAME" + " " * 44 + "0")
            con.wait_for("Press (ENTER) to Continue", row=23)
            con.line("")
            self.assertEqual(door.wait_exit(10), 0)
            self.assertIn("Another of the Ravenhall Collection of Multi-BBS doors, supporting",
                          con.screen.alt_snapshots[-1])

            days = {time.localtime().tm_mday, time.localtime(time.time() - 60).tm_mday}
            self.assertIn(door.read_file("reset.dat"),
                          {b" %d \r\n" % d for d in days})

            self.assertEqual(door.read_file("QUILLO.BUL"),
                             b"QUILLO.BLT\r\n 5000 ,Sysop\r\n" + b" 0 ,NO NAME\r\n" * 9)

            plain = door.read_file("QUILLO.BLT").split(b"\r\n")
            self.assertEqual(len(plain), 15)  # 14 lines, each ended
            self.assertEqual(plain[-1], b"")
            self.assertNotIn(b"\n", b"".join(plain))
            self.assertEqual(plain[0], b" " * 29 + b"Quillo Top Ten Scores")
            self.assertRegex(plain[1], rb"^ {22}Last updated on \d\d-\d\d-\d{4} at \d\d:\d\d$")
            self.assertEqual(plain[2], b"=" * 79)
            self.assertEqual(plain[3], b" " * 10 + b" 1. Sysop" + b" " * 37 + b"      5000")
            self.assertEqual(plain[13], b"=" * 79)

            ansi = door.read_file("QUILLOG.BLT").split(b"\r\n")
            self.assertEqual(len(ansi), 15)
            self.assertEqual(ansi[-1], b"")
            self.assertEqual(ansi[3], b"\x1b[1;31;40m\x1b[11C 1. Sysop\x1b[1;31;40m\x1b[40C      5000")
            self.assertEqual(ansi[13], b"\x1b[1;33;40m" + b"\xcd" * 79)


if __name__ == "__main__":
    unittest.main()
