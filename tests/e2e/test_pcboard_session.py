"""PCBoard callers: the door started on a node's PCBOARD.SYS (or USERS.SYS),
the caller on a serial line, the sysop's keys at the console, and the
write-back into PCBOARD.SYS, USERS.SYS and the user file that every node
shares, compared byte for byte."""

import os
import shutil
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                        "..", "dropfiles", "fixtures", "pcboard")
F3, F8, RIGHT, ALT_X = "\x1bOR", "\x1b[19~", "\x1b[C", "\x1bx"


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def pcboard_dat(users_path, line78="0"):
    lines = ["line %d" % i for i in range(1, 120)]
    lines[28], lines[77] = users_path, line78
    return "".join(line + "\n" for line in lines).encode()


def patched(data, at, new):
    return data[:at] + new + data[at + len(new):]


def int16(data, at):
    return struct.unpack_from("<h", data, at)[0]


def start_node(node, drop, files, env=None):
    """A door for a caller on `node`, its drop file named `drop`; `files`
    are put into the door's folder first."""
    door = Door(caller=True, start=False, env=env)
    door.write_file("QUILLO.CFG", ("%s/%s\r\nRiver BBS\r\nSam\r\nSysop\r\n" % (node, drop)).encode())
    for name, data in files.items():
        os.makedirs(os.path.dirname(door.path(name)), exist_ok=True)
        door.write_file(name, data)
    door.start(["QUILLO.CFG"])
    return door


def minutes_written(test, written, expected, at, allowed=None):
    """The time fields follow the real clock: the minutes left may have
    moved on by one while the test ran, and the minutes online count from
    the logon time in the file."""
    value = int16(written, at)
    if allowed is not None:
        test.assertIn(value, allowed)
    return patched(expected, at, struct.pack("<h", value))


class PcboardVisit(unittest.TestCase):
    def visit(self, drop, files):
        files = {"node1/" + name: data for name, data in files.items()}
        files["main/users"] = fixture("users")
        files["conf/pcboard.dat"] = pcboard_dat("main\\USERS")
        return start_node("node1", drop, files, env={"PCBDAT": "CONF/PCBOARD.DAT"})

    def sysop_session(self, door):
        caller, con = door.caller, door.console
        caller.wait_for("Press (ENTER) to Continue", row=23)
        con.wait_for("ANN", row=24)
        # Printer on, level up, Alt-X: the flag shows on the status line.
        for key in (F3, RIGHT, ALT_X):
            con.send(key)
        con.wait_until(lambda: con.row(24)[73] == "X", what="X on the status line")
        con.wait_for("Sec(20)=21", row=25)
        con.send(F8)
        self.assertEqual(door.wait_exit(15), 0)
        self.assertFalse(os.path.exists(door.path("TRELLIS.ERR")))

    def test_kind1_session_writes_pcboard_sys_and_the_callers_record(self):
        with self.visit("pcboard.sys", {"pcboard.sys": fixture("pcboard.sys")}) as door:
            self.sysop_session(door)
            written = door.read_file("node1/pcboard.sys")
            expected = fixture("pcboard.out")
            expected = minutes_written(self, written, expected, 54)
            expected = minutes_written(self, written, expected, 109, (60, 59))
            self.assertEqual(written, expected)
            self.assertEqual(door.read_file("main/users"), fixture("users.out"))
            self.assertEqual(sorted(os.listdir(door.path("node1"))), ["pcboard.sys"])

    def test_kind2_session_writes_all_three_files(self):
        files = {"pcboard.sys": fixture("pcboard.sys"), "users.sys": fixture("users1500.sys")}
        with self.visit("users.sys", files) as door:
            self.sysop_session(door)
            written = door.read_file("node1/pcboard.sys")
            expected = minutes_written(self, written, fixture("pcboard2.out"), 54)
            expected = minutes_written(self, written, expected, 109, (60, 59))
            self.assertEqual(written, expected)
            users_sys = door.read_file("node1/users.sys")
            expected = fixture("users1500.out")
            # The time the door ended, no minutes charged.
            self.assertRegex(users_sys[134:140].decode(), r"^\d\d:\d\d $")
            expected = patched(expected, 134, users_sys[134:140])
            expected = patched(expected, 220, struct.pack("<h", 30))
            self.assertEqual(users_sys, expected)
            users = door.read_file("main/users")
            self.assertEqual(users, fixture("users2.out"))


