"""The sysop's shell (F5) on the console: it has the terminal to itself, and
a BBS that closes the node while it runs ends it together with the door."""

import errno
import os
import signal
import stat
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door  # noqa: E402

F5 = "\x1b[15~"


def gone(pid):
    """No such process, or only a zombie that nobody here reaps."""
    try:
        os.kill(pid, 0)
    except OSError as e:
        return e.errno == errno.ESRCH
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
        return text[text.rindex(")") + 2] == "Z"
    except OSError:
        return True


def gone_within(pid, seconds):
    deadline = time.monotonic() + seconds
    while not gone(pid):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


class LocalShell(unittest.TestCase):
    def start_with_shell(self, script):
        door = Door(start=False)
        door.write_file("shell.sh", ("#!/bin/sh\n" + script).encode())
        os.chmod(door.path("shell.sh"), stat.S_IRWXU)
        door.extra_env["SHELL"] = door.path("shell.sh")
        door.start(["LOCAL"])
        door.console.wait_for("Press (ENTER) to Continue", row=23)
        door.console.send(F5)
        door.console.wait_for("SHELL READY")
        return door

    def test_ctrl_c_in_the_shell_is_the_shells(self):
        # The trap ends the shell whenever the interrupt comes, even between
        # two commands.
        script = "trap 'exit 0' INT\necho SHELL READY\nwhile :; do sleep 1; done\n"
        with self.start_with_shell(script) as door:
            door.console.send("\x03")
            door.console.wait_for("I'm back. Thanks for waiting!")
            self.assertTrue(door.running())
            door.console.line("")
            door.console.wait_for("Press (ENTER) to Continue", row=23)
            self.assertTrue(door.running())

    def test_hangup_during_the_shell_ends_the_shell_and_the_door(self):
        script = ("echo $$ > shell.pid\n"
                  "sleep 60 &\n"
                  "echo $! > child.pid\n"
                  "echo SHELL READY\n"
                  "wait\n")
        with self.start_with_shell(script) as door:
            shell_pid = int(door.read_file("shell.pid"))
            child_pid = int(door.read_file("child.pid"))
            os.kill(door.pid, signal.SIGTERM)
            # Well before the door's 10-second watchdog would end it.
            self.assertEqual(door.wait_exit(timeout=8), 0)
            self.assertTrue(gone_within(shell_pid, 5), "the shell is still running")
            self.assertTrue(gone_within(child_pid, 5), "the shell's child is still running")
            lflag = door.console_termios()[3]
            self.assertTrue(lflag & termios.ICANON and lflag & termios.ECHO,
                            "the console is left in raw mode")


if __name__ == "__main__":
    unittest.main()
