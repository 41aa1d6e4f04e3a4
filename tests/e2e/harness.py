"""Drives the real door binary through pseudo-terminals.

The door runs on a pseudo-terminal that stands for the sysop's console: it is
the child's controlling terminal and its stdin, stdout and stderr, TERM is
xterm and the size is 80x25.  Everything the door writes there is fed into an
independent terminal emulator (pyte), so the tests look at the screen a sysop
would see, not at the door's own idea of it.  pyte lacks two things the door
uses, blinking text and the alternate screen; `EmuScreen` adds them.

``file_size_limit`` (bytes, as ulimit -f) and ``user`` (a uid, also taken
as the gid) set the door's process up for fault tests.

A second pseudo-terminal can stand for the caller's line (``caller=True``).
Its slave's path goes to the door in TRELLIS_COM1, so a configuration that
names COM1 makes the door open it as its serial port; what the door sends
there is decoded as code page 437 into a second 80x25 emulator, and
``door.caller.send(...)`` types as the caller.  The caller's emulator answers
the cursor-position request like an ANSI terminal (``caller_answers=False``
makes it a dumb one).  ``door.caller_line_termios()`` reads the line's modes,
to compare with ``door.initial_caller_termios``.  Closing the caller's side (``door.caller.hang_up()``)
drops the carrier.  A remote session also needs a configuration file and a
drop file in the working directory: write them with ``door.write_file`` and
start the door with ``start=False`` + ``door.start(args)``, e.g.

    with Door(caller=True, start=False) as door:
        door.write_file("QUILLO.CFG", b"DOOR.SYS\\r\\nBoard\\r\\nAnn\\r\\nLee\\r\\n")
        door.write_file("DOOR.SYS", door_sys_bytes)
        door.start(["QUILLO.CFG"])
        door.caller.wait_for("Press")

``stdio_caller=True`` starts the door as a Linux BBS starts a native door
in its stdio mode (the /FD switch): the caller's pseudo-terminal is the
door's standard input and output and its controlling terminal, left cooked
as the BBS hands it over (``door.initial_caller_termios``); standard error
goes to a file of its own (``door.stderr_bytes()``), and there is no
console (``door.console`` is None).  Closing the caller's side then hangs
up the terminal: the kernel sends the door SIGHUP.

``stdio_fd`` (a descriptor: one end of a connected socket) starts the door
with that descriptor as its standard input and output, as a BBS that runs
a native door on the caller's own connection does; standard error goes to
a file of its own and there is no console.  The caller's side is the other
end, given to ``door.add_caller``.

``closed_stdin=True`` (with ``stdio_caller``) starts the door with its
standard input closed, as a BBS that loses the caller's side may.

``pass_fds`` names descriptors the door inherits as they are (a BBS
handing over the caller's socket); ``door.add_caller(fd, terminal_class)``
makes any descriptor the caller's side (a connected socket's other end).

Every wait is a select() on the pseudo-terminals and on a pidfd of the child,
bounded by a deadline: no fixed sleeps.  A wait that runs out raises
AssertionError with both screens in the message.

The console's size can be chosen (``Door("LOCAL", rows=24, cols=80)``) and
changed while the door runs (``door.resize(20, 60)``): the pty's size
changes, which signals the door (SIGWINCH), and the emulator is resized as a
terminal would be.  ``door.console_device`` is the console pty's path, for
tests that write to the console from outside, as another program would.

Usage: ``with Door("LOCAL") as door: door.console.wait_for("Q U I L L O")``.
The binary comes from the QUILLO_BIN environment variable; set
QUILLO_E2E_KEEP=1 to keep the temporary working directory.
"""

import codecs
import copy
import fcntl
import os
import resource
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import tty
from collections import defaultdict, namedtuple

import pyte
from pyte import modes as mo
from pyte.screens import Char, StaticDefaultDict

ROWS = 25
COLS = 80

# pyte's colour names in ANSI order, and the PC colour numbers they stand for.
_PC_OF_NAME = {"black": 0, "blue": 1, "green": 2, "cyan": 3,
               "red": 4, "magenta": 5, "brown": 6, "white": 7}

_ALT_MODES = (47, 1047, 1049)


class Cell(namedtuple("Cell", Char._fields + ("blink",))):
    """pyte's character cell plus a blink flag."""
    __slots__ = ()

    def __new__(cls, data, fg="default", bg="default", bold=False,
                italics=False, underscore=False, strikethrough=False,
                reverse=False, blink=False):
        return super().__new__(cls, data, fg, bg, bold, italics, underscore,
                               strikethrough, reverse, blink)


