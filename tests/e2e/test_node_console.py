"""The node's console socket of a running door, seen from a watcher's side
of the socket: the door listens on quillo-node<N>.sock in its working
folder (owner only), says who is on, sends the picture its local console
would show (also with /FD, where the node has no terminal), takes the
watcher's keys as the sysop's, tells how the session ended, and leaves no
socket file behind however it ends.
"""

import os
import select
import signal
import socket
import stat
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door  # noqa: E402
from test_fd_session import prepared, to_board  # noqa: E402

SOCKET = "quillo-node1.sock"
FRAME_SIZE = 25 * 80 * 2 + 3


def encode(kind, payload=b""):
    return kind + struct.pack("<I", len(payload)) + payload


class Watcher:
    def __init__(self, door):
        self.door = door
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(door.path(SOCKET))
        self.buffer = b""
        self.closed = False
        self.frame = None

    def send(self, kind, payload=b""):
        self.sock.sendall(encode(kind, payload))

    def _messages(self):
        while len(self.buffer) >= 5:
            kind = self.buffer[:1]
            (n,) = struct.unpack("<I", self.buffer[1:5])
            if len(self.buffer) < 5 + n:
                return
            payload = self.buffer[5:5 + n]
            self.buffer = self.buffer[5 + n:]
            if kind == b"F":
                self.frame = payload
            yield kind, payload

    def wait_for(self, predicate, what, timeout=10.0):
        """Reads messages, pumping the door's terminals, until predicate
        holds for one; returns it."""
        deadline = time.monotonic() + timeout
        while True:
            for message in self._messages():
                if predicate(message):
                    return message
            left = deadline - time.monotonic()
            if left <= 0 or self.closed:
                raise AssertionError("no %s from the node's console\n%s" % (what, self.door.dump()))
            self.door.pump(0)
            r, _, _ = select.select([self.sock], [], [], min(left, 0.05))
            if r:
                data = self.sock.recv(65536)
                if not data:
                    self.closed = True
                self.buffer += data

    def frame_row(self, row):
        return bytes(self.frame[((row - 1) * 80 + c) * 2] for c in range(80)).decode("cp437")

    def close(self):
        self.sock.close()


class NodeConsole(unittest.TestCase):
    def test_a_watcher_of_a_node_without_terminal_ends_the_visit_with_f8(self):
        with prepared() as door:
            door.start(["QUILLO.CFG", "/FD"])
            to_board(door)
            mode = os.lstat(door.path(SOCKET)).st_mode
            self.assertTrue(stat.S_ISSOCK(mode))
            self.assertEqual(stat.S_IMODE(mode), 0o600)
            watcher = Watcher(door)
            _, hello = watcher.wait_for(lambda m: m[0] == b"H", "hello")
            node, name, minutes, who = hello.decode("cp437").split("\t")
            self.assertEqual((node, name, who), ("1", "ANN LEE", ""))
            self.assertIn(minutes, ("45", "44"))
            watcher.send(b"A")
            watcher.wait_for(lambda m: m[0] == b"F", "frame")
            self.assertEqual(len(watcher.frame), FRAME_SIZE)
            # The caller's screen and the status line, as the console has them.
            self.assertIn("Move from", watcher.frame_row(18))
            self.assertIn("ANN LEE", watcher.frame_row(24))
            watcher.send(b"K", b"\x1b[19~")
            _, how = watcher.wait_for(lambda m: m[0] == b"E", "end")
            self.assertEqual(how, b"The sysop ended the visit.")
            door.caller.wait_for("Thank you for using")
            self.assertEqual(door.wait_exit(10), 0)
            watcher.close()
            self.assertFalse(os.path.lexists(door.path(SOCKET)))
            self.assertEqual(door.stderr_bytes(), b"")

    def test_a_watcher_that_detaches_leaves_the_caller_playing(self):
        with prepared() as door:
            door.start(["QUILLO.CFG", "/FD"])
            to_board(door)
            watcher = Watcher(door)
            watcher.send(b"A")
            watcher.wait_for(lambda m: m[0] == b"F", "frame")
            watcher.send(b"D")
            watcher.close()
            door.caller.line("5")
            door.caller.wait_until(lambda: door.caller.row(18)[12:14] == "to", what="to prompt")
            door.caller.hang_up()
            self.assertEqual(door.wait_exit(10), 0)
            self.assertFalse(os.path.lexists(door.path(SOCKET)))

    def test_the_socket_goes_however_the_door_ends(self):
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name), prepared() as door:
                door.start(["QUILLO.CFG", "/FD"])
                to_board(door)
                self.assertTrue(os.path.lexists(door.path(SOCKET)))
                own = door.path("quillo-node1.%d.sock" % door.pid)
                self.assertTrue(os.path.samefile(own, door.path(SOCKET)))
                os.kill(door.pid, sig)
                self.assertEqual(door.wait_exit(10), 0)
                self.assertEqual([n for n in os.listdir(door.dir) if n.startswith("quillo-node")], [],
                                 "both names gone")

    def test_a_local_game_has_a_console_too(self):
        with Door("LOCAL") as door:
            door.console.wait_for("Q U I L L O")
            watcher = Watcher(door)
            _, hello = watcher.wait_for(lambda m: m[0] == b"H", "hello")
            self.assertTrue(hello.startswith(b"1\t"))
            watcher.send(b"A")
            watcher.wait_for(lambda m: m[0] == b"F", "frame")
            self.assertIn("Q U I L L O", "".join(watcher.frame_row(r) for r in range(1, 24)))
            watcher.close()


if __name__ == "__main__":
    unittest.main()