class DosDrivePaths(unittest.TestCase):
    """PCBOARD.DAT as PCBoard writes it, with DOS paths, for a BBS that runs
    in an emulator whose drive C is a folder."""

    def files(self):
        return {"node1/pcboard.sys": fixture("pcboard.sys"),
                "dos/c/Pcb/Main/Users": fixture("users"),
                "dos/c/Pcb/PcBoard.Dat": pcboard_dat("C:\\PCB\\MAIN\\USERS")}

    def test_the_drive_named_by_its_variable(self):
        env = {"PCBDAT": "C:\\PCB\\PCBOARD.DAT", "TRELLIS_DRIVE_C": "dos/c"}
        with start_node("node1", "pcboard.sys", self.files(), env=env) as door:
            PcboardVisit.sysop_session(self, door)
            self.assertEqual(door.read_file("dos/c/Pcb/Main/Users"), fixture("users.out"))

    def test_a_drive_without_a_folder_says_which_variable_to_set(self):
        env = {"PCBDAT": "dos/c/PCB/PCBOARD.DAT"}
        with start_node("node1", "pcboard.sys", self.files(), env=env) as door:
            con = door.console
            con.wait_for("Device unavailable  Aborting.......")
            con.wait_for("set TRELLIS_DRIVE_C to the folder of drive C:")
            self.assertEqual(door.wait_exit(15), 0)
            log = door.read_file("TRELLIS.ERR").decode("cp437").split("\r\n")
            self.assertEqual(len(log), 2, log)
            self.assertRegex(log[0], r"^Trellis: ERROR #  68  in Line 70  ON \d\d-\d\d-\d{4} "
                             r"AT \d\d:\d\d:\d\d "
                             r"\(set TRELLIS_DRIVE_C to the folder of drive C:\)$")
            self.assertEqual(door.read_file("dos/c/Pcb/Main/Users"), fixture("users"))
            self.assertEqual(door.read_file("node1/pcboard.sys"), fixture("pcboard.sys"))


class TwoNodes(unittest.TestCase):
    def test_two_nodes_write_their_records_to_one_user_file_at_once(self):
        shared = tempfile.mkdtemp(prefix="quillo-e2e-shared-")
        users = bytearray(fixture("users")) + bytearray(fixture("users")[400:800])
        users[1200 + 107] = 50  # the caller on node 2: record 4
        with open(os.path.join(shared, "users"), "wb") as f:
            f.write(users)
        with open(os.path.join(shared, "pcboard.dat"), "wb") as f:
            f.write(pcboard_dat(os.path.join(shared, "USERS")))
        env = {"PCBDAT": os.path.join(shared, "PCBOARD.DAT")}
        node2_sys = patched(fixture("pcboard.sys"), 23, struct.pack("<h", 4))
        doors = [start_node("node1", "pcboard.sys", {"node1/pcboard.sys": fixture("pcboard.sys")},
                            env=env),
                 start_node("node2", "pcboard.sys", {"node2/pcboard.sys": node2_sys}, env=env)]
        try:
            for door in doors:
                door.caller.wait_for("Press (ENTER) to Continue", row=23)
                door.console.wait_for("ANN", row=24)
                door.console.send(RIGHT)
            doors[0].console.wait_for("Sec(20)=21", row=25)
            doors[1].console.wait_for("Sec(50)=51", row=25)
            for door in doors:
                door.console.send(F8)
            for door in doors:
                self.assertEqual(door.wait_exit(15), 0)
                self.assertFalse(os.path.exists(door.path("TRELLIS.ERR")))
            with open(os.path.join(shared, "users"), "rb") as f:
                written = f.read()
            expected = bytearray(users)
            expected[400 + 107] = 21
            expected[1200 + 107] = 51
            self.assertEqual(written, bytes(expected))
        finally:
            for door in doors:
                door.close()
            shutil.rmtree(shared)


if __name__ == "__main__":
    unittest.main()
