"""Where the program meets other programs and the system: special files as cost files, writes
that block, every kind of signal, hang-ups, permissions, limits."""

import concurrent.futures
import fcntl
import os
import re
import resource
import select
import shutil
import shlex
import signal
import socket
import stat
import subprocess
import sys
import termios
import threading
import time
import unittest

import pexpect

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from e2e_support import (DEFAULT_DATA, ENTER, HEADER, LOCAL_DATA, PROGRAM, PROMPTS, Case,
                         check_session_gone, children_of, default_signals, process_gone,
                         waiting_for_a_reader, waiting_in)

KEPT = "*** ERROR: Writing file GERMAN.CST failed; the old file is kept.\n"
FIRST_RATE = "Enter seconds per unit for near zone and normal rate: 360"
ROOT = os.geteuid() == 0
NOBODY = 65534


def as_unprivileged():
    """Permission tests mean nothing as root: the child runs as nobody then."""
    default_signals()
    if ROOT:
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)


def holds_a_lock(tracer):
    """The program under strace `tracer` holds a lock on a file."""
    # "1: FLOCK  ADVISORY  WRITE PID ..." for a holder; a waiter's line has "->" before FLOCK.
    with open("/proc/locks") as f:
        holders = [int(fields[4]) for fields in (line.split() for line in f)
                   if fields[1] == "FLOCK"]
    return any(pid in holders for pid in children_of(tracer))


def scratch_files(folder):
    return [f for f in os.listdir(folder) if ".CST." in f or ".DAT." in f]


