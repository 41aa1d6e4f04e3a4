#!/usr/bin/env python3
"""How much the door costs while it waits, and how fast it answers a key.

Starts the door through the e2e harness and goes to the board's "Move from"
prompt: `quillo LOCAL` on a pseudo-terminal, or with --caller a remote
caller from a DOOR.SYS, on a pseudo-terminal the door opens as COM1
(--caller pty) or on its standard input and output (--caller fd, /FD), or
a telnet caller whose TCP connection on 127.0.0.1 the door inherits from
a DOOR32.SYS (--caller socket).
It measures:

  * start to first byte on the console;
  * over --seconds idle seconds: CPU time of all the door's threads
    (/proc/PID/task/*/schedstat, first field, ns) as a share of one core,
    and voluntary context switches per second (/proc/PID/status): each one
    is the door going to sleep after a wake-up;
  * echo latency over --keys keys: from writing a digit to the player's
    pty (the console, or the caller's line) to reading its echo back, and
    the same for the Backspace that erases it;
  * peak resident memory, VmHWM;
  * with a caller: from SIGTERM (the BBS closing the node) to the drop
    file renamed into place, the visit's end; for the socket caller, whose
    DOOR32.SYS is never written back, from SIGTERM to the door's exit;
  * with --watcher, the echo is measured while a sysop's console watcher
    is attached to the node (`reading` every frame, or `stalled`, never
    reading): the caller's echo must not wait on it.  The idle figures
    are taken before it attaches, with nobody watching.

Not a test: run it by hand on a quiet machine, e.g.
    QUILLO_BIN=build/quillo python3 bench/idle_bench.py --seconds 60
    QUILLO_BIN=build/quillo python3 bench/idle_bench.py --caller fd
"""

import argparse
import glob
import os
import re
import select
import signal
import socket
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Door, RenameWatch  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from procfs import smaps_rollup  # noqa: E402
from dropfile import CONFIG, DOOR_SYS  # noqa: E402


# The BBS's copy of the socket the door inherits, held open for the visit.
_bbs_end = None


def start(caller):
    """The door at its first pause; returns (door, the player's terminal)."""
    global _bbs_end
    if caller == "none":
        door = Door("LOCAL")
        return door, door.console
    if caller == "socket":
        with socket.create_server(("127.0.0.1", 0)) as server:
            client = socket.create_connection(server.getsockname())
            _bbs_end, _ = server.accept()
        fd = _bbs_end.fileno()
        door = Door(start=False, pass_fds=(fd,))
        door.write_file("QUILLO.CFG", b"door32.sys\nBench BBS\nSam\nSysop\n")
        door.write_file("door32.sys", b"2\n%d\n38400\nBench BBS\n17\nAnn Lee\nAnnie\n"
                        b"90\n45\n1\n1\n" % fd)
        door.add_caller(client.detach())
        door.start(["QUILLO.CFG"])
        return door, door.caller
    door = Door(start=False, caller=caller == "pty", stdio_caller=caller == "fd")
    door.write_file("QUILLO.CFG", CONFIG)
    door.write_file("door.sys", DOOR_SYS)
    door.start(["QUILLO.CFG"] + (["/FD"] if caller == "fd" else []))
    return door, door.caller


def cpu_ns(pid):
    total = 0
    for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def status(pid):
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields



def switches(pid):
    s = status(pid)
    return int(s["voluntary_ctxt_switches"]), int(s["nonvoluntary_ctxt_switches"])


_CSI = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]")


def round_trip(door, term, key, answer):
    """Writes key to the player's terminal and waits until the text the
    door writes back (escape sequences left out) contains `answer`; returns
    the seconds in between."""
    fd = term.master
    door.pump(0)  # whatever is left of the last answer, without waiting
    got = b""
    start = time.perf_counter()
    os.write(fd, key)
    while True:
        r, _, _ = select.select([fd], [], [], 2.0)
        if not r:
            raise RuntimeError("no answer to %r within 2 s" % key)
        try:
            data = os.read(fd, 65536)
        except BlockingIOError:
            continue
        now = time.perf_counter()
        term.feed(data)
        got += data
        if answer in _CSI.sub(b"", got):
            return now - start


