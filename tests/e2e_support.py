"""Running the built program for real: under a pseudo-terminal, or fed by a keystroke file."""

import errno
import fcntl
import os
import re
import select
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import time

import pexpect

# A failure names the test's own line, not the helpers' lines here (as unittest's own asserts).
__unittest = True

sys.path.insert(0, os.path.dirname(__file__))
# First: every process the tests start carries the run's mark, and a stop cleans up after them.
from processes import processes, stat_fields, still_runs  # noqa: E402
from stopping import TestCase, children_of, main, remove_tree  # noqa: E402,F401
# The program, the dialogue and the cost file's layout as the code declares them, and Enter
# and Esc: each test file takes them from here with the rest.
from declared import *  # noqa: E402,F401,F403

DATA = os.path.abspath(os.environ.get(
    "COSTGEN_DATA", os.path.join(os.path.dirname(__file__), "..", "data")))

# Terminal bytes of the other keys.
BACKSPACE = "\x7f"
LEFT, RIGHT = "\x1b[D", "\x1b[C"
HOME, END, DEL = "\x1b[H", "\x1b[F", "\x1b[3~"
F1 = "\x1bOP"
CTRL_C = "\x03"

BANNER = "German cost file generator v1.01 for DORVANTIX by Velmtorp 12/93"

# Small data files: a local one with three periods and one number, a default one with ALL.
LOCAL_DATA = "RATE 720 720 360\nDAYS .....xx xxxxx.. xxxxx..\nTIME 00:00-24:00 18:00-08:00 08:00-18:00\n040\n"
DEFAULT_DATA = "UNIT 23\nRATE 42 42 21\nDAYS .....xx xxxxx.. xxxxx..\nTIME 00:00-24:00 18:00-08:00 08:00-18:00\nALL\n"

HEADER = b"%" + b" " * 29 + b"DORVANTIX Cost File\r\n"  # a cost file's first line

# System call numbers, for what a process waits in. The key wait is ppoll, or select where the
# program was built without it (COSTGEN_POSIX_ONLY), which glibc makes pselect6.
SYSCALLS = {
    "x86_64": {"read": 0, "write": 1, "nanosleep": 35, "clock_nanosleep": 230, "ppoll": 271,
               "pselect6": 270, "flock": 73},
    "aarch64": {"read": 63, "write": 64, "nanosleep": 101, "clock_nanosleep": 115, "ppoll": 73,
                "pselect6": 72, "flock": 32},
}


def process_state(pid):
    """The state letter /proc shows (R, S, T, Z, ...), or None once the process has gone."""
    fields = stat_fields(pid)
    return fields[0] if fields else None


def process_gone(pid):
    """Ended (a zombie waiting to be reaped) or gone altogether."""
    return process_state(pid) in (None, "Z")


def waiting_in(pid, *names):
    """True while the process sleeps in one of these system calls: a point it has reached."""
    numbers = {SYSCALLS[os.uname().machine][name] for name in names}
    try:
        with open("/proc/%d/syscall" % pid) as f:
            first = f.read().split()[0]
    except (OSError, IndexError):
        return False
    return process_state(pid) == "S" and first.isdigit() and int(first) in numbers


def in_foreground(pid):
    """Running (not stopped), and the terminal's foreground process group its own."""
    fields = stat_fields(pid)
    return fields is not None and fields[0] != "T" and fields[2] == fields[5]  # pgrp == tpgid


def waiting_for_a_reader(pid):
    """The program waits for a FIFO's reader: it sleeps between its tries to open it."""
    return waiting_in(pid, "nanosleep", "clock_nanosleep")


def default_signals():
    """The dispositions a user's shell gives a program it starts in the foreground: Python
    ignores SIGPIPE and SIGXFSZ, and a test run started in the background of a shell without
    job control (make test &) ignores SIGINT and SIGQUIT; none of that is the program's."""
    for sig in (signal.SIGPIPE, signal.SIGXFSZ, signal.SIGINT, signal.SIGQUIT):
        signal.signal(sig, signal.SIG_DFL)


ROOT = os.geteuid() == 0
# The program is built with AddressSanitizer and UBSan.
SANITIZED = os.environ.get("COSTGEN_SANITIZED") == "1"
NOBODY = 65534