class CostFileNames(Case):
    """A cost file name that is not a plain regular file in a writable folder."""

    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)  # nobody must reach the folder
        self.write_file("DOR_DEF.DAT", DEFAULT_DATA)
        self.write_file("LOCAL.DAT", LOCAL_DATA)

    def run_for(self, name, **kw):
        return self.run_keys(self.answers(None, None, None, None, None, name), **kw)

    def test_fifo_with_a_reader_gets_the_whole_file_and_stays_a_fifo(self):
        os.mkfifo(self.path("GERMAN.CST"))
        got = []
        reader = threading.Thread(target=lambda: got.append(self.read_fifo("GERMAN.CST")),
                                  daemon=True)
        reader.start()
        status, out, _ = self.run_for(None)
        reader.join(10)
        self.assertEqual(status, 0, out)
        self.assertTrue(got[0].startswith(HEADER))
        self.assertEqual(len(got[0].split(b"\r\n")), 20 + 6 + 1)
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path("GERMAN.CST")).st_mode))

    def test_fifo_without_a_reader_waits_and_a_signal_still_ends_the_run(self):
        os.mkfifo(self.path("GERMAN.CST"))
        with open(self.path("keys"), "w") as keys:
            keys.write(ENTER * 6)
        with open(self.path("keys")) as keys:
            proc = subprocess.Popen([PROGRAM], stdin=keys, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, cwd=self.dir, start_new_session=True)
        self.addCleanup(check_session_gone, self, proc.pid)
        self.wait_until(lambda: waiting_for_a_reader(proc.pid), "waiting for a reader")
        os.kill(proc.pid, signal.SIGTERM)
        self.assertEqual(proc.wait(10), -signal.SIGTERM)
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path("GERMAN.CST")).st_mode))
        self.assertEqual(scratch_files(self.dir), [])

    def test_a_fifo_read_slower_than_its_pipe_gets_the_whole_file(self):
        # A pipe of one page and a reader that takes a quarter page at a time: the writes
        # block again and again, and the file still arrives whole.
        self.write_file("LOCAL.DAT", LOCAL_DATA + "".join("0%d\n" % n for n in range(4000, 4300)))
        self.assertEqual(self.run_for(None)[0], 0)
        expected = self.read_file("GERMAN.CST")
        os.unlink(self.path("GERMAN.CST"))
        os.mkfifo(self.path("GERMAN.CST"))
        reader = os.open(self.path("GERMAN.CST"), os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        fcntl.fcntl(reader, fcntl.F_SETPIPE_SZ, 4096)
        fcntl.fcntl(reader, fcntl.F_SETFL, 0)  # blocking from here on
        got, ended = [], threading.Event()

        def read_slowly():
            while True:
                chunk = os.read(reader, 1024)  # empty while no writer is there, or at the end
                if chunk:
                    got.append(chunk)
                elif ended.is_set():
                    return
                time.sleep(0.005)

        thread = threading.Thread(target=read_slowly, daemon=True)
        thread.start()
        try:
            status, out, _ = self.run_for(None)
        finally:
            ended.set()
        thread.join(20)
        self.assertEqual(status, 0, out)
        self.assertEqual(b"".join(got), expected)
        self.assertGreater(len(expected), 8 * 4096)

    def test_a_write_error_into_a_device_is_reported(self):
        os.symlink("/dev/full", self.path("GERMAN.CST"))
        status, out, _ = self.run_for(None)
        self.assertEqual(status, 7, out)
        self.assertTrue(out.endswith("Writing GERMAN.CST . . .\n*** ERROR: Writing file GERMAN.CST.\n"), out)
        self.assertNotIn("Done.", out)

    def test_a_data_file_that_fails_midway_is_a_read_error(self):
        os.unlink(self.path("LOCAL.DAT"))
        os.symlink("/proc/self/mem", self.path("LOCAL.DAT"))  # a regular file that gives EIO
        status, out, _ = self.run_for(None)
        self.assertEqual(status, 1, out)
        self.assertTrue(out.endswith("Reading local file LOCAL.DAT . . .\n"
                                     "*** ERROR: Reading file LOCAL.DAT.\n"), out)
        self.assertFalse(os.path.exists(self.path("GERMAN.CST")))

    @unittest.skipUnless(ROOT, "mknod needs root")
    def test_link_to_a_character_device_writes_into_the_device_and_keeps_it(self):
        os.mknod(self.path("null"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        os.symlink("null", self.path("GERMAN.CST"))
        status, out, _ = self.run_for(None)
        self.assertEqual(status, 0, out)
        self.assertIn("Writing GERMAN.CST . . .\nDone.\n", out)
        self.assertTrue(stat.S_ISCHR(os.lstat(self.path("null")).st_mode))
        self.assertEqual(os.readlink(self.path("GERMAN.CST")), "null")
        self.assertEqual(scratch_files(self.dir), [])

    def test_a_terminal_device_that_cannot_be_opened_is_refused_at_once(self):
        # Without a controlling terminal, /dev/tty cannot be opened (ENXIO, as a FIFO without
        # a reader): only a FIFO is waited for.
        os.symlink("/dev/tty", self.path("GERMAN.CST"))
        status, out, _ = self.run_keys(self.answers(None, None, None, None, None, None))
        self.assertEqual(status, 7, out)
        self.assertTrue(out.endswith("*** ERROR: Opening file GERMAN.CST.\n"), out)

    def test_names_that_are_refused_stay_as_they_were(self):
        sock = socket.socket(socket.AF_UNIX)
        self.addCleanup(sock.close)
        sock.bind(self.path("SOCKET.CST"))
        os.mkdir(self.path("FOLDER.CST"))
        for name, kind in [("SOCKET.CST", stat.S_ISSOCK), ("FOLDER.CST", stat.S_ISDIR)]:
            with self.subTest(name):
                status, out, _ = self.run_for(name.lower())
                self.assertEqual(status, 7, out)
                self.assertTrue(out.endswith("*** ERROR: Opening file %s.\n" % name), out)
                self.assertTrue(kind(os.lstat(self.path(name)).st_mode))
        self.assertEqual(scratch_files(self.dir), [])

    def test_a_link_to_a_name_of_255_bytes(self):
        long_name = "K" * 255
        os.symlink(long_name, self.path("GERMAN.CST"))
        status, out, _ = self.run_for(None)
        self.assertEqual(status, 0, out)
        self.assertTrue(self.read_file(long_name).startswith(HEADER))
        self.assertEqual(sorted(os.listdir(self.dir)),
                         sorted(["DOR_DEF.DAT", "LOCAL.DAT", "GERMAN.CST", long_name]))

    def test_permissions_of_the_cost_file_and_its_folder(self):
        # (folder writable, cost file mode, status, written in place)
        cases = [
            ("writable file in a folder that takes no new file", False, 0o666, 0, True),
            ("read-only file in a writable folder", True, 0o444, 7, False),
        ]
        # A copy that nobody can reach wherever the build lies.
        program = self.path("costgen")
        shutil.copy(PROGRAM, program)
        for name, folder_writable, mode, expected, in_place in cases:
            with self.subTest(name):
                folder = self.path(name.replace(" ", "_"))
                os.mkdir(folder)
                for f, content in [("DOR_DEF.DAT", DEFAULT_DATA), ("LOCAL.DAT", LOCAL_DATA),
                                   ("GERMAN.CST", "old cost file\r\n")]:
                    with open(os.path.join(folder, f), "w") as out:
                        out.write(content)
                cost = os.path.join(folder, "GERMAN.CST")
                os.chmod(cost, mode)
                if ROOT:
                    os.chown(cost, NOBODY, NOBODY)
                    if folder_writable:
                        os.chown(folder, NOBODY, NOBODY)
                os.chmod(folder, 0o755 if folder_writable else 0o555)
                inode = os.stat(cost).st_ino
                run = subprocess.run([program], input=(ENTER * 6).encode(), cwd=folder,
                                     capture_output=True, timeout=20, start_new_session=True,
                                     preexec_fn=as_unprivileged)
                status, out = run.returncode, run.stdout.decode("latin-1")
                os.chmod(folder, 0o755)
                self.assertEqual(status, expected, out)
                with open(cost, "rb") as f:
                    content = f.read()
                if expected == 0:
                    self.assertTrue(content.startswith(HEADER))
                    self.assertEqual(os.stat(cost).st_ino == inode, in_place)
                else:
                    self.assertTrue(out.endswith("*** ERROR: Opening file GERMAN.CST.\n"), out)
                    self.assertEqual(content, b"old cost file\r\n")
                self.assertEqual(scratch_files(folder), [])

    def test_a_cost_file_beyond_the_file_size_limit(self):
        self.write_file("GERMAN.CST", "old cost file\r\n")

        def limited():
            default_signals()  # the program must ignore SIGXFSZ itself
            resource.setrlimit(resource.RLIMIT_FSIZE, (512, resource.RLIM_INFINITY))

        status, out, _ = self.run_keys(ENTER * 6, preexec_fn=limited)
        self.assertEqual(status, 7, out)
        self.assertTrue(out.endswith("*** ERROR: Writing file GERMAN.CST.\n"), out)
        self.assertEqual(self.read_file("GERMAN.CST"), b"old cost file\r\n")
        self.assertEqual(scratch_files(self.dir), [])

    @unittest.skipUnless(ROOT, "giving a file to another user needs root")
    def test_a_replaced_cost_file_keeps_its_owner_and_group(self):
        self.write_file("GERMAN.CST", "old cost file\r\n")
        os.chown(self.path("GERMAN.CST"), NOBODY, NOBODY - 1)  # each its own
        inode = os.stat(self.path("GERMAN.CST")).st_ino
        status, out, _ = self.run_for(None)
        self.assertEqual(status, 0, out)
        st = os.stat(self.path("GERMAN.CST"))
        self.assertNotEqual(st.st_ino, inode, "replaced")
        self.assertEqual((st.st_uid, st.st_gid), (NOBODY, NOBODY - 1))

    def test_new_files_get_0666_less_the_umask(self):
        os.unlink(self.path("LOCAL.DAT"))
        keys = self.answers(None, None, None, None, None, None) + "y\n" + ENTER * 4 + "040\r\r\r"
        status, out, _ = self.run_keys(keys, umask=0o002)  # 0644 would not let the group write
        self.assertEqual(status, 0, out)
        for name in ["LOCAL.DAT", "GERMAN.CST"]:
            self.assertEqual(stat.S_IMODE(os.stat(self.path(name)).st_mode), 0o664, name)


class InPlace(Case):
    """A cost file in a folder that takes no new file is written in place: whole, or the old
    file stays as it was."""

    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)  # nobody must reach the folder
        self.program = self.path("costgen")  # a copy that nobody can reach
        shutil.copy(PROGRAM, self.program)
        # About 43 KB of cost file.
        numbers = "".join("0%d\n" % n for n in range(4000, 4300))
        self.local = LOCAL_DATA + numbers
        self.folder = self.path("ro")
        os.mkdir(self.folder)
        for name, content in [("DOR_DEF.DAT", DEFAULT_DATA), ("LOCAL.DAT", self.local)]:
            with open(os.path.join(self.folder, name), "w") as f:
                f.write(content)
        # What the run writes, made in a writable folder.
        self.write_file("DOR_DEF.DAT", DEFAULT_DATA)
        self.write_file("LOCAL.DAT", self.local)
        self.assertEqual(self.run_keys(ENTER * 6)[0], 0)
        self.expected = self.read_file("GERMAN.CST")
        self.assertGreater(len(self.expected), 40000)

    def set_old(self, content):
        cost = os.path.join(self.folder, "GERMAN.CST")
        os.chmod(self.folder, 0o755)
        with open(cost, "wb") as f:
            f.write(content)
        os.chmod(cost, 0o666)
        os.chmod(self.folder, 0o555)
        self.addCleanup(os.chmod, self.folder, 0o755)
        return cost

    def cost_file(self):
        with open(os.path.join(self.folder, "GERMAN.CST"), "rb") as f:
            return f.read()

    def run_limited(self, limit=None):
        # The soft limit is the one that applies; the hard one stays above it.
        def child():
            if limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))
            as_unprivileged()

        run = subprocess.run([self.program], input=(ENTER * 6).encode(), cwd=self.folder,
                             capture_output=True, timeout=20, start_new_session=True,
                             preexec_fn=child)
        return run.returncode, run.stdout.decode("latin-1")

    def test_a_shorter_file_leaves_no_old_bytes_and_what_cannot_be_kept_whole_is_refused(self):
        cost = self.set_old(b"old cost file line\r\n" * 3000)  # 60 KB
        inode = os.stat(cost).st_ino
        status, out = self.run_limited()
        self.assertEqual(status, 0, out)
        self.assertEqual(self.cost_file(), self.expected)
        self.assertEqual(os.stat(cost).st_ino, inode, "written in place")
        # A size limit exactly as large as the file does not stop it.
        self.set_old(b"old cost file\r\n")
        status, out = self.run_limited(len(self.expected))
        self.assertEqual(status, 0, out)
        self.assertEqual(self.cost_file(), self.expected)
        # Beyond the size limit, and an old file too large to be written back if need be.
        for old, limit in [(b"old cost file\r\n", len(self.expected) - 1), (b"x" * 70000, None)]:
            with self.subTest(limit=limit):
                self.set_old(old)
                status, out = self.run_limited(limit)
                self.assertEqual(status, 7, out)
                self.assertTrue(out.endswith(KEPT), out)
                self.assertEqual(self.cost_file(), old)

    @unittest.skipUnless(ROOT, "a small file system needs root")
    def test_a_full_disk_leaves_the_old_file(self):
        # A small file system of its own, in a mount namespace of its own, filled up; the
        # run as nobody in a folder there that takes no new file.
        script = r"""
            set -e
            mount -t tmpfs -o size=256k tmpfs "$1"
            cd "$1"
            cp "$2/ro/DOR_DEF.DAT" "$2/ro/LOCAL.DAT" "$2/old/GERMAN.CST" .
            chown 65534:65534 GERMAN.CST
            dd if=/dev/zero of=filler bs=4k 2>/dev/null || true
            chmod 555 .
            set +e
            printf '\r\r\r\r\r\r' | setpriv --reuid=65534 --regid=65534 --clear-groups \
                "$2/costgen" > "$2/out"
            echo $? > "$2/status"
            cp GERMAN.CST "$2/after"
            ls -A > "$2/files"
        """
        mount = self.path("small")
        os.mkdir(mount)
        os.mkdir(self.path("old"))
        self.write_file("old/GERMAN.CST", "old cost file\r\n")
        run = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script,
                              "sh", mount, self.dir], capture_output=True, timeout=30,
                             preexec_fn=default_signals)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.read_file("status"), b"7\n", self.read_file("out"))
        self.assertTrue(self.read_file("out").endswith(KEPT.encode()))
        self.assertEqual(self.read_file("after"), b"old cost file\r\n")
        self.assertEqual(self.read_file("files").split(), [b"DOR_DEF.DAT", b"GERMAN.CST",
                                                           b"LOCAL.DAT", b"filler"])

    def run_traced(self, inject, keys=ENTER * 6, wait=True, trace="-o/dev/null"):
        """The run under strace, which makes system calls fail, or slow, as `inject` says."""
        command = ["strace"] + trace.split() + (["-e", "inject=" + inject] if inject != "none" else [])
        if ROOT:
            command += ["-u", "nobody"]
        proc = subprocess.Popen(command + [self.program], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=self.folder,
                                start_new_session=True,
                                preexec_fn=default_signals if ROOT else as_unprivileged,
                                env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        self.addCleanup(check_session_gone, self, proc.pid)
        proc.stdin.write(keys.encode())
        proc.stdin.close()
        return self.outcome(proc) if wait else proc

    @staticmethod
    def outcome(proc):
        out = proc.stdout.read().decode("latin-1")
        proc.stdout.close()
        return proc.wait(20), out

    def test_the_file_is_synced_before_it_is_left(self):
        self.set_old(b"old cost file\r\n")
        trace = self.path("trace")
        status, out = self.run_traced("none", trace="-o%s -etrace=openat,fsync,close" % trace)
        self.assertEqual(status, 0, out)
        with open(trace) as f:
            lines = f.read().splitlines()
        opened = [i for i, l in enumerate(lines)
                  if l.startswith("openat(") and '"GERMAN.CST"' in l and "O_RDWR" in l]
        self.assertEqual(len(opened), 1, lines)
        fd = lines[opened[0]].rsplit("= ", 1)[1]
        calls = [l.split(" ")[0] for l in lines[opened[0] + 1:]]
        self.assertLess(calls.index("fsync(%s)" % fd), calls.index("close(%s)" % fd), lines)

    def test_a_write_that_fails_midway_writes_the_old_file_back(self):
        old = b"old cost file line\r\n" * 2000  # 40 KB
        damaged = ("*** ERROR: Writing file GERMAN.CST failed, and so did writing the old file "
                   "back: it is damaged.\n")
        cases = [  # what fails, the error, whether the old file is there as it was
            ("pwrite64:error=ENOSPC:when=1", KEPT, True),  # room reserved, yet the disk is full
            ("ftruncate:error=EIO:when=1", KEPT, True),  # the new bytes are in, the end is not
            ("fsync:error=EIO:when=1", KEPT, True),
            ("ftruncate:error=EIO", damaged, False),  # writing back fails too
        ]
        for inject, error, kept in cases:
            with self.subTest(inject):
                self.set_old(old)
                status, out = self.run_traced(inject)
                self.assertEqual(status, 7, out)
                self.assertTrue(out.endswith(error), out)
                self.assertEqual(self.cost_file() == old, kept)
                self.assertEqual(os.listdir(self.folder).count("GERMAN.CST"), 1)
                self.assertEqual(scratch_files(self.folder), [])

    def test_two_runs_writing_one_file_in_place_leave_one_whole_file(self):
        # Each run's truncation slowed down, the second started while the first waits to cut
        # its file: without a lock the second's bytes would be cut to the first's length.
        outputs = {}
        for town in ["a", "bbbbbbbbbb"]:
            keys = self.answers(None, town, None, None, "LOCAL.DAT", "GERMAN.CST")
            self.assertEqual(self.run_keys(keys)[0], 0)
            outputs[town] = (keys, self.read_file("GERMAN.CST"))
        self.set_old(b"old cost file\r\n")
        for _ in range(3):
            first = self.run_traced("ftruncate:delay_enter=400ms", outputs["a"][0], wait=False)
            self.wait_until(lambda: holds_a_lock(first.pid), "the first run's file locked")
            second = self.run_traced("ftruncate:delay_enter=400ms", outputs["bbbbbbbbbb"][0],
                                     wait=False)
            for proc in (first, second):
                status, out = self.outcome(proc)
                self.assertEqual(status, 0, out)
            self.assertIn(self.cost_file(), [o for _, o in outputs.values()])
        # A run that waits for the lock still ends at a terminating signal, and the other's
        # file is whole. The first run is stopped while it holds the lock, so that the second
        # waits for as long as the test needs.
        first = self.run_traced("ftruncate:delay_enter=2000ms", outputs["a"][0], wait=False)
        self.wait_until(lambda: holds_a_lock(first.pid), "the first run's file locked")
        holder = children_of(first.pid)[0]
        os.kill(holder, signal.SIGSTOP)
        second = self.run_traced("none", outputs["bbbbbbbbbb"][0], wait=False)
        self.wait_until(lambda: any(waiting_in(p, "flock") for p in children_of(second.pid)),
                        "the second run waiting for the lock")
        os.kill(children_of(second.pid)[0], signal.SIGTERM)
        self.assertNotEqual(self.outcome(second)[0], 0)
        os.kill(holder, signal.SIGCONT)
        self.assertEqual(self.outcome(first)[0], 0)
        self.assertEqual(self.cost_file(), outputs["a"][1])

    @unittest.skipUnless(ROOT, "another user's files need root to make")
    def test_in_a_sticky_folder_only_what_the_kernel_allows(self):
        # A folder like /tmp, copied for each case; the run as nobody, the other files of
        # another user.
        template = self.path("shared")
        os.mkdir(template)
        os.chmod(template, 0o1777)
        for name, content in [("DOR_DEF.DAT", DEFAULT_DATA), ("LOCAL.DAT", self.local)]:
            with open(os.path.join(template, name), "w") as f:
                f.write(content)
        other = NOBODY - 1
        not_followed = "*** ERROR: Link GERMAN.CST is not followed.\n"
        cannot_replace = "*** ERROR: Cost file GERMAN.CST cannot be replaced.\n"
        cases = [  # the cost file's name: a link or a file, its owner, its mode; the outcome
            ("link", other, None, 7, not_followed),
            ("link", NOBODY, None, 0, "Done.\n"),
            ("file", other, 0o666, 0, "Done.\n"),  # written in place
            ("file", other, 0o644, 7, cannot_replace),
        ]
        for kind, owner, mode, expected, last in cases:
            with self.subTest(kind=kind, owner=owner, mode=mode):
                shared = os.path.join(self.fresh_folder(), "shared")
                shutil.copytree(template, shared)
                cost, victim = os.path.join(shared, "GERMAN.CST"), os.path.join(shared, "victim")
                with open(victim if kind == "link" else cost, "wb") as f:
                    f.write(b"untouched\r\n")
                if kind == "link":
                    os.chown(victim, NOBODY, NOBODY)
                    os.chmod(victim, 0o666)
                    os.symlink("victim", cost)
                    os.lchown(cost, owner, owner)
                else:
                    os.chown(cost, owner, owner)
                    os.chmod(cost, mode)
                inode = os.lstat(cost).st_ino
                run = subprocess.run([self.program], input=(ENTER * 6).encode(), cwd=shared,
                                     capture_output=True, timeout=20, start_new_session=True,
                                     preexec_fn=as_unprivileged)
                out = run.stdout.decode("latin-1")
                self.assertEqual(run.returncode, expected, out)
                self.assertTrue(out.endswith(last), out)
                target = victim if kind == "link" else cost
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), self.expected if expected == 0 else b"untouched\r\n")
                self.assertEqual(os.lstat(cost).st_ino, inode, "the name stays what it was")
                self.assertEqual(scratch_files(shared), [])

    def test_a_signal_during_the_write_acts_once_the_file_is_whole(self):
        # Any signal another process can send, a crash signal sent with kill too.
        for sig in [signal.SIGTERM, signal.SIGABRT, signal.SIGSEGV]:
            with self.subTest(sig.name):
                self.signal_during_the_write(sig)

    def signal_during_the_write(self, sig):
        # The write slowed down to 1 s by strace; the signal sent once the signals are held
        # back for it. The old file is the longer: cut off by the signal, its end would stay
        # behind the new contents.
        self.set_old(b"old cost file line\r\n" * 3000)
        trace = self.path("trace")
        if os.path.exists(trace):
            os.unlink(trace)
        command = ["strace", "-o", trace, "-e", "trace=fallocate,rt_sigprocmask,pwrite64",
                   "-e", "inject=pwrite64:delay_enter=1000ms"]
        if ROOT:
            command += ["-u", "nobody"]
        proc = subprocess.Popen(command + [self.program], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                cwd=self.folder, start_new_session=True,
                                preexec_fn=default_signals if ROOT else as_unprivileged,
                                env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        self.addCleanup(check_session_gone, self, proc.pid)
        proc.stdin.write((ENTER * 6).encode())
        proc.stdin.close()
        started = time.monotonic()
        calls = ""
        while time.monotonic() - started < 10:
            if os.path.exists(trace):
                with open(trace) as f:
                    calls = f.read()
            if "fallocate(" in calls and "rt_sigprocmask(SIG_BLOCK" in calls.split("fallocate(")[1]:
                break
            time.sleep(0.01)
        else:
            self.fail("no held-back write in the trace:\n" + calls)
        program = children_of(proc.pid)[0]
        os.kill(program, sig)
        proc.wait(10)
        self.assertEqual(self.cost_file(), self.expected)


class BlockedWrites(Case):
    """A terminating signal ends the run at once, also while a write blocks."""

    def setUp(self):
        super().setUp()
        # About 90 KB of duplicate warnings: more than a pipe holds.
        self.write_file("DOR_DEF.DAT", "RATE 42\nDAYS .....xx\nTIME 00:00-24:00\n" + "040\n" * 1190)
        self.write_file("LOCAL.DAT", LOCAL_DATA)

    def test_output_to_a_pipe_nobody_reads(self):
        self.write_file("keys", ENTER * 6)
        for sig in [signal.SIGTERM, signal.SIGINT]:
            with self.subTest(sig.name), open(self.path("keys")) as keys:
                proc = subprocess.Popen([PROGRAM], stdin=keys, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, cwd=self.dir,
                                        start_new_session=True, preexec_fn=default_signals)
                self.addCleanup(proc.stdout.close)
                self.addCleanup(check_session_gone, self, proc.pid)
                self.wait_until(lambda: waiting_in(proc.pid, "write"), "blocked in a write")
                proc.send_signal(sig)
                self.assertEqual(proc.wait(10), -sig)
                self.assertEqual(scratch_files(self.dir), [])

    def test_a_terminal_left_non_blocking_loses_no_message(self):
        # Far more warnings than a terminal holds, read late; then the same with a cost file
        # that is refused, whose error line comes last.
        reference = self.run_keys(ENTER * 6)[1]
        warnings = reference.count("WARNING: ")
        self.assertGreater(warnings, 1000)
        python = shlex.quote(sys.executable)  # not a version manager's slow wrapper
        nonblocking = (python + " -c 'import fcntl, os; "
                       "fcntl.fcntl(1, fcntl.F_SETFL, fcntl.fcntl(1, fcntl.F_GETFL) | os.O_NONBLOCK)'")
        for cost, status, last in [(None, 0, "Done."), ("FOLDER.CST", 7,
                                                        "*** ERROR: Opening file FOLDER.CST.")]:
            with self.subTest(status=status):
                self.fresh_folder("DOR_DEF.DAT", "LOCAL.DAT")
                if cost:
                    os.mkdir(self.path(cost))
                # The flags of the terminal's open file after the run, seen by the shell's fd 1.
                flags = (python + " -c 'import fcntl, os; open(\".flags\", \"w\").write("
                         "str(fcntl.fcntl(1, fcntl.F_GETFL) & os.O_NONBLOCK))'")
                child = self.spawn('%s; "$COSTGEN"; echo $? > .status; %s' % (nonblocking, flags))
                child.expect_exact(PROMPTS[0])
                child.send(self.answers(None, None, None, None, None, cost))
                program = self.program_pid(child)  # nobody reads meanwhile: its writes block
                self.wait_until(lambda: waiting_in(program, "write"), "blocked in a write")
                child.expect_exact(last, timeout=20)
                self.assertEqual(child.before.count("WARNING: "), warnings)
                child.expect(pexpect.EOF)
                self.wait_for_file(".flags")
                self.assertEqual(self.read_file(".status"), b"%d\n" % status)
                self.assertNotEqual(self.read_file(".flags"), b"0", "non-blocking again")

    def test_a_slow_reader_of_a_non_blocking_pipe_gets_every_line(self):
        reference = self.run_keys(ENTER * 6)[1]
        self.assertGreater(len(reference), 65536)
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        self.addCleanup(os.close, write_end)
        fcntl.fcntl(write_end, fcntl.F_SETFL, os.O_NONBLOCK)
        with open(self.path("keys"), "w") as f:
            f.write(ENTER * 6)
        with open(self.path("keys")) as keys:
            proc = subprocess.Popen([PROGRAM], stdin=keys, stdout=write_end,
                                    stderr=subprocess.DEVNULL, cwd=self.dir,
                                    start_new_session=True, preexec_fn=default_signals)
        self.addCleanup(check_session_gone, self, proc.pid)
        got = []
        while proc.poll() is None or select.select([read_end], [], [], 0)[0]:
            if select.select([read_end], [], [], 0.5)[0]:
                got.append(os.read(read_end, 4096))  # a page at a time: slower than the run
                time.sleep(0.002)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(b"".join(got).decode("latin-1"), reference)
        self.assertTrue(fcntl.fcntl(write_end, fcntl.F_GETFL) & os.O_NONBLOCK, "non-blocking again")

    def test_a_signal_at_any_step_of_the_start_leaves_the_output_non_blocking(self):
        # strace sends SIGTERM on the Nth fcntl of the run, for each N of its start: the one
        # that makes standard output blocking among them.
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        self.addCleanup(os.close, write_end)
        fcntl.fcntl(read_end, fcntl.F_SETFL, os.O_NONBLOCK)
        for n in range(1, 10):
            with self.subTest(fcntl=n):
                fcntl.fcntl(write_end, fcntl.F_SETFL, os.O_NONBLOCK)
                subprocess.run(["strace", "-o", "/dev/null", "-e",
                                "inject=fcntl:signal=TERM:when=%d" % n, PROGRAM],
                               stdin=subprocess.DEVNULL, stdout=write_end, stderr=subprocess.DEVNULL,
                               cwd=self.dir, timeout=20, start_new_session=True,
                               preexec_fn=default_signals)
                self.assertTrue(fcntl.fcntl(write_end, fcntl.F_GETFL) & os.O_NONBLOCK)
                try:
                    os.read(read_end, 65536)
                except BlockingIOError:
                    pass

    def test_under_a_terminal_the_settings_come_back(self):
        for sig in [signal.SIGTERM, signal.SIGINT]:
            with self.subTest(sig.name):
                self.fresh_folder("DOR_DEF.DAT", "LOCAL.DAT")
                child = self.shell('"$COSTGEN" | sleep 30; (exit ${PIPESTATUS[0]})')
                child.expect_exact(PROMPTS[0])
                child.send(ENTER * 6)
                pid = self.program_pid(child)
                self.wait_until(lambda: waiting_in(pid, "write"), "blocked in a write")
                os.kill(pid, sig)
                self.wait_until(lambda: process_gone(pid), "ended by the signal")
                subprocess.run(["pkill", "-s", str(child.pid), "sleep"])
                self.assertEqual(self.ended(child), 128 + sig)
                self.assertEqual(scratch_files(self.dir), [])


class SignalsWhileCreating(Case):
    """Signals at the first seconds field, while the local data file's scratch file exists."""

    def setUp(self):
        super().setUp()
        self.write_file("DOR_DEF.DAT", DEFAULT_DATA)

    def start_creating(self, child):
        child.expect_exact(PROMPTS[0])
        child.send(self.answers(None, "kiel", None, None, None, None) + "y")
        child.expect_exact(FIRST_RATE)
        self.assertEqual(len(scratch_files(self.dir)), 1)
        return child

    def test_every_terminating_and_crash_signal_cleans_up_and_ends_by_itself(self):
        sigs = [signal.SIGUSR1, signal.SIGALRM, signal.SIGSEGV, signal.SIGABRT,
                signal.SIGRTMIN + 3]
        for sig in sigs:
            with self.subTest(signal.Signals(sig).name if sig < signal.SIGRTMIN else "SIGRTMIN+3"):
                self.fresh_folder("DOR_DEF.DAT")
                # No core file in the folder: a crash signal still dumps where cores go.
                child = self.start_creating(self.shell('"$COSTGEN"', first="ulimit -c 0"))
                os.kill(self.program_pid(child), sig)
                self.assertEqual(self.ended(child), 128 + sig)
                self.assertEqual(sorted(f for f in os.listdir(self.dir) if not f.startswith(".")),
                                 ["DOR_DEF.DAT"])

    def test_a_hang_up_ends_the_run_by_sighup(self):
        # The program leading the terminal's session gets SIGHUP from the system; under a
        # shell only the shell does, and the program sees its terminal end.
        for name, command in [("session leader", None),
                              ("under a shell", 'trap : HUP; "$COSTGEN"; echo $? > .status')]:
            with self.subTest(name):
                self.fresh_folder("DOR_DEF.DAT")
                child = self.start_creating(self.spawn(command))
                child.ptyproc.fileobj.close()  # the window closes
                if command is None:
                    self.wait_until(lambda: not child.isalive(), "ended by the hang-up")
                    self.assertEqual(child.signalstatus, signal.SIGHUP)
                else:
                    self.wait_for_file(".status")
                    self.assertEqual(self.read_file(".status"), b"%d\n" % (128 + signal.SIGHUP))
                check_session_gone(self, child.pid)
                self.assertEqual(scratch_files(self.dir), [])

    def test_a_local_file_that_appears_meanwhile_is_not_replaced(self):
        child = self.start_creating(self.spawn())
        self.write_file("KIEL.DAT", LOCAL_DATA)
        child.send(ENTER * 4 + "043" + ENTER * 3)
        child.expect_exact("*** ERROR: Cannot create KIEL.DAT.")
        child.expect_exact("Done.")
        self.assertEqual(self.finish(child)[0], 0)
        self.assertEqual(self.read_file("KIEL.DAT"), LOCAL_DATA.encode())
        self.assertEqual(scratch_files(self.dir), [])


MANUAL = os.path.join(os.path.dirname(__file__), "..", "..", "doc", "costgen.1.in")


def manual_signals():
    """The signals the manual page says end the run, (terminating, crash), as it names them:
    so that one the code leaves out fails here."""
    with open(MANUAL, encoding="latin-1") as f:
        section = " ".join(f.read().split("\n.SH SIGNALS\n", 1)[1].split("\n.SH ", 1)[0].split())
    ending = section[section.index("SIGTERM, SIGHUP"):section.index("end the run at once")]
    crashing = section[section.index("SIGSEGV"):section.index("restore the")]
    names = lambda text: [getattr(signal, n) for n in re.findall(r"SIG[A-Z0-9]+", text)]
    terminating = names(ending)
    if "real-time signals" in ending:
        terminating += list(range(signal.SIGRTMIN, signal.SIGRTMAX + 1))
    return terminating, names(crashing)


def signal_name(sig):
    return signal.Signals(sig).name if sig < signal.SIGRTMIN else "SIGRTMIN+%d" % (sig - signal.SIGRTMIN)


class SignalTable(Case):
    """Every signal the manual names as ending the run, at the first prompt."""

    def setUp(self):
        super().setUp()
        self.write_file("DOR_DEF.DAT", DEFAULT_DATA)
        self.write_file("LOCAL.DAT", LOCAL_DATA)
        self.terminating, self.crashing = manual_signals()

    def test_each_signal_ends_the_run_by_itself_and_gives_the_terminal_back(self):
        self.assertGreater(len(self.terminating), 40)
        self.assertEqual(len(self.crashing), 7)

        def no_core():
            default_signals()
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # a crash signal still dumps

        def settings(child):
            return termios.tcgetattr(child.child_fd)  # the terminal's, through its other end

        reference = self.spawn("cat")  # a program that leaves the terminal as it is given
        given = settings(reference)

        def one(sig):
            child = self.spawn(preexec_fn=no_core)
            child.expect_exact(PROMPTS[0])
            os.kill(child.pid, sig)
            child.expect(pexpect.EOF)
            restored = settings(child) == given
            child.close()
            return child.signalstatus, restored

        # Side by side: one run a signal.
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            results = dict(zip(self.terminating + self.crashing,
                               pool.map(one, self.terminating + self.crashing)))
        for sig, (died_by, restored) in results.items():
            with self.subTest(signal_name(sig)):
                self.assertEqual(died_by, sig)
                self.assertTrue(restored, "terminal settings")

    def test_signals_ignored_at_start_stay_ignored(self):
        def ignoring():
            default_signals()
            for sig in self.terminating:
                signal.signal(sig, signal.SIG_IGN)

        child = self.spawn(preexec_fn=ignoring)
        child.expect_exact(PROMPTS[0])
        for sig in self.terminating:
            os.kill(child.pid, sig)
        child.send(ENTER * 6)
        child.expect_exact("Done.")
        self.assertEqual(self.finish(child)[:2], (0, None))

    def test_under_nohup_a_closed_terminal_is_input_that_ended(self):
        child = self.spawn("trap '' HUP; \"$COSTGEN\"; echo $? > .status")
        child.expect_exact(PROMPTS[0])
        child.ptyproc.fileobj.close()  # the window closes
        self.wait_for_file(".status")
        self.assertEqual(self.read_file(".status"), b"8\n")


class Dialogue(Case):
    def setUp(self):
        super().setUp()
        self.write_file("DOR_DEF.DAT", DEFAULT_DATA)

    def test_upper_casing_covers_a_to_z(self):
        keys = self.answers(None, "kiez", None, None, None, None) + "y\n" + ENTER * 4 + "040\r\r\r"
        status, out, _ = self.run_keys(keys)
        self.assertEqual(status, 0, out)
        self.assertEqual(sorted(os.listdir(self.dir)), ["DOR_DEF.DAT", "KIEZ.CST", "KIEZ.DAT"])


if __name__ == "__main__":
    unittest.main()