class EmuScreen(pyte.Screen):
    """pyte.Screen with SGR 5/25 (blink) and the xterm alternate screen.

    `alt_snapshots` keeps the text of the alternate screen each time it was
    left, so a screen shown just before the program ends can be checked.
    """

    def __init__(self, columns, lines, respond=None):
        self._respond = respond
        self._alt_saved = None
        self.alt_snapshots = []
        super().__init__(columns, lines)

    @property
    def default_char(self):
        return Cell(" ", reverse=mo.DECSCNM in self.mode)

    @property
    def in_alternate(self):
        return self._alt_saved is not None

    def reset(self):
        self._alt_saved = None
        super().reset()
        self.cursor.attrs = self.default_char

    def select_graphic_rendition(self, *attrs):
        blink = getattr(self.cursor.attrs, "blink", False)
        rest = []
        i = 0
        while i < len(attrs):
            a = attrs[i]
            if a in (38, 48):  # extended colour: its arguments are no attributes
                step = 3 if i + 1 < len(attrs) and attrs[i + 1] == 5 else 5
                rest.extend(attrs[i:i + step])
                i += step
                continue
            if a == 0:
                blink = False
            if a in (5, 6):
                blink = True
            elif a == 25:
                blink = False
            else:
                rest.append(a)
            i += 1
        # pyte treats an empty list as a full reset; skip it when only blink
        # was asked for.
        if rest or not attrs:
            super().select_graphic_rendition(*rest)
        self.cursor.attrs = Cell(*self.cursor.attrs[:len(Char._fields)],
                                 blink=blink and bool(attrs))

    def set_mode(self, *modes, **kwargs):
        if kwargs.get("private"):
            alt = [m for m in modes if m in _ALT_MODES]
            modes = [m for m in modes if m not in _ALT_MODES]
            if alt:
                self._enter_alternate(1049 in alt)
            if not modes:
                return
        super().set_mode(*modes, **kwargs)

    def reset_mode(self, *modes, **kwargs):
        if kwargs.get("private"):
            alt = [m for m in modes if m in _ALT_MODES]
            modes = [m for m in modes if m not in _ALT_MODES]
            if alt:
                self._leave_alternate()
            if not modes:
                return
        super().reset_mode(*modes, **kwargs)

    def _enter_alternate(self, save_cursor):
        if self._alt_saved is not None:
            return
        self._alt_saved = (self.buffer, copy.copy(self.cursor) if save_cursor else None)
        self.buffer = defaultdict(lambda: StaticDefaultDict(self.default_char))
        self.dirty.update(range(self.lines))

    def _leave_alternate(self):
        if self._alt_saved is None:
            return
        self.alt_snapshots.append("\n".join(self.display))
        self.buffer, cursor = self._alt_saved
        self._alt_saved = None
        if cursor is not None:
            self.cursor = cursor
        self.dirty.update(range(self.lines))

    def write_process_input(self, data):
        if self._respond is not None:
            self._respond(data)


