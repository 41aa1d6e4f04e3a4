"""A caller whose connection stops taking output (a full TCP window): the
door's write waits, and meanwhile the node stays the sysop's.  The caller
is a real loopback TCP connection with small buffers whose client side
stops reading while it keeps asking for screens.  The node's own keyboard
and a `quillo watch` watcher are served during the stall (the time keys
act, a watcher attaches and sees the node), and F8, the time limit or a
hang-up signal end the visit at once, the drop file written back.
"""

import fcntl
import os
import signal
import socket
import struct
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door  # noqa: E402
from test_door32 import door32_sys  # noqa: E402
from test_fd_session import (CONFIG, DOOR_SYS, TIME_LEFT, assert_written_back,  # noqa: E402
                             door_sys, to_board)
from test_watch import SOCKET, exited, minutes_left, pump_all  # noqa: E402

DOOR32_CONFIG = b"door32.sys\nTest BBS\nSam\nSysop\n"
UP, DOWN, F8 = b"\x1b[A", b"\x1b[B", b"\x1b[19~"


def small_connection():
    """A loopback TCP connection whose buffers hold only a few screens:
    (the BBS's end, the caller's end)."""
    with socket.create_server(("127.0.0.1", 0)) as server:
        client = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        client.connect(server.getsockname())
        bbs_end, _ = server.accept()
    bbs_end.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
    return bbs_end, client


def shown_minutes(term):
    """The minutes left on the status line; None while it is not drawn."""
    try:
        return minutes_left(term)
    except (IndexError, ValueError):
        return None


def unsent(sock):
    """Bytes the door has written that the connection has not delivered."""
    return struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.TIOCOUTQ, b"\0" * 4))[0]


def stall(test, door, bbs_end):
    """The caller stops reading and asks for help screens far beyond what
    the connection holds; returns once the door sleeps with its output
    standing still, unsent: it waits to write."""
    caller = door.caller.master
    door.caller.stop_reading()
    try:
        os.write(caller, b"h\r" * 4096)
    except BlockingIOError:
        pass
    still, last = 0, -1
    deadline = time.monotonic() + 20
    while still < 5:
        test.assertLess(time.monotonic(), deadline, "the door never blocked")
        time.sleep(0.05)
        with open("/proc/%d/stat" % door.pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        waiting = unsent(bbs_end)
        still = still + 1 if state == "S" and waiting > 0 and waiting == last else 0
        last = waiting


class StalledCaller(unittest.TestCase):
    def door_on_socket(self, lines=DOOR_SYS):
        """A DOOR.SYS caller on the connection as standard input and output
        (/FD), at the board; returns the door and the BBS's end."""
        bbs_end, client = small_connection()
        self.addCleanup(bbs_end.close)
        door = Door(start=False, stdio_fd=bbs_end.fileno())
        self.addCleanup(door.close)
        door.write_file("QUILLO.CFG", CONFIG)
        door.write_file("door.sys", door_sys(lines))
        door.add_caller(client.detach())
        door.start(["QUILLO.CFG", "/FD"])
        to_board(door)
        door.wait_until(lambda: os.path.exists(door.path(SOCKET)), 10, "the node's console")
        return door, bbs_end

    def watcher(self, door):
        w = Door("watch", "1", cwd=door.dir)
        self.addCleanup(w.close)
        pump_all([door, w], lambda: "ANN LEE" in w.console.row(24),
                 what="the watcher's picture of the stalled node")
        return w

    def test_the_nodes_own_keyboard_during_a_stall(self):
        # DOOR32.SYS hands the connection over; the sysop's console is the
        # door's terminal.  Up gives five minutes at once, F8 ends the visit.
        bbs_end, client = small_connection()
        self.addCleanup(bbs_end.close)
        door = Door(start=False, pass_fds=(bbs_end.fileno(),))
        self.addCleanup(door.close)
        door.write_file("QUILLO.CFG", DOOR32_CONFIG)
        door.write_file("door32.sys", door32_sys(2, bbs_end.fileno()))
        door.add_caller(client.detach())
        door.start(["QUILLO.CFG"])
        to_board(door)
        stall(self, door, bbs_end)
        console = door.console
        console.wait_until(lambda: shown_minutes(console) is not None, 10, "the status line")
        before = shown_minutes(console)
        console.send(UP)
        console.wait_until(lambda: shown_minutes(console) == before + 5, 10,
                           "five more minutes on the status line")
        pid = door.pid
        console.send(F8)
        self.assertEqual(door.wait_exit(10), 0)
        self.assertEqual(sorted(os.listdir(door.dir)), ["QUILLO.CFG", "door32.sys"],
                         "nothing written back, no error log")
        with self.assertRaises(ProcessLookupError, msg="no process left behind"):
            os.killpg(pid, 0)

    def test_a_watcher_attaches_and_ends_the_visit_with_f8(self):
        door, bbs_end = self.door_on_socket()
        stall(self, door, bbs_end)
        w = self.watcher(door)
        w.console.send(F8)
        pump_all([door, w], lambda: exited(w) and not door.running(), what="both to end")
        self.assertEqual(door._exit_code, 0)
        self.assertEqual(w._exit_code, 0)
        self.assertIn("Node 1: the session has ended", w.console.screen_text())
        assert_written_back(self, door)
        self.assertEqual(door.stderr_bytes(), b"")

    def test_the_time_limit_during_a_stall(self):
        # Six minutes left; the watcher's Down takes five: under two, the
        # visit ends at the next check, and the BBS learns the minute left.
        lines = list(DOOR_SYS)
        lines[TIME_LEFT] = "6"
        door, bbs_end = self.door_on_socket(lines)
        stall(self, door, bbs_end)
        w = self.watcher(door)
        w.console.send(DOWN)
        pump_all([door, w], lambda: exited(w) and not door.running(), what="both to end")
        self.assertEqual(door._exit_code, 0)
        written = door.read_file("door.sys").decode("cp437").split("\n")
        self.assertEqual(written[TIME_LEFT], "1")

    def test_a_hang_up_signal_during_a_stall(self):
        door, bbs_end = self.door_on_socket()
        stall(self, door, bbs_end)
        os.kill(door.pid, signal.SIGHUP)
        self.assertEqual(door.wait_exit(10), 0)
        assert_written_back(self, door)


if __name__ == "__main__":
    unittest.main()
