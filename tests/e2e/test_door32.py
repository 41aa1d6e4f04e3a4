"""DOOR32.SYS with the caller's socket handed over, as a BBS that runs a
door on the caller's own connection does: the test listens on 127.0.0.1,
connects a client (the caller's telnet program), accepts, and starts the
door with the accepted socket inherited and named on line 2.  The caller's
screen is read through pyte.  The door plays over the socket, ends with
exit code 0 when the caller hangs up or the sysop ends the visit, leaves no
process behind, writes nothing back and never shuts the connection down:
the BBS's own copy still reaches the caller afterwards.
"""

import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door, Terminal  # noqa: E402

CONFIG = b"door32.sys\nTest BBS\nSam\nSysop\n"
F8 = "\x1b[19~"
IAC, SE, SB, WILL, DO = 255, 240, 250, 251, 253
ECHO, NAWS = 1, 31


def door32_sys(comm_type, handle):
    lines = [str(comm_type), str(handle), "38400", "Test BBS 1.0", "17", "Ann Lee",
             "Annie", "100", "45", "1", "1"]
    return ("\n".join(lines) + "\n").encode("cp437")


def connected_pair():
    """(the BBS's socket for the caller, the caller's client socket)."""
    with socket.create_server(("127.0.0.1", 0)) as server:
        client = socket.create_connection(server.getsockname())
        accepted, _ = server.accept()
    return accepted, client


class TelnetTerminal(Terminal):
    """A telnet client's screen: option negotiation from the door is taken
    out of the stream before the emulator sees it, as a client does."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._pending = b""

    def feed(self, data):
        data = self._pending + data
        self._pending = b""
        out = bytearray()
        i = 0
        while i < len(data):
            b = data[i]
            if b != IAC:
                out.append(b)
                i += 1
                continue
            if i + 1 >= len(data):
                self._pending = data[i:]
                break
            cmd = data[i + 1]
            if cmd == IAC:
                out.append(IAC)
                i += 2
            elif cmd == SB:
                end = data.find(bytes([IAC, SE]), i + 2)
                if end < 0:
                    self._pending = data[i:]
                    break
                i = end + 2
            elif cmd in (WILL, WILL + 1, DO, DO + 1):
                if i + 2 >= len(data):
                    self._pending = data[i:]
                    break
                i += 3
            else:
                i += 2
        super().feed(bytes(out))


class Door32Session(unittest.TestCase):
    def start(self, comm_type=2, terminal=None, switches=(), encoding="cp437"):
        """The door on the BBS's end of a fresh connection; returns the
        door and the BBS's socket (the test keeps its copy open)."""
        bbs_end, client = connected_pair()
        self.addCleanup(bbs_end.close)
        door = Door(start=False, pass_fds=(bbs_end.fileno(),))
        self.addCleanup(door.close)
        door.write_file("QUILLO.CFG", CONFIG)
        door.write_file("door32.sys", door32_sys(comm_type, bbs_end.fileno()))
        door.add_caller(client.detach(), terminal, encoding)
        door.start(["QUILLO.CFG", *switches])
        return door, bbs_end

    def assert_nothing_left(self, door, pid):
        self.assertEqual(sorted(os.listdir(door.dir)), ["QUILLO.CFG", "door32.sys"],
                         "nothing written back, no error log")
        self.assertEqual(door.read_file("door32.sys"),
                         door32_sys(2, int(door.read_file("door32.sys").split(b"\n")[1])))
        with self.assertRaises(ProcessLookupError, msg="no process left behind"):
            os.killpg(pid, 0)

    def play_a_move(self, door, noise=b""):
        caller = door.caller
        caller.wait_for("Q U I L L O", row=2)
        caller.wait_for("Press (ENTER) to Continue", row=23)
        caller.send(noise + b"\r")
        caller.wait_for("Move from", row=18)
        caller.send(b"5" + noise + b"\r")
        caller.wait_until(lambda: caller.row(18)[12:14] == "to", what="to prompt")
        caller.send(noise + b"17\r")
        caller.wait_for("Move # 2", row=14)
        caller.wait_for("Pegs Left = 31 ", row=16)

    def test_moves_over_the_socket_then_the_caller_hangs_up(self):
        door, _ = self.start()
        self.play_a_move(door)
        # The sysop's console mirrors the caller's screen.
        door.console.wait_for("Move # 2")
        pid = door.pid
        door.caller.hang_up()
        self.assertEqual(door.wait_exit(10), 0)
        self.assert_nothing_left(door, pid)

    def test_the_sysop_ends_the_visit_and_the_connection_stays_the_bbss(self):
        door, bbs_end = self.start()
        self.play_a_move(door)
        pid = door.pid
        door.console.send(F8)
        self.assertEqual(door.wait_exit(10), 0)
        self.assert_nothing_left(door, pid)
        # Not shut down: the BBS's copy still reaches the caller, who has
        # not seen the connection end.
        bbs_end.sendall(b"\r\nBack at the BBS")
        door.caller.wait_for("Back at the BBS")
        self.assertFalse(door.caller.closed)

    def test_a_utf8_telnet_caller_over_the_socket(self):
        door, _ = self.start(terminal=TelnetTerminal, switches=["/UTF8"], encoding="utf-8")
        naws = bytes([IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE])
        self.play_a_move(door, noise=naws)
        # What the emulator saw (the refusals taken out as a client does)
        # is strict UTF-8 with the board's blocks in it.
        text = bytes(door.caller.raw)
        text.decode("utf-8")
        self.assertIn("█".encode("utf-8"), text)
        self.assertNotIn(b"\xdb", text)
        pid = door.pid
        door.caller.hang_up()
        self.assertEqual(door.wait_exit(10), 0)
        self.assert_nothing_left(door, pid)

    def test_telnet_negotiation_between_the_keys(self):
        door, _ = self.start(terminal=TelnetTerminal)
        door.caller.send(bytes([IAC, DO, ECHO, IAC, WILL, NAWS]))
        naws = bytes([IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE])
        self.play_a_move(door, noise=naws + bytes([IAC, DO, ECHO]))
        pid = door.pid
        door.caller.hang_up()
        self.assertEqual(door.wait_exit(10), 0)
        self.assert_nothing_left(door, pid)


class Door32Refused(unittest.TestCase):
    def test_a_closed_handle(self):
        with Door(start=False) as door:
            door.write_file("QUILLO.CFG", CONFIG)
            door.write_file("door32.sys", door32_sys(2, 77))  # not open in the door
            door.start(["QUILLO.CFG"])
            con = door.console
            con.wait_for("DOOR32.SYS names no connection to the caller that the door can use!!")
            con.wait_for("Type 2 (telnet), handle 77 is not open.")
            con.wait_for("Bad File Number  Aborting.......")
            self.assertEqual(door.wait_exit(15), 0)
            log = door.read_file("TRELLIS.ERR").decode("cp437").split("\r\n")
            self.assertEqual(len(log), 2, log)  # one line and its line end
            self.assertTrue(log[0].startswith("Trellis: ERROR #  52  in Line 131  ON "), log)
            self.assertEqual(door.read_file("door32.sys"), door32_sys(2, 77))


if __name__ == "__main__":
    unittest.main()
