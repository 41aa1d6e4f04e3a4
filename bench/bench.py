#!/usr/bin/python3
"""The door's costs in one run, each next to the transport floor.

`make bench` runs this.  It builds the transport floor (bench/echo_floor.c:
a blocking read and a write of the same bytes, linked -static) and runs it
on the same kinds of link as the door, in the same run:

  * pty: the door as a Linux BBS starts a native door in its stdio mode
    (/FD and a DOOR.SYS, the caller's pseudo-terminal on standard input
    and output); the floor on a pseudo-terminal in raw mode;
  * socket: the door as a telnet caller's door (a DOOR32.SYS naming the
    TCP connection on 127.0.0.1 that it inherits, no console of its own);
    the floor with the same kind of socket as standard input and output.

The caller's side is an ordinary client: it reads raw bytes (no terminal
emulator), answers the door's cursor-position probe, and leaves the socket
options as a telnet client finds them.  It measures:

  * intro: from spawn to "Press (ENTER) to Continue" read by the caller,
    and the write-class system calls (write, send, ...) the door made for
    it, counted by strace in a start of its own (strace slows what it
    traces), with the bytes the caller got; the floor's figure is spawn to
    its first echo;
  * echo: from writing a key to reading its echo (a digit at the board's
    "Move from" prompt, and the Backspace that erases it), median and p99;
  * board redraw (R, Enter at the move prompt): from the Enter to the
    prompt drawn again, with the bytes, and the writes of one more redraw
    with strace attached;
  * system calls per echoed key: every call the door (and the floor)
    makes while the caller types --traced-keys digits and Backspaces at
    the move prompt, one at a time, counted by strace in a start of its
    own and shown per key with the calls that make it up;
  * the scale run: --nodes idle socket nodes, each a real door on a
    DOOR32.SYS socket at the move prompt, sharing one door folder with a
    drop file each.  Over --seconds of idling: the CPU of all nodes as a
    share of one core, wake-ups (voluntary context switches) per node per
    minute, PSS per node (/proc/PID/smaps_rollup, mean and largest), and
    one node's echo while the others idle, next to the floor's echo taken
    while the same nodes idle.

The load average goes with every run: numbers taken on a busy machine are
noisy.  The table is markdown, ready for the README's performance section.
Not a test.  Examples:

    python3 bench/bench.py --bin build/quillo
    python3 bench/bench.py --bin build/quillo --nodes 1000 --seconds 240

Every process it starts is ended when it stops, also on Ctrl-C or SIGTERM.
bench/idle_bench.py measures one node in more detail (a console, a
watcher, the end of the visit); bench/paste_bench.py a caller's paste.
"""

import argparse
import fcntl
import os
import re
import resource
import selectors
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import termios
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from procfs import smaps_rollup  # noqa: E402
from dropfile import CONFIG as CONFIG_DOOR_SYS, DOOR_SYS  # noqa: E402
# One configuration for every socket node: each node's drop file sits in
# its own folder, named by PCBDIR, as the README's run.sh does it.
CONFIG_DOOR32 = b"%PCBDIR%/door32.sys\nBench BBS\nSam\nSysop\n"


def door32_sys(handle, node):
    return (b"2\n%d\n38400\nBench BBS\n17\nAnn Lee\nAnnie\n90\n45\n1\n%d\n"
            % (handle, node))


INTRO = b"Press (ENTER) to Continue"
PROMPT = b"Move from"
PROBE = b"\x1b[6n"
PROBE_ANSWER = b"\x1b[24;80R"
_CSI = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]")


def visible(data):
    """The text of a byte stream, escape sequences left out."""
    return _CSI.sub(b"", data)


# --- processes ------------------------------------------------------------

