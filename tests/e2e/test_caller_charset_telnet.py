"""The caller's line as BBSes really hand it over: a caller whose terminal
takes UTF-8 (the /UTF8 switch, or QUILLO_CHARSET=utf-8) sees the board's
blocks as Unicode characters, and a caller whose client speaks telnet
(option requests, subnegotiations, CR NUL and CR LF for Enter) plays on as
if it did not, with every request refused on the line.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_fd_session as fd  # noqa: E402
from board import HOLES, pegs_on_screen  # noqa: E402

ALL_BUT_CENTRE = set(HOLES) - {17}


def play_first_move(test, caller, enter="\r"):
    caller.send("5" + enter)
    caller.wait_until(lambda: caller.row(18)[12:14] == "to", what="to prompt")
    caller.send("17" + enter)
    caller.wait_for("Move # 2", row=14)
    caller.wait_for("Pegs Left = 31 ", row=16)
    test.assertEqual(pegs_on_screen(caller), ALL_BUT_CENTRE - {5, 10} | {17})


def as_telnet_client(term):
    """Makes the caller's emulator take the door's telnet answers off the
    stream, as a telnet client does; they are kept in the list returned.
    The door never sends the byte 255 but in a refusal."""
    feed = term.feed
    pending = bytearray()
    said = []

    def strip(data):
        pending.extend(data)
        text = bytearray()
        i = 0
        while i < len(pending):
            if pending[i] == 0xFF:
                if len(pending) - i < 3:
                    break
                said.append(bytes(pending[i:i + 3]))
                i += 3
                continue
            text.append(pending[i])
            i += 1
        del pending[:i]
        feed(bytes(text))

    term.feed = strip
    return said


class CallerCharset(unittest.TestCase):
    def test_a_utf8_caller_sees_the_board(self):
        ways = [("switch", ["/UTF8"], {}),
                ("environment", [], {"QUILLO_CHARSET": "Utf-8"}),
                ("switch, lower case", ["/utf8"], {"QUILLO_CHARSET": "cp437"})]
        for name, switches, env in ways:
            with self.subTest(way=name), \
                    fd.prepared(caller_encoding="utf-8", env=env) as door:
                door.start(["QUILLO.CFG", "/FD"] + switches)
                caller = door.caller
                caller.wait_for("Q U I L L O", row=2)
                fd.to_board(door)
                self.assertEqual(pegs_on_screen(caller), ALL_BUT_CENTRE)
                play_first_move(self, caller)
                raw = bytes(caller.raw)
                raw.decode("utf-8")  # strict: every byte is proper UTF-8
                self.assertIn("█".encode("utf-8"), raw)
                self.assertNotIn(b"\xff", raw)
                caller.hang_up()
                self.assertEqual(door.wait_exit(10), 0)
                fd.assert_written_back(self, door)

    def test_a_cp437_caller_is_sent_cp437(self):
        for env in ({}, {"QUILLO_CHARSET": "cp437"}, {"QUILLO_CHARSET": "latin-1"}):
            with self.subTest(env=env), fd.prepared(env=env) as door:
                door.start(["QUILLO.CFG", "/FD"])
                fd.to_board(door)
                self.assertEqual(pegs_on_screen(door.caller), ALL_BUT_CENTRE)
                raw = bytes(door.caller.raw)
                self.assertIn(b"\xdb", raw)
                self.assertNotIn("█".encode("utf-8"), raw)
                door.caller.hang_up()
                self.assertEqual(door.wait_exit(10), 0)


class CallerTelnet(unittest.TestCase):
    def test_negotiation_mixed_into_the_keys(self):
        for charset in ("cp437", "utf-8"):
            switches = ["/UTF8"] if charset == "utf-8" else []
            with self.subTest(charset=charset), \
                    fd.prepared(caller_encoding=charset) as door:
                said = as_telnet_client(door.caller)
                door.start(["QUILLO.CFG", "/FD"] + switches)
                caller = door.caller
                # A telnet client's greeting, once the terminal is the
                # door's (a cooked one would echo it).
                caller.wait_for("Q U I L L O", row=2)
                caller.send(b"\xff\xfd\x01\xff\xfb\x18\xff\xfb\x1f")
                caller.wait_for("Press (ENTER) to Continue", row=23)
                # A window size, then Enter as CR NUL.
                caller.send(b"\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0\r\x00")
                caller.wait_for("Move from", row=18)
                # A move typed among commands, Enter as CR LF and as a lone
                # LF, a subnegotiation split between two writes.
                caller.send(b"5\xff\xf1\xff\xfd\x03\r\n")
                caller.wait_until(lambda: caller.row(18)[12:14] == "to", what="to prompt")
                caller.send(b"1\xff\xfa\x18\x00xt")
                caller.send(b"erm\xff\xf07\n")
                caller.wait_for("Move # 2", row=14)
                caller.wait_for("Pegs Left = 31 ", row=16)
                self.assertEqual(pegs_on_screen(caller), ALL_BUT_CENTRE - {5, 10} | {17})
                caller.hang_up()
                self.assertEqual(door.wait_exit(10), 0)
                fd.assert_written_back(self, door)
                # Each request refused once, in order; nothing else said.
                self.assertEqual(said, [b"\xff\xfc\x01", b"\xff\xfe\x18",
                                        b"\xff\xfe\x1f", b"\xff\xfc\x03"])
                self.assertEqual(door.stderr_bytes(), b"")


if __name__ == "__main__":
    unittest.main()
