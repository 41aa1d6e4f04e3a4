"""The caller's line opened by the door itself (direct mode): the device the
drop file's port names (TRELLIS_COM<n>), here a pseudo-terminal, and a
device that cannot be opened.  The sysop's console is the door's terminal.
"""

import os
import signal
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door, RenameWatch  # noqa: E402

F8 = "\x1b[19~"
from test_fd_session import CONFIG, DOOR_SYS, RENAME_BOUND, assert_written_back, door_sys  # noqa: E402


def prepared(**options):
    door = Door(start=False, **options)
    door.write_file("QUILLO.CFG", CONFIG)
    door.write_file("door.sys", door_sys(DOOR_SYS))
    return door


def modes(attrs):
    return attrs[0], attrs[1], attrs[3]  # iflag, oflag, lflag


class DirectLink(unittest.TestCase):
    def test_a_device_that_cannot_be_opened_is_a_line_without_carrier(self):
        # As a PC port with nothing on it: the caller counts as gone at
        # once, and the drop file goes back to the BBS.
        with prepared(env={"TRELLIS_COM1": "/nonexistent/ttyQ0"}) as door:
            door.start(["QUILLO.CFG"])
            door.console.wait_for("Carrier lost ... Loading Test BBS")
            self.assertEqual(door.wait_exit(10), 0)
            assert_written_back(self, door)

    def test_the_bbs_ends_the_visit_by_signal(self):
        with prepared(caller=True) as door:
            line_before = termios.tcgetattr(door._caller_slave)
            door.start(["QUILLO.CFG"])
            door.caller.wait_for("Press (ENTER) to Continue", row=23)
            door.caller.line("")
            door.caller.wait_for("Move from", row=18)
            door.console.wait_for("ANN LEE", row=24)
            watch = RenameWatch(door.dir)
            try:
                sent = time.monotonic()
                os.kill(door.pid, signal.SIGTERM)
                renamed = watch.wait_for("door.sys", 10)
            finally:
                watch.close()
            self.assertIsNotNone(renamed, "the drop file was not replaced")
            print("SIGTERM to door.sys renamed (direct): %.1f ms" % ((renamed - sent) * 1000),
                  file=sys.stderr)
            self.assertLess(renamed - sent, RENAME_BOUND)
            self.assertEqual(door.wait_exit(10), 0)
            assert_written_back(self, door)
            # The sysop's terminal and the caller's line as they were.
            self.assertEqual(modes(door.console_termios()), modes(door.initial_termios))
            self.assertEqual(modes(termios.tcgetattr(door._caller_slave)), modes(line_before))

    def test_the_line_goes_back_exactly_as_found_hupcl_included(self):
        # A BBS that hangs the modem up by closing the port needs HUPCL
        # still set once the door has gone; while the door runs it is off.
        with prepared(caller=True) as door:
            found = termios.tcgetattr(door._caller_slave)
            found[2] |= termios.HUPCL
            termios.tcsetattr(door._caller_slave, termios.TCSANOW, found)
            found = termios.tcgetattr(door._caller_slave)
            door.start(["QUILLO.CFG"])
            door.caller.wait_for("Press (ENTER) to Continue", row=23)
            self.assertEqual(termios.tcgetattr(door._caller_slave)[2] & termios.HUPCL, 0)
            door.caller.line("")
            door.caller.wait_for("Move from", row=18)
            door.console.send(F8)
            self.assertEqual(door.wait_exit(10), 0)
            assert_written_back(self, door)
            self.assertEqual(termios.tcgetattr(door._caller_slave), found)


if __name__ == "__main__":
    unittest.main()
