#!/usr/bin/env python3
"""What a caller's paste into a short prompt costs the door.

Starts the door as a Linux BBS starts a native door in its stdio mode
(/FD, the caller's pseudo-terminal on standard input and output, a
DOOR.SYS), goes to the board's "Move from" prompt, which takes three
characters, and pastes --kib KiB of letters into it without Enter.  Every
letter past the third is refused.  It measures, from the first pasted byte
to the end of the door's answer (no output and no CPU for a second after
the last byte was written):

  * wall time;
  * CPU time of the door (utime + stime from /proc/PID/stat);
  * bytes the door sent the caller in that time, and how many bells.

Then it types one Backspace and waits for its echo, to show that a key
after the paste is served.  The caller's side is read raw (no terminal
emulator), so the bench measures the door and not the reader.

Not a test: run it by hand, e.g.
    QUILLO_BIN=build/quillo python3 bench/paste_bench.py --kib 1024
"""

import argparse
import fcntl
import os
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dropfile import CONFIG, DOOR_SYS  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


class Caller:
    """The caller's side of the door's pseudo-terminal, read raw."""

    def __init__(self, master):
        self.master = master
        self.received = bytearray()
        self.last_output = time.monotonic()

    def pump(self, timeout, writing=None):
        """Reads what the door sent; with `writing`, also writes some of
        it.  Returns the bytes written."""
        wlist = [self.master] if writing else []
        r, w, _ = select.select([self.master], wlist, [], timeout)
        if r:
            try:
                data = os.read(self.master, 1 << 16)
            except OSError:
                data = b""
            if not data:
                raise RuntimeError("the door went away")
            self.received += data
            self.last_output = time.monotonic()
        if w:
            try:
                return os.write(self.master, writing)
            except BlockingIOError:
                return 0
        return 0

    def wait_for(self, text, timeout=30.0, since=0):
        deadline = time.monotonic() + timeout
        while text not in self.received[since:]:
            if time.monotonic() > deadline:
                raise RuntimeError("no %r from the door" % text)
            self.pump(0.1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", default=os.environ.get("QUILLO_BIN", "build/quillo"))
    parser.add_argument("--kib", type=int, default=1024, help="size of the paste")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="quillo-paste-")
    with open(os.path.join(folder, "QUILLO.CFG"), "wb") as f:
        f.write(CONFIG)
    with open(os.path.join(folder, "door.sys"), "wb") as f:
        f.write(DOOR_SYS)
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, b"\x19\x00\x50\x00\x00\x00\x00\x00")
    os.set_blocking(master, False)

    def own_terminal():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    proc = subprocess.Popen(
        [os.path.abspath(args.bin), "QUILLO.CFG", "/FD"], cwd=folder,
        env={"PATH": "/usr/bin:/bin", "TERM": "ansi"},
        stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
        start_new_session=True, preexec_fn=own_terminal)
    os.close(slave)
    caller = Caller(master)
    try:
        caller.wait_for(b"[6n")            # the ANSI probe: answer it
        os.write(master, b"\x1b[1;1R")
        caller.wait_for(b"Continue")
        os.write(master, b"\r")
        caller.wait_for(b"Move from")
        while caller.pump(0.5):            # the board drawn whole
            pass
        while time.monotonic() - caller.last_output < 0.5:
            caller.pump(0.1)

        paste = b"x" * (args.kib * 1024)
        mark = len(caller.received)
        cpu0 = cpu_seconds(proc.pid)
        t0 = time.monotonic()
        view = memoryview(paste)
        while view:
            view = view[caller.pump(0.1, view[:4096]):]
        written = time.monotonic()
        # The door's answer is over when it has sent nothing and used no
        # CPU for a second.
        quiet_since, cpu_seen = time.monotonic(), cpu_seconds(proc.pid)
        while True:
            caller.pump(0.1)
            now = time.monotonic()
            cpu = cpu_seconds(proc.pid)
            if cpu != cpu_seen or caller.last_output > quiet_since:
                quiet_since, cpu_seen = max(now, caller.last_output), cpu
            if now - quiet_since >= 1.0:
                break
        t1 = caller.last_output if caller.last_output > written else written
        cpu1 = cpu_seconds(proc.pid)
        answer = bytes(caller.received[mark:])

        print("paste:        %d KiB into a 3-character prompt" % args.kib)
        print("wall time:    %.2f s (writing the paste took %.2f s)" % (t1 - t0, written - t0))
        print("door CPU:     %.2f s" % (cpu1 - cpu0))
        print("sent back:    %d bytes, %d bells" % (len(answer), answer.count(b"\a")))

        mark = len(caller.received)
        t2 = time.monotonic()
        os.write(master, b"\b")
        caller.wait_for(b"\b \b", 30.0, since=mark)
        print("a Backspace after the paste: echoed in %.3f s" % (time.monotonic() - t2))
    finally:
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        os.close(master)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