def attach_watcher(door, kind):
    """A sysop's console watcher on the door's node socket: one that reads
    (and drops) every frame, or one that never reads, so that its socket
    fills up.  None for none."""
    if kind == "none":
        return None
    names = [n for n in os.listdir(door.dir) if n.startswith("quillo-node") and n.endswith(".sock")]
    if not names:
        raise SystemExit("no node console socket in %s" % door.dir)
    watcher = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    watcher.connect(os.path.join(door.dir, names[0]))
    watcher.sendall(b"A\0\0\0\0")  # attach, empty payload
    if kind == "reading":
        def drain():
            try:
                while watcher.recv(65536):
                    pass
            except OSError:
                pass
        threading.Thread(target=drain, daemon=True).start()
    return watcher


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--seconds", type=float, default=60.0, help="idle time to measure")
    ap.add_argument("--keys", type=int, default=50, help="keys for the echo latency")
    ap.add_argument("--bin", help="the quillo binary (default: $QUILLO_BIN)")
    ap.add_argument("--caller", choices=("none", "pty", "fd", "socket"), default="none",
                    help="none: LOCAL on the console; pty: a caller on a line the "
                         "door opens (COM1); fd: a caller on standard input and output; "
                         "socket: a telnet caller's connection inherited (DOOR32.SYS)")
    ap.add_argument("--watcher", choices=("none", "reading", "stalled"), default="none",
                    help="a console watcher attached for the echo measure: one that "
                         "reads every frame, or one that never reads")
    args = ap.parse_args()
    if args.bin:
        os.environ["QUILLO_BIN"] = args.bin
    if not os.environ.get("QUILLO_BIN"):
        ap.error("give --bin or set QUILLO_BIN")

    door, con = start(args.caller)
    with door:
        con.wait_for("Press (ENTER) to Continue", row=23)
        first_byte = (door.first_byte_time - door.start_time) if door.first_byte_time else None
        con.line("")
        con.wait_for("Move from", row=18)
        if door.console is not None:
            door.console.wait_for("HOME=Help", row=25)
        pid = door.pid

        # Idle: keep reading what the door writes (a status line refresh),
        # sleeping in select meanwhile.
        cpu0, (vol0, invol0), t0 = cpu_ns(pid), switches(pid), time.monotonic()
        end = t0 + args.seconds
        while (left := end - time.monotonic()) > 0:
            door.pump(left)
        cpu1, (vol1, invol1), t1 = cpu_ns(pid), switches(pid), time.monotonic()
        idle = t1 - t0
        cpu_pct = (cpu1 - cpu0) / (idle * 1e9) * 100.0
        wakeups = (vol1 - vol0) / idle

        watcher = attach_watcher(door, args.watcher)

        # Echo: a digit at the prompt, then Backspace (DEL) to erase it.
        echo, erase = [], []
        for i in range(args.keys):
            digit = str(i % 10).encode()
            echo.append(round_trip(door, con, digit, digit))
            erase.append(round_trip(door, con, b"\x7f", b" "))
        leftover = con.row(18)[9:20].strip()

        if watcher is not None:
            watcher.close()
        hwm_kb = int(status(pid)["VmHWM"].split()[0])
        rollup = smaps_rollup(pid)

        renamed = None
        if args.caller == "none":
            con.line("q")
            con.wait_for("Top Ten List", row=11)
            con.send("n")
        elif args.caller == "socket":
            # The BBS closes the node: nothing goes back, the door just ends.
            sent = time.monotonic()
            os.kill(pid, signal.SIGTERM)
            door.wait_exit(10)
            renamed = time.monotonic() - sent
        else:
            # The BBS closes the node: the drop file goes back at once.
            watch = RenameWatch(door.dir)
            sent = time.monotonic()
            os.kill(pid, signal.SIGTERM)
            when = watch.wait_for("door.sys", 10)
            watch.close()
            renamed = None if when is None else when - sent
        code = door.wait_exit(10)

    ms = lambda s: "%.3f ms" % (s * 1000.0)
    rows = [
        ("start to first byte", ms(first_byte) if first_byte is not None else "-", "", ""),
        ("idle CPU (%.0f s)" % idle, "%.5f %% of a core" % cpu_pct, "< 0.01 %", cpu_pct < 0.01),
        ("idle wake-ups", "%.3f /s (%d voluntary, %d involuntary)"
         % (wakeups, vol1 - vol0, invol1 - invol0), "<= 1 /s", wakeups <= 1.0),
        ("watcher attached while echoing", args.watcher, "", ""),
        ("echo of a digit, median", ms(statistics.median(echo)), "< 0.3 ms",
         statistics.median(echo) < 0.0003),
        ("echo of a digit, max", ms(max(echo)), "< 0.3 ms", max(echo) < 0.0003),
        ("Backspace, median / max", "%s / %s" % (ms(statistics.median(erase)), ms(max(erase))),
         "", ""),
        ("peak memory VmHWM", "%d kB" % hwm_kb, "< 2 MB", hwm_kb < 2048),
        ("  of it now: private / Pss", "%d kB / %d kB" % (
            rollup.get("Private_Clean", 0) + rollup.get("Private_Dirty", 0),
            rollup.get("Pss", 0)), "", ""),
    ]
    if args.caller == "socket":
        rows.append(("SIGTERM to exit", ms(renamed), "< 50 ms", renamed < 0.05))
    elif args.caller != "none":
        rows.append(("SIGTERM to drop file renamed",
                     ms(renamed) if renamed is not None else "never", "< 50 ms",
                     renamed is not None and renamed < 0.05))
    print("caller: %s" % {"none": "LOCAL on the console", "pty": "a line the door opens (COM1)",
                          "fd": "standard input and output (/FD)",
                          "socket": "an inherited TCP connection (DOOR32.SYS)"}[args.caller])
    width = max(len(r[0]) for r in rows)
    vwidth = max(len(r[1]) for r in rows)
    print("%-*s  %-*s  %-9s  %s" % (width, "measure", vwidth, "value", "target", "met"))
    for name, value, target, ok in rows:
        met = "" if ok == "" else ("yes" if ok else "NO")
        print("%-*s  %-*s  %-9s  %s" % (width, name, vwidth, value, target, met))
    if leftover:
        # Every digit was erased by a Backspace: anything left is a drawing fault.
        print("warning: the prompt line still shows %r after the keys" % leftover)
    print("exit code %d" % code)


if __name__ == "__main__":
    main()
