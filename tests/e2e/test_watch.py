"""`quillo watch [NODE]`: the sysop's console of a running node on another
terminal.  A DOOR.SYS caller plays in /FD mode on one pseudo-terminal (no
console there); `quillo watch` runs on another in the door's folder and
shows the caller's board and the status line, takes the sysop's keys
(time, chat, F8), detaches with Ctrl-] and gives its terminal back as it
found it on every way out.
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door  # noqa: E402
from test_fd_session import CONFIG, DOOR_SYS, TIME_LEFT, door_sys, prepared, to_board  # noqa: E402

SOCKET = "quillo-node1.sock"
UP, F8, F10 = b"\x1b[A", b"\x1b[19~", b"\x1b[21~"
DETACH = b"\x1d"


def pump_all(procs, until, timeout=10.0, what="condition"):
    """Reads every terminal of every process until `until()` holds."""
    deadline = time.monotonic() + timeout
    while not until():
        if time.monotonic() > deadline:
            dumps = "\n".join(p.dump() for p in procs)
            raise AssertionError("timed out waiting for %s\n%s" % (what, dumps))
        for p in procs:
            p.pump(0.02)


def exited(proc):
    return proc._exit_code is not None and (proc.console is None or proc.console.closed)


def minutes_left(term):
    # The second status row ends with the minutes left and the clock.
    return int(term.row(25).split()[-2])


class WatchCommandTest(unittest.TestCase):
    def run_watch(self, folder, *args):
        w = Door("watch", *args, cwd=folder)
        code = w.wait_exit()
        text = w.console.screen_text()
        self.assertEqual(w.console_termios(), w.initial_termios)
        self.assertFalse(w.console.screen.alt_snapshots, "the terminal was never taken")
        w.close()
        return code, text

    def test_nothing_to_watch(self):
        door = Door(stdio_caller=True, start=False)  # only for its folder
        try:
            # A socket file left by a door that died: skipped, not attached.
            stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            stale.bind(door.path("quillo-node4.sock"))
            stale.close()
            cases = [
                ((), 1, "no node is running in this folder"),
                (("3",), 1, "node 3 is not running in this folder"),
                (("4",), 1, "node 4 is not running in this folder"),
                (("0",), 2, "usage: quillo watch [NODE]"),
                (("one",), 2, "usage: quillo watch [NODE]"),
                (("1", "2"), 2, "usage: quillo watch [NODE]"),
            ]
            for args, code, said in cases:
                with self.subTest(args=args):
                    got, text = self.run_watch(door.dir, *args)
                    self.assertEqual(got, code)
                    self.assertIn(said, text)
        finally:
            door.close()

    def test_a_door_of_another_user_gets_no_keys(self):
        # A door of user 65533: its socket is its own; a watcher of user
        # 65534 is not let near it.  Root watches the doors of the folder's
        # owner, and of no other user.
        door = Door(start=False, user=65533)
        try:
            os.chmod(door.dir, 0o777)
            door.start(["LOCAL"])
            door.console.wait_for("Q U I L L O")
            door.wait_until(lambda: os.path.exists(door.path(SOCKET)), 10, "the socket")
            for args, user, said in (
                    (("1",), 65534, "not attached: quillo-node1.sock is owned by uid 65533, "
                                    "not by this user."),
                    ((), 65534, "1              refused: quillo-node1.sock is owned by uid 65533"),
                    (("1",), None, "not attached: quillo-node1.sock is owned by uid 65533, "
                                   "not by root or the folder's owner.")):
                with self.subTest(args=args, user=user):
                    w = Door("watch", *args, cwd=door.dir, user=user, cols=132)
                    self.assertEqual(w.wait_exit(), 1)
                    self.assertIn(said, w.console.screen_text())
                    self.assertFalse(w.console.screen.alt_snapshots)
                    w.close()
            os.chown(door.dir, 65533, 65533)
            w = Door("watch", "1", cwd=door.dir)
            try:
                pump_all([door, w], lambda: "Q U I L L O" in w.console.screen_text(),
                         what="root's watcher to see the door")
            finally:
                w.close()
        finally:
            door.close()

    def test_help_names_the_watcher(self):
        w = Door("--help")
        w.wait_exit()
        said = bytes(w.console.raw).decode()
        self.assertIn("quillo watch [NODE]", said)
        self.assertIn("Ctrl-]", said)
        w.close()


class WatchSessionTest(unittest.TestCase):
    def setUp(self):
        self.door = prepared()
        self.door.start(["QUILLO.CFG", "/FD"])
        self.watchers = []
        to_board(self.door)
        self.door.wait_until(lambda: os.path.exists(self.door.path(SOCKET)), 10,
                             "the node's console socket")

    def tearDown(self):
        for w in self.watchers:
            w.close()
        self.door.close()

    def watcher(self, *args):
        w = Door("watch", *args, cwd=self.door.dir)
        self.watchers.append(w)
        return w

    def pump(self, until, what, timeout=10.0):
        pump_all([self.door] + self.watchers, until, timeout, what)

    def test_watch_play_chat_detach_and_end(self):
        caller = self.door.caller
        w = self.watcher("1")
        screen = w.console
        self.pump(lambda: "Move from" in screen.row(18) and "ANN LEE" in screen.row(24),
                  "the caller's board and name at the watcher")
        self.assertTrue(screen.screen.in_alternate)

        # Up gives the caller five minutes more.
        before = minutes_left(screen)
        screen.send(UP)
        self.pump(lambda: minutes_left(screen) == before + 5, "five more minutes")

        # A second watcher is told who watches; the first goes on.
        busy = self.watcher("1")
        self.pump(lambda: exited(busy), "the second watcher to give up")
        self.assertEqual(busy._exit_code, 1)
        self.assertIn("node 1 is being watched", busy.console.screen_text())
        self.assertFalse(busy.console.screen.alt_snapshots)
        self.assertEqual(busy.console_termios(), busy.initial_termios)

        # Chat: both sides see what either types.
        screen.send(F10)
        self.pump(lambda: "CHAT" in caller.screen_text() and "CHAT" in screen.screen_text(),
                  "chat on both sides")
        screen.send(b"hi there\r")
        caller.send(b"hello sysop\r")
        self.pump(lambda: all(t in s.screen_text() for t in ("hi there", "hello sysop")
                              for s in (screen, caller)), "both lines on both sides")
        screen.send(b"\x1b")  # chat ends
        self.pump(lambda: "CHAT ended" in caller.screen_text(), "the end of the chat")

        # Ctrl-] leaves the door running.
        screen.send(DETACH)
        self.pump(lambda: exited(w), "the watcher to detach")
        self.assertEqual(w._exit_code, 0)
        self.assertFalse(screen.screen.in_alternate)
        self.assertIn("Detached from node 1; the door goes on.", screen.screen_text())
        self.assertEqual(w.console_termios(), w.initial_termios)
        self.assertTrue(self.door.running())
        self.assertTrue(os.path.exists(self.door.path(SOCKET)))
        caller.wait_for("Press (ENTER) to Continue")
        caller.send(b"\r")  # the caller plays on: the board is drawn anew
        self.pump(lambda: "Move from" in caller.screen_text(), "the caller's board again")

        # A new watcher, found without a node number, ends the visit with F8.
        w2 = self.watcher()
        screen2 = w2.console
        self.pump(lambda: "ANN LEE" in screen2.screen_text(), "the second watcher's picture")
        screen2.send(F8)
        self.pump(lambda: "Thank you for using Quillo" in caller.screen_text(),
                  "the caller thanked")
        self.pump(lambda: exited(w2) and not self.door.running(), "both to end")
        self.assertEqual(self.door._exit_code, 0)
        self.assertEqual(w2._exit_code, 0)
        self.assertIn("Node 1: the session has ended", screen2.screen_text())
        self.assertFalse(screen2.screen.in_alternate)
        self.assertEqual(w2.console_termios(), w2.initial_termios)
        # The five minutes the watcher gave go back to the BBS.
        written = self.door.read_file("door.sys").decode("cp437").split("\n")
        self.assertIn(written[TIME_LEFT], ("50", "49"))
        self.assertEqual(sorted(os.listdir(self.door.dir)), ["QUILLO.CFG", "door.sys"],
                         "the socket gone, no temporary, no error log")

    def test_killed_watcher_gives_its_terminal_back(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig):
                w = self.watcher("1")
                self.pump(lambda: "Move from" in w.console.screen_text(), "the picture")
                os.kill(w.pid, sig)
                self.pump(lambda: exited(w), "the watcher to end")
                self.assertEqual(w._exit_code, 128 + sig)
                self.assertFalse(w.console.screen.in_alternate)
                self.assertEqual(w.console_termios(), w.initial_termios)
                self.assertTrue(self.door.running())
        # The door still serves a watcher afterwards.
        w = self.watcher("1")
        self.pump(lambda: "Move from" in w.console.screen_text(), "the picture again")

    def test_several_nodes_are_listed_not_attached(self):
        lines = list(DOOR_SYS)
        lines[3] = "2"  # the node
        lines[9] = "BO DIAZ"
        other = Door(stdio_caller=True, start=False, cwd=self.door.dir)
        self.watchers.append(other)
        other.write_file("QUILLO2.CFG", CONFIG.replace(b"door.sys", b"node2/door.sys"))
        os.mkdir(other.path("node2"))
        other.write_file("node2/door.sys", door_sys(lines))
        other.start(["QUILLO2.CFG", "/FD"])
        to_board(other)
        other.wait_until(lambda: os.path.exists(self.door.path("quillo-node2.sock")), 10,
                         "node 2's socket")
        w = self.watcher()
        self.pump(lambda: exited(w), "the list")
        self.assertEqual(w._exit_code, 0)
        rows = [r.rstrip() for r in w.console.screen.display]
        self.assertEqual(rows[0].split(), ["Node", "Caller", "Minutes", "left", "Watched", "by"])
        self.assertRegex(rows[1], r"^1 +ANN LEE +4[45]$")
        self.assertRegex(rows[2], r"^2 +BO DIAZ +4[45]$")
        self.assertEqual(rows[3], "quillo watch NODE attaches to one of them.")
        self.assertFalse(w.console.screen.alt_snapshots)
        self.assertEqual(w.console_termios(), w.initial_termios)

    def test_silent_connections_do_not_lock_a_watcher_out(self):
        # Eight connections that take the hello and say nothing fill the
        # door's places; they are let go after a few seconds and the
        # watcher queued behind them gets in.
        silent = []
        try:
            for _ in range(8):
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                silent.append(s)
                s.connect(self.door.path(SOCKET))
                s.settimeout(10)
                self.assertEqual(s.recv(1), b"H", "the door took the connection in")
            w = self.watcher("1")
            self.pump(lambda: "Move from" in w.console.row(18), "the watcher's picture", timeout=30)
            self.assertTrue(w.running())
            for s in silent:
                s.settimeout(10)
                while s.recv(65536):
                    pass  # the rest of the hello, then the end: let go
        finally:
            for s in silent:
                s.close()

    def test_a_resized_watcher_is_drawn_anew(self):
        w = self.watcher("1")
        self.pump(lambda: "ANN LEE" in w.console.row(24), "the picture")
        w.resize(24, 80)
        w.console.send(b"\x1b[B")  # any change of picture: Down takes time away
        self.pump(lambda: "ANN LEE" in w.console.row(24) and
                  "Move from" in w.console.row(18), "the picture on 24 rows")


class LeftOverDoorTest(unittest.TestCase):
    """A BBS that forgets to end a door: the next caller's door on the same
    node takes the node's name; the forgotten one stays reachable under
    its own, quillo-node1.<pid>.sock, is listed as older, and a watcher
    attached by that name ends it with F8."""

    def setUp(self):
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            p.close()

    def start(self, proc):
        self.procs.append(proc)
        return proc

    def watcher(self, folder, *args):
        return self.start(Door("watch", *args, cwd=folder))

    def pump(self, until, what, timeout=10.0):
        pump_all(self.procs, until, timeout, what)

    def test_the_newest_door_holds_the_node_and_an_older_one_can_be_ended(self):
        old = self.start(prepared())
        old.start(["QUILLO.CFG", "/FD"])
        to_board(old)
        old.wait_until(lambda: os.path.exists(old.path(SOCKET)), 10, "node 1's socket")
        folder = old.dir
        own = "quillo-node1.%d.sock"

        lines = list(DOOR_SYS)
        lines[9] = "BO DIAZ"
        new = self.start(Door(stdio_caller=True, start=False, cwd=folder))
        new.write_file("NEXT.CFG", CONFIG.replace(b"door.sys", b"next/door.sys"))
        os.mkdir(new.path("next"))
        new.write_file("next/door.sys", door_sys(lines))
        new.start(["NEXT.CFG", "/FD"])
        to_board(new)
        same = lambda a, b: os.path.exists(a) and os.path.exists(b) and os.path.samefile(a, b)  # noqa: E731
        new.wait_until(lambda: same(new.path(SOCKET), new.path(own % new.pid)), 10,
                       "the node's name to be the new door's")

        listing = self.watcher(folder)
        self.pump(lambda: exited(listing), "the list")
        self.assertEqual(listing._exit_code, 0)
        rows = [r.rstrip() for r in listing.console.screen.display]
        self.assertRegex(rows[1], r"^1 +BO DIAZ +4[45]$")
        self.assertRegex(rows[2], r"^1\.%d +ANN LEE +4[45] +older$" % old.pid)

        # The node's number reaches the live caller.
        live = self.watcher(folder, "1")
        self.pump(lambda: "BO DIAZ" in live.console.row(24), "the live caller at the watcher")
        live.console.send(DETACH)
        self.pump(lambda: exited(live), "the watcher to detach")

        # The older door's name reaches the forgotten one; F8 ends it.
        stale = self.watcher(folder, "1.%d" % old.pid)
        self.pump(lambda: "ANN LEE" in stale.console.row(24), "the forgotten visit at the watcher")
        stale.console.send(F8)
        self.pump(lambda: exited(stale) and not old.running(), "the forgotten door to end")
        self.assertEqual(old._exit_code, 0)
        self.assertIn("Node 1.%d: the session has ended" % old.pid, stale.console.screen_text())
        written = old.read_file("door.sys").decode("cp437").split("\n")
        self.assertIn(written[TIME_LEFT], ("45", "44"))
        # The forgotten door took its own name with it, and only that.
        self.assertEqual(sorted(os.listdir(folder)),
                         sorted(["NEXT.CFG", "QUILLO.CFG", "door.sys", "next", SOCKET, own % new.pid]))
        self.assertTrue(new.running())
        again = self.watcher(folder, "1")
        self.pump(lambda: "BO DIAZ" in again.console.row(24), "the live caller again")
        again.console.send(DETACH)
        self.pump(lambda: exited(again), "the watcher to detach")

        new.caller.hang_up()
        self.pump(lambda: not new.running(), "the new door to end")
        self.assertEqual(sorted(os.listdir(folder)), ["NEXT.CFG", "QUILLO.CFG", "door.sys", "next"])


if __name__ == "__main__":
    unittest.main()