class Reaper:
    """Every process the bench starts, ended when it stops."""

    def __init__(self):
        self.procs = []
        self.folders = []

    def add(self, proc):
        self.procs.append(proc)
        return proc

    def end(self, proc, grace=5.0):
        self._end_leader(proc, grace)
        # A door started under strace is the leader's child: it is in the
        # leader's process group and ends with it.
        deadline = time.monotonic() + grace
        while _group_alive(proc.pid) and time.monotonic() < deadline:
            time.sleep(0.01)
        if _group_alive(proc.pid):
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if proc in self.procs:
            self.procs.remove(proc)

    def _end_leader(self, proc, grace):
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                proc.wait(grace)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                proc.wait()
        elif _group_alive(proc.pid):
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass

    def end_all(self):
        # SIGTERM to all first, so that a thousand doors end side by side.
        live = [p for p in self.procs if p.poll() is None]
        for p in live:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 10.0
        for p in live:
            try:
                p.wait(max(0.0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass
        for p in list(self.procs):
            self.end(p, grace=1.0)
        self.procs = []
        for folder in self.folders:
            shutil.rmtree(folder, ignore_errors=True)
        self.folders = []

    def folder(self, prefix):
        path = tempfile.mkdtemp(prefix=prefix)
        self.folders.append(path)
        return path


REAPER = Reaper()


def _group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


class Peer:
    """The caller's side of one door or floor: a descriptor read raw."""

    def __init__(self, proc, fd, spawned):
        self.proc = proc
        self.fd = fd
        self.spawned = spawned  # time.perf_counter() just before the spawn
        self.got = bytearray()
        os.set_blocking(fd, False)

    @property
    def pid(self):
        return self.proc.pid

    def read(self):
        """Takes what is there; answers the cursor-position probe as an
        ANSI terminal does.  Returns the bytes read ('' at none)."""
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return b""
        except OSError:
            data = b""
        if not data:
            raise RuntimeError("pid %d closed its link (exit %s)" % (self.pid, self.proc.poll()))
        tail = bytes(self.got[-3:])
        self.got += data
        if PROBE in tail + data:
            os.write(self.fd, PROBE_ANSWER)
        return data

    def wait_for(self, text, timeout=30.0, since=0):
        """Reads until the visible text from `since` holds `text`; returns
        the time it was read."""
        deadline = time.monotonic() + timeout
        sel = selectors.DefaultSelector()
        sel.register(self.fd, selectors.EVENT_READ)
        try:
            while True:
                if text in visible(bytes(self.got[since:])):
                    return time.perf_counter()
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError("pid %d: no %r within %.0f s; last bytes %r"
                                       % (self.pid, text, timeout, bytes(self.got[-200:])))
                if sel.select(left):
                    self.read()
        finally:
            sel.close()

    def settle(self, quiet=0.2, timeout=10.0):
        """Reads until nothing more comes for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        sel = selectors.DefaultSelector()
        sel.register(self.fd, selectors.EVENT_READ)
        try:
            while time.monotonic() < deadline and sel.select(quiet):
                self.read()
        finally:
            sel.close()

    def close(self):
        REAPER.end(self.proc)
        try:
            os.close(self.fd)
        except OSError:
            pass


def socket_pair():
    """A TCP connection on 127.0.0.1: (the BBS's end, the caller's end)."""
    with socket.create_server(("127.0.0.1", 0)) as server:
        caller = socket.create_connection(server.getsockname())
        bbs, _ = server.accept()
    return bbs, caller


def spawn_door_socket(binary, folder, node, drop_folder=None, wrap=()):
    """A door on a DOOR32.SYS socket, with no console: standard input and
    output are /dev/null as a BBS's socket mode leaves them."""
    bbs, caller = socket_pair()
    handle = bbs.fileno()
    drop_folder = drop_folder or folder
    with open(os.path.join(drop_folder, "door32.sys"), "wb") as f:
        f.write(door32_sys(handle, node))
    env = {"PATH": "/usr/bin:/bin", "TERM": "ansi", "PCBDIR": drop_folder}
    spawned = time.perf_counter()
    proc = REAPER.add(subprocess.Popen(
        list(wrap) + [binary, "QUILLO.CFG"], cwd=folder, env=env,
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        pass_fds=(handle,), start_new_session=True))
    bbs.close()  # the door holds its copy for the visit
    return Peer(proc, caller.detach(), spawned)


def _pty(raw):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, b"\x19\x00\x50\x00\x00\x00\x00\x00")
    if raw:
        tty.setraw(slave)
    return master, slave


def _own_terminal():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def spawn_door_pty(binary, folder, wrap=()):
    """A door in its stdio mode (/FD) on the caller's pseudo-terminal, left
    cooked as a BBS hands it over: the door makes it raw itself."""
    master, slave = _pty(raw=False)
    spawned = time.perf_counter()
    proc = REAPER.add(subprocess.Popen(
        list(wrap) + [binary, "QUILLO.CFG", "/FD"], cwd=folder, env={"PATH": "/usr/bin:/bin", "TERM": "ansi"},
        stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
        start_new_session=True, preexec_fn=_own_terminal))
    os.close(slave)
    return Peer(proc, master, spawned)


def spawn_floor(floor, link, wrap=()):
    if link == "socket":
        bbs, caller = socket_pair()
        spawned = time.perf_counter()
        proc = REAPER.add(subprocess.Popen(list(wrap) + [floor], stdin=bbs, stdout=bbs,
                                           stderr=subprocess.DEVNULL, start_new_session=True))
        bbs.close()
        return Peer(proc, caller.detach(), spawned)
    master, slave = _pty(raw=True)
    spawned = time.perf_counter()
    proc = REAPER.add(subprocess.Popen(list(wrap) + [floor], stdin=slave, stdout=slave,
                                       stderr=subprocess.DEVNULL, start_new_session=True))
    os.close(slave)
    return Peer(proc, master, spawned)


def build_floor(out_dir):
    source = os.path.join(HERE, "echo_floor.c")
    os.makedirs(out_dir, exist_ok=True)
    floor = os.path.join(out_dir, "echo_floor")
    if (not os.path.exists(floor)
            or os.path.getmtime(floor) < os.path.getmtime(source)):
        cc = os.environ.get("CC", "cc")
        subprocess.run([cc, "-O2", "-static", "-o", floor, source], check=True)
    return floor


# --- /proc ----------------------------------------------------------------

# The write-class system calls: /proc/PID/io's syscw counts write() and
# writev() but not send(), so the door's writes are counted by strace.
WRITE_CALLS = "write,writev,pwrite64,pwritev,pwritev2,sendto,sendmsg,sendmmsg"


def strace_command(out, calls=WRITE_CALLS):
    """strace writing each call of `calls` (None: every call), with its
    time, to `out`."""
    strace = shutil.which("strace")
    if not strace:
        return None
    command = [strace, "-qq", "-f", "-ttt", "-o", out]
    return command + (["-e", "trace=" + calls] if calls else [])


_TRACED_CALL = re.compile(r"^(?:\d+\s+)?(\d+\.\d+)\s+(\w+)\(")


def traced_calls(out, since=None, before=None):
    """The calls in strace's output begun between the times of day `since`
    and `before` (either end open when None), by name."""
    found = {}
    with open(out) as f:
        for line in f:
            m = _TRACED_CALL.match(line)
            if not m:
                continue
            t = float(m.group(1))
            if (since is None or t >= since) and (before is None or t < before):
                found[m.group(2)] = found.get(m.group(2), 0) + 1
    return found


def strace_calls(out, before=None):
    """The write-class calls in strace's output (those begun before the
    time of day `before`, when given)."""
    names = set(WRITE_CALLS.split(","))
    return sum(n for name, n in traced_calls(out, before=before).items() if name in names)


def stop_tracer(proc):
    """An attached strace detaches on SIGINT."""
    try:
        os.kill(proc.pid, signal.SIGINT)
    except ProcessLookupError:
        pass
    proc.wait(10)


def cpu_ns(pid):
    """CPU time of all the process's threads, ns."""
    total = 0
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except FileNotFoundError:
        return 0
    for tid in tasks:
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def voluntary_switches(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0



# --- measures ---------------------------------------------------------------

def to_prompt(peer, timeout=30.0, then=None):
    """From the intro to the board's move prompt; returns the intro's
    spawn-to-text time and the bytes the caller got for it.  `then` runs
    once the intro is complete, before the Enter."""
    seen = peer.wait_for(INTRO, timeout)
    intro = seen - peer.spawned
    peer.settle(0.1)
    size = len(peer.got)
    if then is not None:
        then()
    mark = len(peer.got)
    os.write(peer.fd, b"\r")
    peer.wait_for(PROMPT, timeout, since=mark)
    peer.settle(0.1)
    return intro, size


def round_trip(peer, key, answer, timeout=5.0):
    """Seconds from writing `key` to reading `answer` (visible text)."""
    peer.settle(0.0, 0.0)
    mark = len(peer.got)
    start = time.perf_counter()
    os.write(peer.fd, key)
    seen = peer.wait_for(answer, timeout, since=mark)
    return seen - start


def echo_times(peer, keys, floor=False):
    """Digits typed at the prompt and erased again: (digit times, Backspace
    times).  The floor sends back what it gets, Backspace included."""
    digits, erases = [], []
    for i in range(keys):
        digit = str(i % 10).encode()
        digits.append(round_trip(peer, digit, digit))
        if floor:
            erases.append(round_trip(peer, b"\x7f", b"\x7f"))
        else:
            erases.append(round_trip(peer, b"\x7f", b" "))
    return digits, erases


def redraw(peer, count):
    """R and Enter at the move prompt, `count` times: (Enter to prompt
    seconds, bytes) of each."""
    out = []
    for _ in range(count):
        round_trip(peer, b"R", b"R")
        peer.settle(0.05)
        mark = len(peer.got)
        start = time.perf_counter()
        os.write(peer.fd, b"\r")
        seen = peer.wait_for(PROMPT, 10.0, since=mark)
        peer.settle(0.1)
        out.append((seen - start, len(peer.got) - mark))
    return out


def traced_redraw(peer, folder):
    """The write-class calls of one redraw, strace attached for it alone;
    None without strace."""
    out = os.path.join(folder, "redraw.strace")
    command = strace_command(out)
    if command is None:
        return None
    round_trip(peer, b"R", b"R")
    peer.settle(0.05)
    tracer = REAPER.add(subprocess.Popen(command + ["-p", str(peer.pid)],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, start_new_session=True))
    deadline = time.monotonic() + 10.0
    while not _traced(peer.pid):
        if time.monotonic() > deadline or tracer.poll() is not None:
            REAPER.end(tracer)
            return None
        time.sleep(0.01)
    mark = len(peer.got)
    os.write(peer.fd, b"\r")
    peer.wait_for(PROMPT, 10.0, since=mark)
    peer.settle(0.2)
    stop_tracer(tracer)
    REAPER.end(tracer)
    return strace_calls(out)


def _traced(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("TracerPid:"):
                return int(line.split()[1]) != 0
    return False


def traced_intro(args, folder, link):
    """The write-class calls of one intro, the door started under strace;
    None without strace."""
    out = os.path.join(folder, "intro.strace")
    command = strace_command(out)
    if command is None:
        return None
    peer = _spawn_door(args, folder, link, wrap=command)
    # The door waits for the Enter once the intro is out: what it writes
    # before the Enter is the intro.
    enter = []
    to_prompt(peer, then=lambda: enter.append(time.time()))
    peer.close()  # strace ends with its door and leaves its output whole
    return strace_calls(out, before=enter[0])


def per_key(calls, keys):
    """(calls per key, {name: calls per key})."""
    return sum(calls.values()) / keys, {name: n / keys for name, n in calls.items()}


def traced_echo(peer, out, keys, floor=False):
    """Every call `peer` (started under strace writing to `out`, at its
    prompt) makes while `keys` digits and as many Backspaces are typed one
    at a time, per echoed key.  The wait for the first key began before
    the count; the wait that follows the last echo is in it, so each key
    counts one wait."""
    peer.settle(0.2)
    since = time.time()
    echo_times(peer, keys, floor=floor)
    peer.settle(0.2)
    before = time.time()
    peer.close()  # strace ends with what it traces and leaves its output whole
    return per_key(traced_calls(out, since, before), 2 * keys)


def traced_door_echo(args, folder, link):
    """System calls per echoed key of a door started under strace; None
    without strace."""
    out = os.path.join(folder, "echo.strace")
    command = strace_command(out, calls=None)
    if command is None:
        return None
    peer = _spawn_door(args, folder, link, wrap=command)
    to_prompt(peer)
    return traced_echo(peer, out, args.traced_keys)


def traced_floor_echo(args, floor, folder, link):
    out = os.path.join(folder, "floor-echo.strace")
    command = strace_command(out, calls=None)
    if command is None:
        return None
    peer = spawn_floor(floor, link, wrap=command)
    # The floor is up once it echoes.
    round_trip(peer, b"x", b"x", timeout=30.0)
    return traced_echo(peer, out, args.traced_keys, floor=True)


def _spawn_door(args, folder, link, wrap=()):
    if link == "socket":
        return spawn_door_socket(args.bin, folder, 1, wrap=wrap)
    with open(os.path.join(folder, "door.sys"), "wb") as f:
        f.write(DOOR_SYS)
    return spawn_door_pty(args.bin, folder, wrap=wrap)


def floor_first_echo(floor, link):
    peer = spawn_floor(floor, link)
    try:
        os.write(peer.fd, b"x")
        return peer.wait_for(b"x") - peer.spawned
    finally:
        peer.close()


def p99(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.99 * (len(ordered) - 1))))]


