"""A caller idle at the board on a node nobody watches: the caller's
connection is the door's standard input and output (/FD on a loopback
socket), so the door has no terminal of its own.  It sleeps until
something is due: it does not wake for a 30-second mark of the clock.  A
watcher who then attaches sees the status line as it is now: the clock and
the minutes left of the moment, not those of when it was last drawn.

Wake-ups are counted as the door's voluntary context switches
(/proc/PID/status): each sleep that ends is one.  The idle window spans a
30-second mark, where a door that refreshes its status line on the marks
wakes at least once; the unit tests follow the other deadlines (the port
refresh, the limits) on the fake clock.
"""
import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door  # noqa: E402
from test_fd_session import CONFIG, DOOR_SYS, TIME_LEFT, door_sys, to_board  # noqa: E402
from test_watch import SOCKET, minutes_left, pump_all  # noqa: E402

# The idle window begins this many seconds before a 30-second mark of the
# wall clock and lasts twice as long, so the mark lies well inside it.
BEFORE_MARK = 5


def voluntary_switches(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    raise AssertionError("no voluntary_ctxt_switches for pid %d" % pid)


def wall_minute():
    return int(time.time() // 60)


class IdleNode(unittest.TestCase):
    def test_an_unwatched_idle_node_sleeps_and_a_watcher_sees_it_current(self):
        with socket.create_server(("127.0.0.1", 0)) as server:
            client = socket.create_connection(server.getsockname())
            bbs_end, _ = server.accept()
        self.addCleanup(bbs_end.close)
        door = Door(start=False, stdio_fd=bbs_end.fileno())
        self.addCleanup(door.close)
        door.write_file("QUILLO.CFG", CONFIG)
        door.write_file("door.sys", door_sys(DOOR_SYS))
        door.add_caller(client.detach())
        started_by = wall_minute()
        door.start(["QUILLO.CFG", "/FD"])
        started_after = wall_minute()
        to_board(door)
        door.wait_until(lambda: os.path.exists(door.path(SOCKET)), 10, "the node's console")

        # The caller's side is pumped throughout; the door sends nothing.
        while not 30 - BEFORE_MARK - 1 <= time.time() % 30 < 30 - BEFORE_MARK:
            door.pump(0.2)
        before = voluntary_switches(door.pid)
        idle_from = time.monotonic()
        while time.monotonic() - idle_from < 2 * BEFORE_MARK:
            door.pump(0.5)
        woke = voluntary_switches(door.pid) - before
        self.assertEqual(woke, 0, "wake-ups of the idle node over a 30-second mark")
        self.assertEqual(door.caller.row(18).strip()[:9], "Move from")

        # A watcher attaches: the status line it sees is current.
        clock_by = time.strftime("%H:%M")
        minute_by = wall_minute()
        w = Door("watch", "1", cwd=door.dir)
        self.addCleanup(w.close)
        pump_all([door, w], lambda: "ANN LEE" in w.console.row(24),
                 what="the watcher's picture")
        clock_after = time.strftime("%H:%M")
        minute_after = wall_minute()
        shown_clock = w.console.row(25).split()[-1]
        self.assertIn(shown_clock, (clock_by, clock_after), w.console.row(25))
        allowed = int(DOOR_SYS[TIME_LEFT])
        self.assertGreaterEqual(minutes_left(w.console), allowed - (minute_after - started_by))
        self.assertLessEqual(minutes_left(w.console), allowed - (minute_by - started_after))


if __name__ == "__main__":
    unittest.main()