class RenameWatch:
    """Sees files renamed into a folder (inotify IN_MOVED_TO), with the
    monotonic time at which the event was read: a file replaced by rename
    shows up here the moment it is in place.

        watch = RenameWatch(door.dir)
        ...
        when = watch.wait_for("DOOR.SYS", deadline_seconds)
    """

    IN_MOVED_TO = 0x00000080
    IN_NONBLOCK = 0o4000
    IN_CLOEXEC = 0o2000000

    def __init__(self, folder):
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(self.IN_NONBLOCK | self.IN_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if libc.inotify_add_watch(self.fd, os.fsencode(folder), self.IN_MOVED_TO) < 0:
            os.close(self.fd)
            raise OSError(ctypes.get_errno(), "inotify_add_watch")
        self.seen = {}  # name -> monotonic time of the first rename seen

    def _read(self):
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return
        now = time.monotonic()
        at = 0
        while at + 16 <= len(data):
            _, _, _, length = struct.unpack_from("iIII", data, at)
            name = data[at + 16:at + 16 + length].rstrip(b"\0").decode("utf-8", "replace")
            self.seen.setdefault(name, now)
            at += 16 + length

    def wait_for(self, name, timeout):
        """The time `name` was renamed into the folder, or None when that
        did not happen within timeout seconds."""
        deadline = time.monotonic() + timeout
        while name not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            if select.select([self.fd], [], [], left)[0]:
                self._read()
        return self.seen[name]

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


def _set_size(fd, rows, cols):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


class Terminal:
    """One side of the door: a pty master and the emulator fed from it."""

    def __init__(self, door, name, master, encoding, answers, rows=ROWS, cols=COLS):
        self.door = door
        self.name = name
        self.master = master
        self.encoding = encoding
        self.raw = bytearray()  # every byte the door wrote here
        self.closed = False     # the master read end-of-file / EIO
        self.screen = EmuScreen(cols, rows, self._answer if answers else None)
        self._decode = codecs.getincrementaldecoder(encoding)("replace")
        self._stream = pyte.Stream(self.screen)

    def _answer(self, text):
        self.send(text.encode(self.encoding))

    def feed(self, data):
        self.raw += data
        self._stream.feed(self._decode.decode(data))

    # --- typing -------------------------------------------------------
    def send(self, data):
        """Types bytes (a str is encoded in this side's encoding)."""
        if isinstance(data, str):
            data = data.encode(self.encoding)
        view = memoryview(data)
        while view:
            try:
                n = os.write(self.master, view)
            except BlockingIOError:
                # The door is not reading: let it drain its output while we wait.
                self.door.pump(0.05, want_write=self)
                continue
            view = view[n:]

    def line(self, text):
        """Types text followed by Enter (CR)."""
        self.send(text + "\r")

    # --- reading the screen ------------------------------------------
    def screen_text(self):
        return "\n".join(self.screen.display)

    def row(self, n):
        """Row n (1-based) as text, 80 characters."""
        return self.screen.display[n - 1]

    def cell(self, row, col):
        """The Cell at row, col (1-based): .data .fg .bg .bold .blink ..."""
        return self.screen.buffer[row - 1][col - 1]

    def colour(self, row, col):
        """(foreground 0..15, background 0..7, blink) as PC colours."""
        c = self.cell(row, col)
        fg = _PC_OF_NAME.get(c.fg, 7) + (8 if c.bold else 0)
        bg = _PC_OF_NAME.get(c.bg, 0)
        return fg, bg, c.blink

    def cursor(self):
        """(row, col), 1-based."""
        return self.screen.cursor.y + 1, self.screen.cursor.x + 1

    # --- waiting -----------------------------------------------------
    def wait_for(self, text, timeout=10.0, row=None):
        """Waits until text shows on the screen (on `row` when given)."""
        if row is None:
            cond = lambda: text in self.screen_text()
            what = repr(text)
        else:
            cond = lambda: text in self.row(row)
            what = "%r on row %d" % (text, row)
        self.door.wait_until(cond, timeout, "%s: %s" % (self.name, what))

    def wait_until(self, predicate, timeout=10.0, what="condition"):
        self.door.wait_until(predicate, timeout, "%s: %s" % (self.name, what))

    def stop_reading(self):
        """Takes in nothing more of what the door writes here: its output
        piles up, as with a caller whose side takes nothing."""
        self.door._forget(self)

    def hang_up(self):
        """Closes our side of the line: the door sees the carrier drop."""
        if not self.closed:
            self.door._forget(self)
            os.close(self.master)
            self.master = None
            self.closed = True


class Door:
    """The door binary on a console pty, optionally with a caller pty."""

    def __init__(self, *args, caller=False, caller_answers=True, env=None,
                 start=True, cwd=None, rows=ROWS, cols=COLS,
                 file_size_limit=None, user=None, stdio_caller=False, pass_fds=(),
                 caller_encoding="cp437", stdio_fd=None, closed_stdin=False):
        self.binary = os.environ.get("QUILLO_BIN")
        if not self.binary:
            raise RuntimeError("QUILLO_BIN must name the quillo binary")
        self.binary = os.path.abspath(self.binary)
        self.own_dir = cwd is None
        self.dir = cwd or tempfile.mkdtemp(prefix="quillo-e2e-")
        self.extra_env = dict(env or {})
        self.file_size_limit = file_size_limit  # bytes (ulimit -f) for the door
        self.user = user                        # uid and gid the door runs as
        self.pass_fds = tuple(pass_fds)         # descriptors the door inherits
        self._binary_dir = None
        if user is not None:
            # The build may lie below a folder only its owner can enter (a
            # clone in a mktemp folder): the other user runs a copy.
            self._binary_dir = tempfile.mkdtemp(prefix="quillo-bin-")
            os.chmod(self._binary_dir, 0o755)
            copy = os.path.join(self._binary_dir, "quillo")
            shutil.copy2(self.binary, copy)
            os.chmod(copy, 0o755)
            self.binary = copy
        self.proc = None
        self._pidfd = None
        self._exit_code = None
        self._caller_slave = None
        self.start_time = None
        self.first_byte_time = None
        self.stdio_caller = stdio_caller
        self.closed_stdin = closed_stdin
        self._stderr = None
        self.initial_caller_termios = None
        self._console_slave = None
        self.console = None
        self.caller = None
        self.initial_termios = None
        self.stdio_fd = stdio_fd
        if stdio_fd is not None:
            self._stderr = tempfile.TemporaryFile()
            self._readers = []
            if start:
                self.start(list(args))
            return
        if stdio_caller:
            cm, cs = os.openpty()
            _set_size(cs, ROWS, COLS)
            self.initial_caller_termios = termios.tcgetattr(cs)
            os.set_blocking(cm, False)
            self._caller_slave = cs
            self.caller = Terminal(self, "caller", cm, caller_encoding, caller_answers)
            self._stderr = tempfile.TemporaryFile()
            self._readers = [self.caller]
            if start:
                self.start(list(args))
            return

        master, slave = os.openpty()
        _set_size(slave, rows, cols)
        self.initial_termios = termios.tcgetattr(slave)
        os.set_blocking(master, False)
        self._console_slave = slave
        self.console_device = os.ttyname(slave)
        self.console = Terminal(self, "console", master, "utf-8", True, rows, cols)
        if caller:
            cm, cs = os.openpty()
            _set_size(cs, ROWS, COLS)
            tty.setraw(cs)  # nothing cooked before the door opens it
            os.set_blocking(cm, False)
            self._caller_slave = cs
            self.initial_caller_termios = termios.tcgetattr(cs)
            self.caller = Terminal(self, "caller", cm, caller_encoding, caller_answers)
            self.extra_env.setdefault("TRELLIS_COM1", os.ttyname(cs))
        self._readers = [t for t in (self.console, self.caller) if t]
        if start:
            self.start(list(args))

    def add_caller(self, fd, terminal_class=None, encoding="cp437"):
        """Takes fd (the far end of a socket the door inherits) as the
        caller's side, read into an emulator of the given character set
        like a caller's line."""
        os.set_blocking(fd, False)
        self.caller = (terminal_class or Terminal)(self, "caller", fd, encoding, True)
        self._readers.append(self.caller)
        return self.caller

    # --- files in the working directory --------------------------------
    def path(self, name):
        return os.path.join(self.dir, name)

    def write_file(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read_file(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    # --- process -------------------------------------------------------
    def start(self, args):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "HOME": os.environ.get("HOME", "/"),
               "TERM": "xterm", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        env.update(self.extra_env)
        if self.stdio_fd is not None:
            self.start_time = time.monotonic()
            self.proc = subprocess.Popen(
                [self.binary] + list(args), cwd=self.dir, env=env,
                stdin=self.stdio_fd, stdout=self.stdio_fd, stderr=self._stderr,
                pass_fds=self.pass_fds, start_new_session=True)
            self._pidfd = os.pidfd_open(self.proc.pid)
            return
        if self.stdio_caller:
            self._start_on_caller(args, env)
            return
        slave = self._console_slave

        limit, user = self.file_size_limit, self.user

        def become_terminal_owner():
            # start_new_session has run setsid(): take the console pty as
            # the controlling terminal, as a login would.
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            if user is not None:
                os.setgroups([])
                os.setgid(user)
                os.setuid(user)

        self.start_time = time.monotonic()
        self.proc = subprocess.Popen(
            [self.binary] + list(args), cwd=self.dir, env=env,
            stdin=slave, stdout=slave, stderr=slave, pass_fds=self.pass_fds,
            start_new_session=True, preexec_fn=become_terminal_owner)
        os.close(slave)  # the child holds it; EIO on the master means it is gone
        self._console_slave = None
        self._pidfd = os.pidfd_open(self.proc.pid)

    def _start_on_caller(self, args, env):
        slave = self._caller_slave
        limit, closed_stdin = self.file_size_limit, self.closed_stdin

        def own_caller_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            if closed_stdin:
                os.close(0)

        self.start_time = time.monotonic()
        self.proc = subprocess.Popen(
            [self.binary] + list(args), cwd=self.dir, env=env,
            stdin=slave, stdout=slave, stderr=self._stderr, pass_fds=self.pass_fds,
            start_new_session=True, preexec_fn=own_caller_terminal)
        os.close(slave)
        self._caller_slave = None
        self._pidfd = os.pidfd_open(self.proc.pid)

    def stderr_bytes(self):
        """What the door wrote on its standard error (stdio_caller or
        stdio_fd only)."""
        self._stderr.seek(0)
        return self._stderr.read()

    def caller_termios(self):
        """The caller's terminal modes (readable through the master after
        the door has gone)."""
        return termios.tcgetattr(self.caller.master)

    @property
    def pid(self):
        return self.proc.pid

    def running(self):
        return self._exit_code is None

    def resize(self, rows, cols):
        """Resizes the console: the pty (the door gets SIGWINCH) and the
        emulator, which keeps what fits, as a terminal does."""
        # What the door wrote for the old size is taken in at the old size.
        while self.pump(0) and self._readable_now():
            pass
        self.console.screen.resize(rows, cols)
        _set_size(self.console.master, rows, cols)

    def _forget(self, term):
        if term in self._readers:
            self._readers.remove(term)

    def pump(self, timeout, want_write=None):
        """Reads what the door wrote, waiting at most timeout seconds for
        something to happen.  Returns False when nothing can happen any more.
        """
        rfds = [t.master for t in self._readers]
        if self._exit_code is None and self._pidfd is not None:
            rfds.append(self._pidfd)
        wfds = [want_write.master] if want_write and not want_write.closed else []
        if not rfds and not wfds:
            return False
        r, _, _ = select.select(rfds, wfds, [], max(0.0, timeout))
        for t in list(self._readers):
            if t.master in r:
                self._drain(t)
        if self._pidfd is not None and self._pidfd in r:
            self._exit_code = self.proc.wait()
            os.close(self._pidfd)
            self._pidfd = None
        return True

    def _drain(self, t):
        # Read all that is there now, so that a screen written in one go is
        # looked at whole and not in the pieces the pty hands out.
        while True:
            try:
                data = os.read(t.master, 65536)
            except BlockingIOError:
                return
            except OSError:  # EIO: the door closed its side
                data = b""
            if not data:
                t.closed = True
                self._readers.remove(t)
                return
            if self.first_byte_time is None and t is self.console:
                self.first_byte_time = time.monotonic()
            t.feed(data)

    def wait_until(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while not predicate():
            left = deadline - time.monotonic()
            if left <= 0 or not self.pump(left):
                # One last look at anything already written.
                while self.pump(0) and self._readable_now():
                    pass
                if predicate():
                    return
                raise AssertionError("timed out waiting for %s\n%s" % (what, self.dump()))

    def _readable_now(self):
        fds = [t.master for t in self._readers]
        return bool(fds) and bool(select.select(fds, [], [], 0)[0])

    def wait_exit(self, timeout=10.0):
        """Waits for the door to end and for its console output to be read;
        returns the exit code."""
        self.wait_until(lambda: self._exit_code is not None and
                        (self.console is None or self.console.closed),
                        timeout, "the door to exit")
        return self._exit_code

    def console_termios(self):
        """The console pty's current modes (readable through the master
        after the door has gone)."""
        return termios.tcgetattr(self.console.master)

    def caller_line_termios(self):
        """The caller's line's current modes (the slave end the test holds)."""
        return termios.tcgetattr(self._caller_slave)

    def dump(self):
        parts = []
        for t in (self.console, self.caller):
            if t is None:
                continue
            parts.append("---- %s screen ----\n%s" % (t.name, t.screen_text()))
        if self._exit_code is not None:
            parts.append("(exited with %d)" % self._exit_code)
        return "\n".join(parts)

    def close(self):
        if self.proc is not None and self._exit_code is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
        for fd in (self._pidfd, self._console_slave, self._caller_slave):
            if fd is not None:
                os.close(fd)
        self._pidfd = self._console_slave = self._caller_slave = None
        if self._stderr is not None:
            self._stderr.close()
            self._stderr = None
        for t in (self.console, self.caller):
            if t is not None and t.master is not None:
                try:
                    os.close(t.master)
                except OSError:
                    pass
                t.master = None
        if self.own_dir and not os.environ.get("QUILLO_E2E_KEEP"):
            shutil.rmtree(self.dir, ignore_errors=True)
        if self._binary_dir is not None:
            shutil.rmtree(self._binary_dir, ignore_errors=True)
            self._binary_dir = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