def as_unprivileged():
    """Permission tests mean nothing as root: the child runs as nobody then."""
    default_signals()
    if ROOT:
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)


_SCRATCH = re.compile(r"\.(CST|DAT)%s$" % "".join(
    "[A-Za-z0-9]" if c == "X" else re.escape(c) for c in SCRATCH))


def scratch_files(folder):
    """What a run leaves of its scratch files (NAME.CST.xxxxxx, NAME.DAT.xxxxxx)."""
    return [f for f in os.listdir(folder) if _SCRATCH.search(f)]


def unread_input(pid):
    """How many bytes typed at the terminal of the process's standard input it has not read
    yet; None when that is no terminal."""
    try:
        with open("/proc/%d/fd/0" % pid, "rb", buffering=0) as terminal:
            if not os.isatty(terminal.fileno()):
                return None
            return struct.unpack("i", fcntl.ioctl(terminal, termios.FIONREAD, b"\0\0\0\0"))[0]
    except OSError:
        return None


def the_programs(sid):
    """The program's processes in a session: itself, or run by a shell there."""
    program = os.path.realpath(PROGRAM)
    found = []
    for pid in session_processes(sid):
        try:
            if os.readlink("/proc/%d/exe" % pid) == program:
                found.append(pid)
        except OSError:
            pass  # gone meanwhile
    return found


def bytes_read(pid):
    """How many bytes the process has read so far (its terminal's keys among them)."""
    try:
        with open("/proc/%d/io" % pid) as f:
            return next(int(line.split()[1]) for line in f if line.startswith("rchar:"))
    except (OSError, StopIteration):
        return 0


def waiting_for_input(pid):
    """The process waits for its keys (or for a signal the key wait lets in)."""
    return waiting_in(pid, "ppoll", "pselect6")


def waiting_without_a_time_limit(pid):
    """The process waits for keys with no time limit: not for the rest of an escape sequence.
    The limit is ppoll's third argument, or pselect6's fifth, null for none."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
    except OSError:
        return False
    if len(fields) <= 3 or not fields[0].isdigit():
        return False
    if int(fields[0]) == SYSCALLS[os.uname().machine]["ppoll"]:
        return waiting_in(pid, "ppoll") and int(fields[3], 16) == 0
    return waiting_in(pid, "pselect6") and int(fields[5], 16) == 0


def waiting_for_keys(sid, esc_decoded=False):
    """The program in the session waits for keys at its terminal, and none are typed ahead:
    until a test types some, nothing it shows will change. `esc_decoded`: and it no longer
    waits to see whether an ESC began an escape sequence, so that a key typed now is a key
    of its own."""
    pids = the_programs(sid)
    return bool(pids) and all(waiting_for_input(p) and unread_input(p) == 0 and
                              (not esc_decoded or waiting_without_a_time_limit(p)) for p in pids)


class Stall:
    """Tells a wait that what it waits for will not come: the screen stayed as it was, and the
    program in the session waits for keys the test has not typed, seen so twice in a row."""

    def __init__(self, sid):
        self.sid, self.idle, self.seen = sid, 0, None

    def looked(self, shown):
        """One more look, the screen showing `shown`: true once stalled."""
        self.idle = self.idle + 1 if shown == self.seen and waiting_for_keys(self.sid) else 0
        self.seen = shown
        return self.idle == 2


class Terminal(pexpect.spawn):
    """A pseudo-terminal with the program (or a shell) on it. A text that does not come fails
    the test with the text expected and what the screen showed last, not with the whole
    terminal object; at once when what runs there has ended, or when the program waits for
    keys the test has not typed and the screen has stopped changing."""

    def expect_exact(self, pattern, *args, **kw):
        return self._expecting(super().expect_exact, pattern, *args, **kw)

    def expect(self, pattern, *args, **kw):
        return self._expecting(super().expect, pattern, *args, **kw)

    def _expecting(self, expect, pattern, timeout=-1, **kw):
        if pattern in (pexpect.EOF, pexpect.TIMEOUT):
            return expect(pattern, timeout=timeout, **kw)
        end = time.monotonic() + (self.timeout if timeout == -1 else timeout)
        stall, why = Stall(self.pid), "went on without it"
        while True:
            try:
                return expect(pattern, timeout=min(0.25, max(end - time.monotonic(), 0)), **kw)
            except pexpect.EOF:
                why = "ended"
                break
            except pexpect.TIMEOUT:
                if stall.looked(self.before):
                    why = "waits for keys"
                    break
                if time.monotonic() >= end:
                    break
        shown = self.before if isinstance(self.before, str) else ""
        raise AssertionError("expected on the terminal: %r\nbut what runs there %s; the "
                             "screen showed last:\n%r" % (pattern, why, shown[-600:])) from None


def reachable_by_all(folder):
    """Every user may search the folder and every folder above it."""
    path = os.path.abspath(folder)
    while True:
        try:
            if not os.stat(path).st_mode & stat.S_IXOTH:
                return False
        except OSError:
            return False
        if os.path.dirname(path) == path:
            return True
        path = os.path.dirname(path)


def scratch_base(reachable):
    """Where a test makes its folder: the temporary folder (TMPDIR), or, for a test whose runs
    as another user must reach their folder, a temporary folder they can reach when TMPDIR is
    private (as libpam-tmpdir makes it)."""
    base = tempfile.gettempdir()
    if reachable and not reachable_by_all(base):
        base = next((b for b in ("/tmp", "/var/tmp") if reachable_by_all(b)), base)
    return base


def session_processes(sid):
    """The processes of a session that still run (an exited one waiting to be reaped does not)."""
    return [pid for pid, fields in processes() if int(fields[3]) == sid and still_runs(pid)]


def check_session_gone(case, sid, timeout=5.0):
    """Fails the test when a process of the session is still running after `timeout`: a test
    that starts the program must see it end. Whatever is left is killed."""
    end = time.monotonic() + timeout
    while True:
        left = session_processes(sid)
        if not left or time.monotonic() > end:
            break
        time.sleep(0.02)
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    if left:
        case.fail("processes left running: %s" % left)


def needs(*programs):
    """Ends a test file at once, naming what it needs and what is not found here, as make test's
    own check does: a distribution's test run then says what to add to its Build-Depends."""
    missing = [p for p in programs if not shutil.which(p)]
    if missing:
        sys.exit("%s needs %s, which %s not found here (Debian's packages of the same names)"
                 % (os.path.basename(sys.argv[0]), " and ".join(missing),
                    "is" if len(missing) == 1 else "are"))


