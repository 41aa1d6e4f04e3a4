"""`quillo watch` talks only to the door it names, and shows what doors and
drop files say as text, never as terminal commands.

Sockets planted by another user (also for a root sysop in a 1777 folder),
links to another folder's node, and a door that says it is another node
are listed as refused and never get a byte; a caller's name or a door's
message holding OSC, CSI and C1 bytes reaches the sysop's terminal as the
console's glyphs, without an ESC.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door  # noqa: E402
from test_fd_session import CONFIG, DOOR_SYS, door_sys, prepared, to_board  # noqa: E402

# A listener that passes for a door: it greets every connection with a
# hello and, should anything arrive, answers with the given message (a
# type byte and payload).  Once its standard input closes it takes in what
# is still pending and prints how many connections came and every byte
# they sent.
PLANTER = r"""
import os, select, socket, struct, sys
name, hello, reply = sys.argv[1], sys.argv[2].encode("latin-1"), sys.argv[3].encode("latin-1")
def message(kind_and_payload):
    return kind_and_payload[:1] + struct.pack("<I", len(kind_and_payload) - 1) + kind_and_payload[1:]
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(name)
os.chmod(name, 0o777)
s.listen(16)
print("ready", flush=True)
conns, accepted, got = [], 0, b""
def take(c):
    global got
    try:
        data = c.recv(65536)
    except BlockingIOError:
        return
    except ConnectionResetError:
        data = b""
    got += data
    if data and reply:
        try:
            c.sendall(message(reply))
        except OSError:
            pass
    if not data:
        conns.remove(c)
        c.close()
def accept():
    global accepted
    c, _ = s.accept()
    accepted += 1
    conns.append(c)
    if hello:
        try:
            c.sendall(message(b"H" + hello))
        except OSError:
            pass  # gone already: a watcher that refused it
done = False
while not done:
    r, _, _ = select.select([s, sys.stdin] + conns, [], [])
    if s in r:
        accept()
    for c in [c for c in conns if c in r]:
        take(c)
    done = sys.stdin in r
s.setblocking(False)
while True:
    try:
        accept()
    except BlockingIOError:
        break
for c in list(conns):
    c.setblocking(False)
    take(c)