def one_link(args, floor, link):
    """Intro, echo and redraw of one door and the floor on one link."""
    intros = []
    folder = REAPER.folder("quillo-bench-")
    with open(os.path.join(folder, "QUILLO.CFG"), "wb") as f:
        f.write(CONFIG_DOOR32 if link == "socket" else CONFIG_DOOR_SYS)
    intro_writes = traced_intro(args, folder, link)
    echo_calls = traced_door_echo(args, folder, link)
    for i in range(args.intros):
        peer = _spawn_door(args, folder, link)
        intros.append(to_prompt(peer))
        if i + 1 < args.intros:
            peer.close()
    door_echo = echo_times(peer, args.keys)
    redraws = redraw(peer, args.redraws)
    redraw_writes = traced_redraw(peer, folder)
    peer.close()

    floor_starts = [floor_first_echo(floor, link) for _ in range(args.intros)]
    fpeer = spawn_floor(floor, link)
    floor_echo = echo_times(fpeer, args.keys, floor=True)
    fpeer.close()
    floor_echo_calls = traced_floor_echo(args, floor, folder, link)
    return {"intro": intros, "intro_writes": intro_writes, "echo": door_echo,
            "redraw": redraws, "redraw_writes": redraw_writes,
            "floor_start": floor_starts, "floor_echo": floor_echo,
            "echo_calls": echo_calls, "floor_echo_calls": floor_echo_calls}