def bound_socket(path):
    """A socket bound to `path`, however long the folder's name (a socket's name holds at most
    108 bytes): bound from inside its folder."""
    sock = socket.socket(socket.AF_UNIX)
    here = os.open(".", os.O_RDONLY)
    try:
        os.chdir(os.path.dirname(path))
        sock.bind(os.path.basename(path))
    finally:
        os.fchdir(here)
        os.close(here)
    return sock


class _Held:
    """A descriptor of a file or folder for its lock; closed once."""

    def __init__(self, path):
        try:
            self.fd = os.open(path, os.O_RDONLY)
        except PermissionError:  # a file that may be written but not read
            self.fd = os.open(path, os.O_WRONLY | os.O_APPEND)

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


class Case(TestCase):
    """A test in a scratch folder of its own."""

    # The shell that runs the commands of spawn() and shell(): bash, a user's usual one; dash,
    # which puts no terminal settings back itself after a job stops, for what bash would hide.
    SHELL = "/bin/bash"
    # The test runs the program as another user too (as_unprivileged), who must reach the
    # test's folder.
    UNPRIVILEGED = False

    def setUp(self):
        super().setUp()
        self.dir = self.root = tempfile.mkdtemp(prefix="costgen-e2e-",
                                                dir=scratch_base(self.UNPRIVILEGED))
        self.addCleanup(remove_tree, self.root)
        if self.UNPRIVILEGED:
            os.chmod(self.dir, 0o755)
        self.cases = 0

    def path(self, name):
        return os.path.join(self.dir, name)

    def fresh_folder(self, *keep):
        """A folder of its own for the next case of a table, inside the test's folder, with
        the same permissions and copies of the files named in `keep`."""
        self.cases += 1
        folder = os.path.join(self.dir, "case%d" % self.cases)
        os.mkdir(folder)
        os.chmod(folder, stat.S_IMODE(os.stat(self.dir).st_mode))
        for name in keep:
            shutil.copy(self.path(name), folder)
        self.dir = folder
        return folder

    def write_file(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("latin-1"))

    def read_file(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def copy_sample(self, name="DOR_DEF.DAT"):
        shutil.copy(os.path.join(DATA, "DOR_DEF.DAT"), self.path(name))

    def spawn(self, command=None, term="xterm", cwd=None, **kw):
        """The program (or a shell command around it) under a fresh pseudo-terminal, with the
        signal dispositions a user's shell gives (Python ignores SIGPIPE and SIGXFSZ, and its
        children would inherit that)."""
        # An interactive shell among them saves no history into the user's home.
        env = dict(os.environ, TERM=term, COSTGEN=PROGRAM, HISTFILE="")
        cwd = cwd or self.dir
        kw.setdefault("preexec_fn", default_signals)
        if command is None:
            child = Terminal(PROGRAM, cwd=cwd, env=env, encoding="latin-1",
                             timeout=10, dimensions=(24, 80), **kw)
        else:
            child = Terminal(self.SHELL, ["-c", command], cwd=cwd, env=env,
                             encoding="latin-1", timeout=10, dimensions=(24, 80), **kw)
        # Keys go out as soon as they are sent (the program takes keys typed ahead; the
        # tests that need a pause make one), and a close waits no longer than it must.
        child.delaybeforesend = None
        child.delayafterclose = 0.01
        # Cleanups run last first: the pseudo-terminal is closed, then nothing may be left.
        self.addCleanup(check_session_gone, self, child.pid)
        self.addCleanup(child.close, True)
        return child

    def shell(self, command, job_control=False, first=None):
        """A shell on a fresh pseudo-terminal that runs `command` (the program as "$COSTGEN"),
        with the terminal's settings recorded before it (.before) and after it (.after), and
        its status (.status); `first` runs before all that (a trap, an stty setting)."""
        script = "stty -g > .before; %s; echo $? > .status; stty -g > .after" % command
        if job_control:
            script = "set -m; " + script
        if first:
            script = "%s; %s" % (first, script)
        return self.spawn(script)

    def ended(self, child):
        """Waits for such a shell; checks the terminal's settings; returns the status it saw."""
        child.expect(pexpect.EOF)
        self.wait_for_file(".after")
        self.assertEqual(self.read_file(".after"), self.read_file(".before"), "terminal settings")
        return int(self.read_file(".status"))

    def program_pid(self, child):
        """The program's process in the session of a spawned shell."""
        sid = os.getsid(child.pid)
        for _ in range(100):
            for pid in session_processes(sid):
                try:
                    with open("/proc/%d/cmdline" % pid, "rb") as f:
                        if PROGRAM.encode() in f.read():
                            return pid
                except OSError:
                    pass  # gone meanwhile
            time.sleep(0.05)
        self.fail("no program process")

    def wait_for_file(self, name, timeout=5.0):
        """Waits until a shell has written the file (a status, or the terminal's settings),
        named in the test's folder or by its whole path."""
        path = self.path(name)
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if os.path.exists(path) and os.path.getsize(path) > 0:
                return
            time.sleep(0.02)
        self.fail("the shell did not write " + name)

    def start_run(self, command, keys, stdout=subprocess.PIPE, cwd=None, preexec_fn=default_signals,
                  more_keys=False):
        """The program (or a tracer around it) started in a session of its own, fed `keys`, its
        standard input left open for more if `more_keys`; the test checks that it has ended.
        LeakSanitizer cannot work under a tracer, so it is off."""
        proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=stdout,
                                stderr=subprocess.DEVNULL, cwd=cwd or self.dir,
                                start_new_session=True, preexec_fn=preexec_fn,
                                env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        self.addCleanup(check_session_gone, self, proc.pid)
        proc.stdin.write(keys.encode())
        proc.stdin.flush()
        if not more_keys:
            proc.stdin.close()
            proc.stdin = None  # given whole: nothing more for communicate to send
        return proc

    def run_ended(self, proc, timeout=20):
        """Waits for a run started with Popen: what it wrote to a pipe (None where it wrote to a
        file). One that does not end within `timeout` is killed, and fails the test."""
        try:
            out, _ = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.communicate()
            self.fail("the run did not end")
        return out

    def lock(self, path, timeout=10.0):
        """A lock on the file or folder, as another run takes it: let go by closing what this
        returns, and at the latest when the test ends, so that no run is left waiting for it.
        Taken without blocking: a lock that the test itself still holds fails the test instead
        of hanging it."""
        holder = _Held(path)
        self.addCleanup(holder.close)
        end = time.monotonic() + timeout
        while True:
            try:
                fcntl.flock(holder.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return holder
            except BlockingIOError:
                if time.monotonic() > end:
                    holder.close()
                    raise self.failureException("the lock on %s is held elsewhere" % path) from None
                time.sleep(0.01)

    def turn(self, file, timeout=10.0):
        """Another run's turn on the file: the lock on its folder."""
        return self.lock(os.path.dirname(os.path.abspath(file)), timeout)

    def wait_until(self, condition, what, timeout=10.0, pid=None, pause=0.01):
        """Waits for a state to be seen, no longer than `timeout`; a state of the process `pid`
        not longer than that process lives. `what` may be a function, asked when the wait
        fails, so that it can say what was seen instead."""
        def not_seen(since=""):
            self.fail("not seen: %s%s" % (what() if callable(what) else what, since))

        end = time.monotonic() + timeout
        while not condition():
            if pid is not None and process_gone(pid) and not condition():
                not_seen("; the process ended first")
            if time.monotonic() > end:
                not_seen()
            time.sleep(pause)

    def tell_shell(self, fifo, timeout=10.0):
        """Writes a line to a FIFO the shell reads (`read go < FIFO`), waiting for the shell to
        open it no longer than `timeout`: a test that waits must not wait for ever."""
        path = self.path(fifo)
        end = time.monotonic() + timeout
        while True:
            try:
                fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError as e:
                if e.errno != errno.ENXIO or time.monotonic() > end:
                    self.fail("the shell did not read " + fifo)
                time.sleep(0.01)
        try:
            os.write(fd, b"go\n")
        finally:
            os.close(fd)

    def read_fifo(self, fifo, timeout=10.0):
        """Everything a writer puts into the FIFO, from its open to its close, waiting for it no
        longer than `timeout`."""
        fd = os.open(self.path(fifo), os.O_RDONLY | os.O_NONBLOCK)
        data, end = [], time.monotonic() + timeout
        try:
            while time.monotonic() < end:
                ready, _, _ = select.select([fd], [], [], 0.05)
                chunk = os.read(fd, 65536) if ready else None
                if chunk:
                    data.append(chunk)
                elif chunk == b"" and data:
                    return b"".join(data)  # the writer closed it
                elif chunk == b"":
                    time.sleep(0.01)  # no writer yet
            self.fail("nothing came through " + fifo)
        finally:
            os.close(fd)

    def finish(self, child):
        """Waits for the end; returns (exit status or None, signal or None, rest of the output)."""
        child.expect(pexpect.EOF)
        rest = child.before
        child.close()
        return child.exitstatus, child.signalstatus, rest

    def run_keys(self, keys, **kw):
        """The program fed by a keystroke file, with no terminal at all."""
        data = keys.encode("latin-1") if isinstance(keys, str) else keys
        kw.setdefault("cwd", self.dir)
        proc = subprocess.run([PROGRAM], input=data, capture_output=True, timeout=20,
                              start_new_session=True, **kw)
        return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")

    def send_esc(self, child, keys):
        """Types `keys`, which end with ESC, and waits until the program has read them all and
        taken that ESC as the Esc key: it waited for the rest of an escape sequence, and waits
        for keys again (or needs none). A pause of the test's own would not do: a busy machine
        may let the program read the ESC only with the next key."""
        sid = os.getsid(child.pid)
        program = the_programs(sid)[0]
        before = bytes_read(program)
        child.send(keys)
        # Or it has gone on, done with keys.
        self.wait_until(lambda: not the_programs(sid) or (
            bytes_read(program) >= before + len(keys.encode("latin-1"))
            and waiting_for_keys(sid, esc_decoded=True)), "the ESC taken as Esc")
