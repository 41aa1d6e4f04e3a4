"""What the door writes to the caller, and how often.  A key's echo where
the cursor and colour already are is that one byte, an erase shows the
same screen as before, and a board redraw reaches a caller on standard
input and output in at most three write calls (counted by the kernel in
/proc/PID/io).  The caller's screen is read through pyte.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_door32  # noqa: E402
from board import pegs_on_screen  # noqa: E402
from harness import Door  # noqa: E402
from test_fd_session import prepared, to_board  # noqa: E402


def cells(term):
    """Every cell of the caller's screen with its attributes."""
    return [[term.cell(r, c) for c in range(1, 81)] for r in range(1, 24)]


def write_calls(pid):
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            key, value = line.split(":")
            if key == "syscw":
                return int(value)
    raise AssertionError("no syscw in /proc/%d/io" % pid)


class Frames(unittest.TestCase):
    def on_socket(self):
        """The door on the BBS's end of a connection handed over in
        DOOR32.SYS; the caller is a telnet client."""
        bbs_end, client = test_door32.connected_pair()
        self.addCleanup(bbs_end.close)
        door = Door(start=False, pass_fds=(bbs_end.fileno(),))
        self.addCleanup(door.close)
        door.write_file("QUILLO.CFG", test_door32.CONFIG)
        door.write_file("door32.sys", test_door32.door32_sys(2, bbs_end.fileno()))
        door.add_caller(client.detach(), test_door32.TelnetTerminal)
        door.start(["QUILLO.CFG"])
        return door

    def test_typing_and_erasing_at_the_move_prompt_over_a_socket(self):
        door = self.on_socket()
        caller = door.caller
        caller.wait_for("Press (ENTER) to Continue", row=23)
        caller.send(b"\r")
        caller.wait_for("Move from", row=18)
        door.wait_until(lambda: caller.cursor()[1] > 1, 10, "the cursor after the prompt")
        row, col = caller.cursor()
        before = cells(caller)

        caller.send(b"1")
        caller.wait_until(lambda: caller.row(row)[col - 1] == "1", what="the first echo")
        typed = len(caller.raw)
        caller.send(b"2")
        caller.wait_until(lambda: caller.row(row)[col] == "2", what="the second echo")
        self.assertEqual(bytes(caller.raw[typed:]), b"2",
                         "the cursor and colour were right: the digit alone")
        self.assertEqual(caller.cursor(), (row, col + 2))
        self.assertEqual(caller.colour(row, col), caller.colour(row, col + 1))

        caller.send(b"\x7f\x7f")
        caller.wait_until(lambda: caller.cursor() == (row, col), what="both erased")
        after = cells(caller)
        for r in range(23):
            for c in range(80):
                if r == row - 1 and c in (col - 1, col):
                    self.assertEqual(after[r][c].data, " ")
                else:
                    self.assertEqual(after[r][c], before[r][c], (r + 1, c + 1))

        # The read goes on where it was: the move is made.
        caller.send(b"5\r")
        caller.wait_until(lambda: caller.row(18)[12:14] == "to", what="to prompt")
        caller.send(b"17\r")
        caller.wait_for("Pegs Left = 31 ", row=16)

    def test_a_redraw_is_at_most_three_writes(self):
        door = prepared()
        self.addCleanup(door.close)
        door.start(["QUILLO.CFG", "/FD"])
        to_board(door)
        caller = door.caller
        door.wait_until(lambda: len(pegs_on_screen(caller)) == 32, 10, "the board")
        written = write_calls(door.pid)
        # The caller's screen starts blank, so the redraw shows whole.
        caller.screen.reset()
        caller.send(b"R\r")
        caller.wait_for("Move from", row=18)
        door.wait_until(lambda: len(pegs_on_screen(caller)) == 32, 10, "the redrawn board")
        calls = write_calls(door.pid) - written
        self.assertGreaterEqual(calls, 1)
        self.assertLessEqual(calls, 3, "write calls for one redraw")


if __name__ == "__main__":
    unittest.main()
