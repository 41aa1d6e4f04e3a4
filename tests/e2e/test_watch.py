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
        # 65534 is not let near it, root is.
        door = Door(start=False, user=65533)
        try:
            os.chmod(door.dir, 0o777)
            door.start(["LOCAL"])
            door.console.wait_for("Q U I L L O")
            door.wait_until(lambda: os.path.exists(door.path(SOCKET)), 10, "the socket")
            for args, said in ((("1",), "node 1 is not open to this user"),
                               ((), "node 1 runs as another user; skipped.")):
                with self.subTest(args=args):
                    w = Door("watch", *args, cwd=door.dir, user=65534)
                    self.assertEqual(w.wait_exit(), 1)
                    self.assertIn(said, w.console.screen_text())
                    self.assertFalse(w.console.screen.alt_snapshots)
                    w.close()
            w = Door("watch", "1", cwd=door.dir)
            try:
                pump_all([door, w], lambda: "Q U I L L O" in w.console.screen_text(),
                         what="root's watcher to see the door")
            finally:
                w.close()
        finally:
            door.close()

    def test_a_socket_planted_by_another_user_gets_no_keys(self):
        # Someone else's listener, open to all, under a node's name: the
        # watcher of user 65534 sends it nothing.
        folder = tempfile.mkdtemp(prefix="quillo-e2e-")
        os.chmod(folder, 0o777)
        planter = subprocess.Popen(
            [sys.executable, "-c",
             "import os, socket, sys\n"
             "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
             "s.bind('quillo-node1.sock'); os.chmod('quillo-node1.sock', 0o777)\n"
             "s.listen(4); print('ready', flush=True)\n"
             "c, _ = s.accept(); got = c.recv(100)\n"
             "sys.stdout.write('got %r\\n' % got)\n"],
            cwd=folder, stdout=subprocess.PIPE, text=True,
            preexec_fn=lambda: (os.setgroups([]), os.setgid(65533), os.setuid(65533)))
        try:
            self.assertEqual(planter.stdout.readline(), "ready\n")
            w = Door("watch", "1", cwd=folder, user=65534)
            self.assertEqual(w.wait_exit(), 1)
            self.assertIn("node 1's socket belongs to another user; not attached.",
                          w.console.screen_text())
            w.close()
            out, _ = planter.communicate(timeout=10)
            self.assertEqual(out, "got b''\n", "not a byte for the stranger")
        finally:
            if planter.poll() is None:
                planter.kill()
                planter.wait()
            shutil.rmtree(folder, ignore_errors=True)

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
        self.assertRegex(rows[1], r"^   1  ANN LEE +4[45]$")
        self.assertRegex(rows[2], r"^   2  BO DIAZ +4[45]$")
        self.assertEqual(rows[3], "quillo watch NODE attaches to one of them.")
        self.assertFalse(w.console.screen.alt_snapshots)
        self.assertEqual(w.console_termios(), w.initial_termios)

    def test_a_resized_watcher_is_drawn_anew(self):
        w = self.watcher("1")
        self.pump(lambda: "ANN LEE" in w.console.row(24), "the picture")
        w.resize(24, 80)
        w.console.send(b"\x1b[B")  # any change of picture: Down takes time away
        self.pump(lambda: "ANN LEE" in w.console.row(24) and
                  "Move from" in w.console.row(18), "the picture on 24 rows")


if __name__ == "__main__":
    unittest.main()