def scale_run(args, floor):
    """N idle socket nodes: their cost over the window, then one node's
    echo and the floor's while the others idle."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    need = args.nodes * 2 + 64
    if soft < need:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(need, soft)), hard))
        soft = resource.getrlimit(resource.RLIMIT_NOFILE)[0]
        if soft < need:
            raise SystemExit("--nodes %d needs %d descriptors; ulimit -n allows %d"
                             % (args.nodes, need, soft))
    folder = REAPER.folder("quillo-scale-")
    with open(os.path.join(folder, "QUILLO.CFG"), "wb") as f:
        f.write(CONFIG_DOOR32)
    peers = []
    sel = selectors.DefaultSelector()
    state = {}
    started = time.monotonic()
    for n in range(1, args.nodes + 1):
        drop = os.path.join(folder, "node%d" % n)
        os.mkdir(drop)
        peer = spawn_door_socket(args.bin, folder, n, drop)
        peers.append(peer)
        state[peer.fd] = (peer, 0, 0)  # stage: 0 intro, 1 board, 2 idle
        sel.register(peer.fd, selectors.EVENT_READ)
        # Keep the nodes moving while more are started, so the first ones'
        # probes are answered in time.
        _drive(sel, state, 0)
    deadline = time.monotonic() + 60.0 + args.nodes * 0.2
    while any(stage < 2 for _, stage, _ in state.values()):
        if time.monotonic() > deadline:
            behind = sum(1 for _, stage, _ in state.values() if stage < 2)
            raise RuntimeError("%d of %d nodes never reached the move prompt" % (behind, args.nodes))
        _drive(sel, state, 1.0)
    ready = time.monotonic() - started
    # Let the last screens go out before the window opens.
    _drive(sel, state, 1.0)

    pids = [p.pid for p in peers]
    cpu0 = sum(cpu_ns(pid) for pid in pids)
    vol0 = sum(voluntary_switches(pid) for pid in pids)
    t0 = time.monotonic()
    end = t0 + args.seconds
    while (left := end - time.monotonic()) > 0:
        _drive(sel, state, left)
    t1 = time.monotonic()
    cpu1 = sum(cpu_ns(pid) for pid in pids)
    vol1 = sum(voluntary_switches(pid) for pid in pids)
    alive = sum(1 for p in peers if p.proc.poll() is None)
    window = t1 - t0
    rollups = [smaps_rollup(pid) for pid in pids]
    pss = [r.get("Pss", 0) for r in rollups]
    private = [r.get("Private_Clean", 0) + r.get("Private_Dirty", 0) for r in rollups]
    sel.close()

    # One node's echo while the others idle, then the floor's.
    probe = peers[len(peers) // 2]
    echo = echo_times(probe, args.keys)
    fpeer = spawn_floor(floor, "socket")
    floor_echo = echo_times(fpeer, args.keys, floor=True)
    # The floor's own memory: one process, so only what it wrote (its
    # anonymous pages) compares with a node's private memory.
    floor_private = smaps_rollup(fpeer.pid).get("Anonymous", 0)
    fpeer.close()
    for peer in peers:
        os.close(peer.fd)  # the caller hangs up; the reaper ends the rest
    REAPER.end_all()
    return {"nodes": args.nodes, "alive": alive, "ready": ready, "window": window,
            "cpu_pct": (cpu1 - cpu0) / (window * 1e9) * 100.0,
            "wakeups": (vol1 - vol0) / args.nodes / (window / 60.0),
            "pss": pss, "private": private, "floor_private": floor_private,
            "echo": echo, "floor_echo": floor_echo}


def _drive(sel, state, timeout):
    """Reads what the nodes sent; takes each through the intro to the
    move prompt."""
    for key, _ in sel.select(timeout):
        peer, stage, mark = state[key.fd]
        peer.read()
        if stage == 0 and INTRO in visible(bytes(peer.got)):
            mark = len(peer.got)
            os.write(peer.fd, b"\r")
            stage = 1
        elif stage == 1 and PROMPT in visible(bytes(peer.got[mark:])):
            stage = 2
        state[key.fd] = (peer, stage, mark)


# --- the table --------------------------------------------------------------

def us(seconds):
    return "%.0f µs" % (seconds * 1e6)


def ms(seconds):
    return "%.2f ms" % (seconds * 1e3)


def med_p99(values, unit=us):
    return "%s / %s" % (unit(statistics.median(values)), unit(p99(values)))


def count(n):
    return "?" if n is None else "%d" % n


def calls(traced):
    """Calls per key, then the calls that make them up, most first."""
    if traced is None:
        return "?"
    total, names = traced
    parts = sorted(names.items(), key=lambda item: (-item[1], item[0]))
    return "%.1f (%s)" % (total, ", ".join("%s %s" % (name, ("%.1f" % n).rstrip("0").rstrip("."))
                                           for name, n in parts))


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def table(args, links, scale, load0, load1):
    lines = []
    if links:
        lines.append("| measure | door, pty | floor, pty | door, socket | floor, socket |")
        lines.append("|---|---|---|---|---|")

    def row(name, *cells):
        lines.append("| %s | %s |" % (name, " | ".join(cells)))

    def both(fn_door, fn_floor):
        cells = []
        for link in ("pty", "socket"):
            r = links.get(link)
            cells += [fn_door(r) if r else "-", fn_floor(r) if r else "-"]
        return cells

    if links:
        row("intro: spawn → \"Press (ENTER) to Continue\" (median)",
            *both(lambda r: ms(statistics.median([i[0] for i in r["intro"]])),
                  lambda r: ms(statistics.median(r["floor_start"])) + " (first echo)"))
        row("intro: writes / bytes",
            *both(lambda r: "%s / %d" % (count(r["intro_writes"]),
                                         statistics.median([i[1] for i in r["intro"]])),
                  lambda r: "-"))
        row("echo of a digit, median / p99",
            *both(lambda r: med_p99(r["echo"][0]), lambda r: med_p99(r["floor_echo"][0])))
        row("Backspace, median / p99",
            *both(lambda r: med_p99(r["echo"][1]), lambda r: med_p99(r["floor_echo"][1])))
        row("system calls per echoed key (strace)",
            *both(lambda r: calls(r["echo_calls"]), lambda r: calls(r["floor_echo_calls"])))
        row("board redraw (R): Enter → prompt, median",
            *both(lambda r: ms(statistics.median([x[0] for x in r["redraw"]])), lambda r: "-"))
        row("board redraw: writes / bytes",
            *both(lambda r: "%s / %d" % (count(r["redraw_writes"]),
                                         statistics.median([x[1] for x in r["redraw"]])),
                  lambda r: "-"))
    if scale:
        s = scale
        if lines:
            lines.append("")
        lines.append("| %d idle socket nodes, %.0f s window | door | floor |" % (s["nodes"], s["window"]))
        lines.append("|---|---|---|")
        lines.append("| CPU of all nodes | %.4f %% of a core | - |" % s["cpu_pct"])
        lines.append("| wake-ups per node | %.2f / min | - |" % s["wakeups"])
        lines.append("| PSS per node, mean / largest | %.1f KiB / %d KiB | - |"
                     % (statistics.mean(s["pss"]), max(s["pss"])))
        lines.append("| private memory per node, mean | %.1f KiB | %d KiB |"
                     % (statistics.mean(s["private"]), s["floor_private"]))
        lines.append("| one node's echo, median / p99 | %s | %s |"
                     % (med_p99(s["echo"][0]), med_p99(s["floor_echo"][0])))
        lines.append("| nodes still running at the end of the window | %d | - |" % s["alive"])
    lines.append("")
    lines.append("Load average %s at the start, %s at the end; %d keys per echo figure, "
                 "%d intros, %d redraws; %s." % (load0, load1, args.keys, args.intros,
                                                  args.redraws, os.uname().release))
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bin", default=os.environ.get("QUILLO_BIN"),
                    help="the quillo binary (default: $QUILLO_BIN)")
    ap.add_argument("--nodes", type=int, default=16,
                    help="idle socket nodes in the scale run (64, 256, 1000; 0: none)")
    ap.add_argument("--seconds", type=float, default=60.0,
                    help="the scale run's idle window (under the 5-minute keyboard limit)")
    ap.add_argument("--keys", type=int, default=200, help="keys for each echo figure")
    ap.add_argument("--traced-keys", type=int, default=20,
                    help="digits (and as many Backspaces) typed under strace for the system calls per key")
    ap.add_argument("--intros", type=int, default=5, help="door starts timed per link")
    ap.add_argument("--redraws", type=int, default=5, help="board redraws per link")
    ap.add_argument("--links", default="pty,socket", help="which links: pty, socket or both")
    ap.add_argument("--floor-dir", help="where the floor is built (default: bench/ by the binary)")
    args = ap.parse_args()
    if not args.bin:
        ap.error("give --bin or set QUILLO_BIN")
    args.bin = os.path.abspath(args.bin)
    if args.seconds >= 290:
        ap.error("--seconds must stay under the door's 5-minute keyboard limit (290 at most)")
    links_wanted = [l for l in args.links.split(",") if l]
    if any(l not in ("pty", "socket") for l in links_wanted):
        ap.error("--links takes pty and socket")

    # Ctrl-C, SIGTERM or a hang-up ends the run; the clean-up that follows
    # is not cut short by a second one.
    def stop(signum, frame):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        raise KeyboardInterrupt
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, stop)

    floor = build_floor(args.floor_dir or os.path.join(os.path.dirname(args.bin), "bench"))
    load0 = loadavg()
    try:
        links = {}
        for link in links_wanted:
            links[link] = one_link(args, floor, link)
        scale = scale_run(args, floor) if args.nodes > 0 else None
    except KeyboardInterrupt:
        print("interrupted: every process started is ended", file=sys.stderr)
        return 130
    finally:
        REAPER.end_all()
    print(table(args, links, scale, load0, loadavg()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