print("accepted %d got %r" % (accepted, got), flush=True)
"""

ESC = 0x1B
# A name or a message as a hostile caller or door writes it: a window
# title (OSC ... BEL), clear screen and blink (CSI), the same as 8-bit C1
# bytes, and a clipboard write (OSC 52).
HOSTILE = b"\x1b]0;title\x07\x1b[2J\x1b[5m\x9b2J\x9d52;c;eA==\x9c"
OSC52 = b"\x1b]52;c;ZXZpbA==\x07"


def user_switch(uid):
    if uid is None:
        return None
    return lambda: (os.setgroups([]), os.setgid(uid), os.setuid(uid))


class Planter:
    def __init__(self, folder, name="quillo-node1.sock", hello=b"", reply=b"", user=None):
        self.proc = subprocess.Popen(
            [sys.executable, "-c", PLANTER, name, hello.decode("latin-1"), reply.decode("latin-1")],
            cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
            preexec_fn=user_switch(user))
        assert self.proc.stdout.readline() == "ready\n"

    def report(self):
        """What came: 'accepted N got b...'."""
        self.proc.stdin.close()
        out = self.proc.stdout.readline()
        self.proc.wait(timeout=10)
        return out.strip()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for f in (self.proc.stdin, self.proc.stdout):
            f.close()


def no_controls(test, raw):
    """The bytes a terminal got hold no ESC, no other C0 control but line
    ends, no DEL and no C1 control."""
    text = bytes(raw).decode("utf-8", "surrogateescape")
    bad = [c for c in text if (ord(c) < 0x20 and c not in "\r\n") or 0x7F <= ord(c) <= 0x9F or
           0xDC80 <= ord(c) <= 0xDCFF]  # a byte that is no UTF-8
    test.assertEqual(bad, [], "control characters reached the sysop's terminal")


class WatchTrustTest(unittest.TestCase):
    def setUp(self):
        self.folders = []
        self.closers = []

    def tearDown(self):
        for close in reversed(self.closers):
            close()
        for folder in self.folders:
            shutil.rmtree(folder, ignore_errors=True)

    def folder(self, mode=0o755):
        folder = tempfile.mkdtemp(prefix="quillo-e2e-")
        os.chmod(folder, mode)
        self.folders.append(folder)
        return folder

    def planter(self, folder, **options):
        p = Planter(folder, **options)
        self.closers.append(p.close)
        return p

    def watch(self, folder, *args, user=None):
        """Runs quillo watch to its end: exit code and screen text."""
        w = Door("watch", *args, cwd=folder, user=user, cols=132)
        code = w.wait_exit()
        self.assertFalse(w.console.screen.alt_snapshots, "the terminal was taken")
        self.assertEqual(w.console_termios(), w.initial_termios)
        text, raw = w.console.screen_text(), bytes(w.console.raw)
        w.close()
        return code, text, raw

    @unittest.skipUnless(os.geteuid() == 0, "needs root: a second local user plants the socket")
    def test_a_socket_planted_by_another_user_gets_nothing(self):
        # Another user's listener, open to all and greeting like node 1, in
        # a 1777 folder: listed as refused, attached to by nobody, not even
        # root, and sent nothing.
        for watcher, whom in ((65534, "this user"), (None, "root or the folder's owner")):
            with self.subTest(watcher=watcher or "root"):
                folder = self.folder(0o1777)
                planted = self.planter(folder, hello=b"1\tSYSOP PLEASE LOOK\t60\t", reply=b"Efine",
                                       user=65533)
                refused = "quillo-node1.sock is owned by uid 65533, not by " + whom
                code, text, _ = self.watch(folder, user=watcher)
                self.assertEqual(code, 1)
                self.assertIn("1              refused: " + refused + " ", text)
                self.assertIn("no node is running in this folder.", text)
                self.assertNotIn("SYSOP PLEASE LOOK", text)
                code, text, _ = self.watch(folder, "1", user=watcher)
                self.assertEqual(code, 1)
                self.assertIn("not attached: " + refused + ".", text)
                self.assertEqual(planted.report(), "accepted 0 got b''")

    @unittest.skipUnless(os.geteuid() == 0, "needs root: the socket file is given to root")
    def test_a_socket_served_by_another_user_than_its_owner_gets_nothing(self):
        # The file passes (root's, for a root sysop), but the process that
        # answers on it runs as another user: refused once connected, before
        # a byte is sent.
        folder = self.folder(0o777)
        planted = self.planter(folder, hello=b"1\tSYSOP PLEASE LOOK\t60\t", user=65533)
        os.lchown(os.path.join(folder, "quillo-node1.sock"), 0, 0)
        code, text, _ = self.watch(folder, "1")
        self.assertEqual(code, 1)
        self.assertIn("not attached: quillo-node1.sock is served by uid 65533, not by its owner.", text)
        self.assertEqual(planted.report(), "accepted 1 got b''")

    def test_links_to_another_folders_node_are_refused(self):
        # Node 2's door runs in one folder; in another, quillo-node1.sock is
        # a link to its socket.  A symbolic link is refused as such; a hard
        # link passes every test of the file, and the door's hello, naming
        # node 2, gives it away.  Either way the door goes on untouched.
        lines = list(DOOR_SYS)
        lines[3] = "2"
        door = prepared(lines)
        self.closers.append(door.close)
        door.start(["QUILLO.CFG", "/FD"])
        to_board(door)
        target = door.path("quillo-node2.sock")
        door.wait_until(lambda: os.path.exists(target), 10, "node 2's socket")
        cases = [
            ("symbolic", os.symlink, "quillo-node1.sock is a symbolic link"),
            ("hard", os.link, "the door on quillo-node1.sock says it is node 2"),
        ]
        for kind, make, reason in cases:
            with self.subTest(link=kind):
                folder = self.folder()
                make(target, os.path.join(folder, "quillo-node1.sock"))
                code, text, _ = self.watch(folder)
                self.assertEqual(code, 1)
                self.assertIn("1              refused: " + reason, text)
                self.assertNotIn("ANN LEE", text)
                code, text, _ = self.watch(folder, "1")
                self.assertEqual(code, 1)
                self.assertIn("not attached: " + reason + ".", text)
        self.assertTrue(door.running())
        door.caller.line("5")
        door.caller.wait_until(lambda: door.caller.row(18)[12:14] == "to", what="the caller plays on")

    def test_a_callers_name_is_shown_as_glyphs(self):
        lines = list(DOOR_SYS)
        lines[9] = HOSTILE.decode("cp437")
        door = prepared(lines)
        self.closers.append(door.close)
        door.start(["QUILLO.CFG", "/FD"])
        door.caller.wait_for("Press (ENTER) to Continue", row=23)
        door.wait_until(lambda: os.path.exists(door.path("quillo-node1.sock")), 10, "the socket")
        # Two doors, so the list is printed and nothing attached.
        planted = self.planter(door.dir, name="quillo-node2.sock", hello=b"2\tBO\t5\t")
        code, text, raw = self.watch(door.dir)
        self.assertEqual(code, 0)
        no_controls(self, raw)
        self.assertNotIn(ESC, raw)
        # ESC as a left arrow, BEL as a dot, 0x9B as a cent sign: the caller
        # column holds the name's first 25 characters.
        self.assertRegex(text, "1              \u2190]0;title\u2022\u2190[[]2J\u2190[[]5m\u00a22J\u00a552;  4[45] *\n")
        planted.report()

    def test_a_doors_messages_are_shown_as_glyphs(self):
        # A door that passes every test (this user's, in this user's folder,
        # node 1) but sends terminal commands in its busy and end messages
        # and in the hello the list prints.
        for kind, reply, said in (
                ("busy", b"B" + HOSTILE, "node 1 is being watched: \u2190]0;title\u2022"),
                ("end", b"E" + OSC52, "Node 1: the session has ended: \u2190]52;c;ZXZpbA==\u2022")):
            with self.subTest(message=kind):
                folder = self.folder()
                planted = self.planter(folder, hello=b"1\t" + OSC52 + b"\t9\t" + HOSTILE, reply=reply)
                code, text, raw = self.watch(folder, "1")
                self.assertEqual(code, 1 if kind == "busy" else 0)
                self.assertIn(said, text)
                no_controls(self, raw)
                self.assertNotIn(ESC, raw)
                self.assertEqual(planted.report(), "accepted 1 got %r" % (b"A\0\0\0\0",))
        folder = self.folder()
        planted = self.planter(folder, hello=b"1\t" + OSC52 + b"\t9\t" + HOSTILE)
        self.planter(folder, name="quillo-node2.sock", hello=b"2\tBO\t5\t")
        code, text, raw = self.watch(folder)
        self.assertEqual(code, 0)
        no_controls(self, raw)
        self.assertIn("1              \u2190]52;c;ZXZpbA==\u2022", text)


if __name__ == "__main__":
    unittest.main()
