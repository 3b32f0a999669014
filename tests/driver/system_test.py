"""Where the program meets other programs and the system: special files as cost files, writes
that block, every kind of signal, hang-ups, permissions, limits. Files written in place have a
suite of their own (in_place_test.py)."""

import fcntl
import os
import re
import resource
import select
import shutil
import shlex
import signal
import stat
import subprocess
import sys
import termios
import threading
import time
import unittest

import pexpect

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from e2e_support import (needs, main, DEFAULT_DATA, HEADER, LOCAL_DATA, NOBODY, PROGRAM, REASONS, ROOT, Case,
                         answers, as_unprivileged, bound_socket, check_session_gone, default_signals,
                         entry_lines, message, process_gone, prompt, scratch_files, typed,
                         waiting_for_a_reader, waiting_in, with_reason)

needs("strace")



class CostFileNames(Case):
    """A cost file name that is not a plain regular file in a writable folder."""
    UNPRIVILEGED = True

    def setUp(self):
        super().setUp()
        self.write_file("DOR_DEF.DAT", DEFAULT_DATA)
        self.write_file("LOCAL.DAT", LOCAL_DATA)

    def run_for(self, name, **kw):
        return self.run_keys(answers(cost_file=name) if name else answers(), **kw)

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
        self.assertEqual(len(entry_lines(got[0])), 6)
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path("GERMAN.CST")).st_mode))

    def test_fifo_without_a_reader_waits_and_a_signal_still_ends_the_run(self):
        os.mkfifo(self.path("GERMAN.CST"))
        with open(self.path("keys"), "w") as keys:
            keys.write(answers())
        with open(self.path("keys")) as keys, open(self.path("log"), "wb") as log:
            proc = subprocess.Popen([PROGRAM], stdin=keys, stdout=log,
                                    stderr=subprocess.DEVNULL, cwd=self.dir, start_new_session=True)
        self.addCleanup(check_session_gone, self, proc.pid)
        self.wait_until(lambda: waiting_for_a_reader(proc.pid), "waiting for a reader", pid=proc.pid)
        # Said while it waits, in the log too, with what came before it; once, however many
        # times the run looks for a reader (each twentieth of a second).
        time.sleep(0.3)
        self.assertTrue(self.read_file("log").decode("latin-1").endswith(
            "Writing GERMAN.CST . . .\n%s\n" % message("waiting_for_reader", NAME="GERMAN.CST")))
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
        self.assertTrue(out.endswith("Writing GERMAN.CST . . .\n" + with_reason(
            message("writing_file", NAME="GERMAN.CST"), "No space left on device")), out)
        self.assertNotIn("Done.", out)

    def test_a_data_file_that_fails_midway_is_a_read_error(self):
        os.unlink(self.path("LOCAL.DAT"))
        os.symlink("/proc/self/mem", self.path("LOCAL.DAT"))  # a regular file that gives EIO
        status, out, _ = self.run_for(None)
        self.assertEqual(status, 1, out)
        self.assertTrue(out.endswith("Reading local file LOCAL.DAT . . .\n" + with_reason(
            message("reading_file", NAME="LOCAL.DAT"), "Input/output error")), out)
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
        status, out, _ = self.run_keys(answers())
        self.assertEqual(status, 7, out)
        self.assertTrue(out.endswith(with_reason(message("opening_file", NAME="GERMAN.CST"),
                                                 "No such device or address")), out)

    def test_names_that_are_refused_stay_as_they_were(self):
        self.addCleanup(bound_socket(self.path("SOCKET.CST")).close)
        os.mkdir(self.path("FOLDER.CST"))
        for name, kind, why in [("SOCKET.CST", stat.S_ISSOCK, "is_socket"),
                                ("FOLDER.CST", stat.S_ISDIR, "is_folder")]:
            with self.subTest(name):
                status, out, _ = self.run_for(name.lower())
                self.assertEqual(status, 7, out)
                self.assertTrue(out.endswith(with_reason(message("opening_file", NAME=name), why)),
                                out)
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
        # (folder writable, cost file mode or None for none, status, written in place, why not)
        cases = [
            ("writable file in a folder that takes no new file", False, 0o666, 0, True, None),
            ("read-only file in a writable folder", True, 0o444, 7, False, "Permission denied"),
            # Its old contents could not be written back should the write fail.
            ("write-only file in a folder that takes no new file", False, 0o222, 7, False,
             "old_file_unreadable"),
            ("new file in a folder that takes no new file", False, None, 7, False,
             "Permission denied"),
        ]
        # A copy that nobody can reach wherever the build lies.
        program = self.path("costgen")
        shutil.copy(PROGRAM, program)
        for name, folder_writable, mode, expected, in_place, why in cases:
            with self.subTest(name):
                folder = self.path(name.replace(" ", "_"))
                os.mkdir(folder)
                for f, content in [("DOR_DEF.DAT", DEFAULT_DATA), ("LOCAL.DAT", LOCAL_DATA),
                                   ("GERMAN.CST", "old cost file\r\n")]:
                    with open(os.path.join(folder, f), "w") as out:
                        out.write(content)
                cost = os.path.join(folder, "GERMAN.CST")
                if mode is None:
                    os.unlink(cost)
                else:
                    os.chmod(cost, mode)
                    if ROOT:
                        os.chown(cost, NOBODY, NOBODY)
                if ROOT and folder_writable:
                    os.chown(folder, NOBODY, NOBODY)
                os.chmod(folder, 0o755 if folder_writable else 0o555)
                inode = os.stat(cost).st_ino if mode is not None else None
                run = subprocess.run([program], input=answers().encode(), cwd=folder,
                                     capture_output=True, timeout=20, start_new_session=True,
                                     preexec_fn=as_unprivileged)
                status, out = run.returncode, run.stdout.decode("latin-1")
                os.chmod(folder, 0o755)
                self.assertEqual(status, expected, out)
                if expected == 0:
                    with open(cost, "rb") as f:
                        self.assertTrue(f.read().startswith(HEADER))
                    self.assertEqual(os.stat(cost).st_ino == inode, in_place)
                else:
                    self.assertTrue(out.endswith(with_reason(message("opening_file", NAME="GERMAN.CST"),
                                                             why)), out)
                    if mode is not None:
                        os.chmod(cost, 0o644)
                        with open(cost, "rb") as f:
                            self.assertEqual(f.read(), b"old cost file\r\n")
                self.assertEqual(scratch_files(folder), [])

    def test_a_data_file_that_may_not_be_read_is_not_found_and_says_why(self):
        # Even the local data file the run has just made, under a umask that lets nobody read it.
        folder = self.path("work")
        os.mkdir(folder)
        os.chmod(folder, 0o777)
        with open(os.path.join(folder, "DOR_DEF.DAT"), "w") as f:
            f.write(DEFAULT_DATA)
        program = self.path("costgen")
        shutil.copy(PROGRAM, program)

        def unprivileged_with_umask():
            as_unprivileged()
            os.umask(0o777)

        run = subprocess.run([program], input=answers(create="y", near_codes=["040"]).encode(),
                             cwd=folder, capture_output=True, timeout=20, start_new_session=True,
                             preexec_fn=unprivileged_with_umask)
        out = run.stdout.decode("latin-1")
        self.assertEqual(run.returncode, 1, out)
        self.assertTrue(out.endswith("Reading local file LOCAL.DAT . . .\n" + with_reason(
            message("file_not_found", NAME="LOCAL.DAT"), "Permission denied")), out)

    def test_a_cost_file_name_beginning_with_a_tilde(self):
        # The hint where the folder ~ is missing, and only there: what else is amiss further
        # on has its own reason.
        cases = [("~/KIEL.CST", None, "home_folder"),
                 ("~/sub/KIEL.CST", "folder", "No such file or directory"),
                 ("~/KIEL.CST", "file", "Not a directory")]
        for name, tilde, why in cases:
            with self.subTest(name=name, tilde=tilde):
                self.fresh_folder("DOR_DEF.DAT", "LOCAL.DAT")
                if tilde == "folder":
                    os.mkdir(self.path("~"))
                elif tilde == "file":
                    self.write_file("~", "")
                status, out, _ = self.run_for(name)
                self.assertEqual(status, 7, out)
                self.assertTrue(out.endswith(with_reason(message("opening_file", NAME=name), why)),
                                out)

    def test_a_cost_file_beyond_the_file_size_limit(self):
        self.write_file("GERMAN.CST", "old cost file\r\n")

        def limited():
            default_signals()  # the program must ignore SIGXFSZ itself
            resource.setrlimit(resource.RLIMIT_FSIZE, (512, resource.RLIM_INFINITY))

        status, out, _ = self.run_keys(answers(), preexec_fn=limited)
        self.assertEqual(status, 7, out)
        self.assertTrue(out.endswith(with_reason(message("writing_file", NAME="GERMAN.CST"),
                                                 "File too large")), out)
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
        keys = answers(create="y", near_codes=["040"])
        status, out, _ = self.run_keys(keys, umask=0o002)  # 0644 would not let the group write
        self.assertEqual(status, 0, out)
        for name in ["LOCAL.DAT", "GERMAN.CST"]:
            self.assertEqual(stat.S_IMODE(os.stat(self.path(name)).st_mode), 0o664, name)


class BlockedWrites(Case):
    """A terminating signal ends the run at once, also while a write blocks."""

    def setUp(self):
        super().setUp()
        # About 90 KB of duplicate warnings: more than a pipe holds.
        self.write_file("DOR_DEF.DAT", "RATE 42\nDAYS .....xx\nTIME 00:00-24:00\n" + "040\n" * 1190)
        self.write_file("LOCAL.DAT", LOCAL_DATA)

    def test_output_to_a_pipe_nobody_reads(self):
        self.write_file("keys", answers())
        for sig in [signal.SIGTERM, signal.SIGINT]:
            with self.subTest(sig.name), open(self.path("keys")) as keys:
                proc = subprocess.Popen([PROGRAM], stdin=keys, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, cwd=self.dir,
                                        start_new_session=True, preexec_fn=default_signals)
                self.addCleanup(proc.stdout.close)
                self.addCleanup(check_session_gone, self, proc.pid)
                self.wait_until(lambda: waiting_in(proc.pid, "write"), "blocked in a write", pid=proc.pid)
                proc.send_signal(sig)
                self.assertEqual(proc.wait(10), -sig)
                self.assertEqual(scratch_files(self.dir), [])

    def test_a_terminal_left_non_blocking_loses_no_message(self):
        # Far more warnings than a terminal holds, read late; then the same with a cost file
        # that is refused, whose error and its reason come last.
        reference = self.run_keys(answers())[1]
        warnings = reference.count("WARNING: ")
        self.assertGreater(warnings, 1000)
        python = shlex.quote(sys.executable)  # not a version manager's slow wrapper
        nonblocking = (python + " -c 'import fcntl, os; "
                       "fcntl.fcntl(1, fcntl.F_SETFL, fcntl.fcntl(1, fcntl.F_GETFL) | os.O_NONBLOCK)'")
        for cost, status, last in [(None, 0, "Done."), ("FOLDER.CST", 7,
                                                        "    " + REASONS["is_folder"])]:
            with self.subTest(status=status):
                self.fresh_folder("DOR_DEF.DAT", "LOCAL.DAT")
                if cost:
                    os.mkdir(self.path(cost))
                # The flags of the terminal's open file after the run, seen by the shell's fd 1.
                flags = (python + " -c 'import fcntl, os; open(\".flags\", \"w\").write("
                         "str(fcntl.fcntl(1, fcntl.F_GETFL) & os.O_NONBLOCK))'")
                child = self.spawn('%s; "$COSTGEN"; echo $? > .status; %s' % (nonblocking, flags))
                child.expect_exact(prompt("version"))
                child.send(typed(cost_file=cost) if cost else typed())
                program = self.program_pid(child)  # nobody reads meanwhile: its writes block
                self.wait_until(lambda: waiting_in(program, "write"), "blocked in a write", pid=program)
                child.expect_exact(last, timeout=20)
                self.assertEqual(child.before.count("WARNING: "), warnings)
                child.expect(pexpect.EOF)
                self.wait_for_file(".flags")
                self.assertEqual(self.read_file(".status"), b"%d\n" % status)
                self.assertNotEqual(self.read_file(".flags"), b"0", "non-blocking again")

    def read_all_but_the_last_write(self, proc, read_end, total):
        """What the program writes into a pipe of one page, `total` bytes: read as it comes
        but for the last page and a byte, so that the program's last write finds the pipe full
        and waits until the rest is read, which happens once it is seen waiting."""
        got = b""
        while len(got) < total - 4097:
            got += os.read(read_end, total - 4097 - len(got))
        self.wait_until(lambda: waiting_in(proc.pid, "write"), "the last write waiting",
                        pid=proc.pid)
        fcntl.fcntl(read_end, fcntl.F_SETFL, os.O_NONBLOCK)
        while proc.poll() is None or select.select([read_end], [], [], 0)[0]:
            try:
                got += os.read(read_end, 65536)
            except BlockingIOError:
                time.sleep(0.01)
        return got

    def non_blocking_pipe(self):
        """A pipe of one page, its writing end non-blocking."""
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        self.addCleanup(os.close, write_end)
        fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
        fcntl.fcntl(write_end, fcntl.F_SETFL, os.O_NONBLOCK)
        return read_end, write_end

    def test_a_slow_reader_of_a_non_blocking_pipe_gets_every_line(self):
        # Standard output: the messages, up to "Done.", which the run's last write carries.
        reference = self.run_keys(answers())[1].encode("latin-1")
        self.assertGreater(len(reference), 65536)
        read_end, write_end = self.non_blocking_pipe()
        with open(self.path("keys"), "w") as f:
            f.write(answers())
        with open(self.path("keys")) as keys:
            proc = subprocess.Popen([PROGRAM], stdin=keys, stdout=write_end,
                                    stderr=subprocess.DEVNULL, cwd=self.dir,
                                    start_new_session=True, preexec_fn=default_signals)
        self.addCleanup(check_session_gone, self, proc.pid)
        got = self.read_all_but_the_last_write(proc, read_end, len(reference))
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(got, reference)
        self.assertTrue(fcntl.fcntl(write_end, fcntl.F_GETFL) & os.O_NONBLOCK, "non-blocking again")

    def test_a_slow_reader_of_a_non_blocking_standard_error_gets_every_prompt(self):
        # Without a terminal, standard error is the console: every prompt and answer, here
        # 390 area codes of 12 digits, some 5 KB.
        codes = ["0%011d" % n for n in range(390)]
        keys = answers(create="y", near_codes=codes)
        with open(self.path("keys"), "w") as f:
            f.write(keys)
        self.write_file("DOR_DEF.DAT", DEFAULT_DATA)  # this class's own makes too many entries
        self.fresh_folder("DOR_DEF.DAT", "keys")
        with open(self.path("keys")) as f, open(self.path("console"), "wb") as console:
            self.assertEqual(subprocess.run([PROGRAM], stdin=f, stdout=subprocess.DEVNULL,
                                            stderr=console, cwd=self.dir, timeout=20,
                                            start_new_session=True).returncode, 0)
        reference = self.read_file("console")
        self.assertGreater(len(reference), 4096)
        self.fresh_folder("DOR_DEF.DAT", "keys")
        read_end, write_end = self.non_blocking_pipe()
        with open(self.path("keys")) as f:
            proc = subprocess.Popen([PROGRAM], stdin=f, stdout=subprocess.DEVNULL,
                                    stderr=write_end, cwd=self.dir, start_new_session=True,
                                    preexec_fn=default_signals)
        self.addCleanup(check_session_gone, self, proc.pid)
        got = self.read_all_but_the_last_write(proc, read_end, len(reference))
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(got, reference)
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
                child.expect_exact(prompt("version"))
                child.send(typed())
                pid = self.program_pid(child)
                self.wait_until(lambda: waiting_in(pid, "write"), "blocked in a write", pid=pid)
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
        child.expect_exact(prompt("version"))
        child.send(typed(town="kiel", create="y", stop="create"))
        child.expect_exact(prompt("near_normal") + "360")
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
        child.send(typed(start="near_normal", near_codes=["043"]))
        child.expect_exact(with_reason(message("cannot_create", NAME="KIEL.DAT"), "File exists").replace("\n", "\r\n"))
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

        # Eight runs side by side, one a signal: each spawned, signalled, then seen to end. No
        # threads: a process forked while another thread holds a lock can hang before it runs
        # its program, beyond the reach of a stop's cleanup.
        signals, results = self.terminating + self.crashing, {}
        for first in range(0, len(signals), 8):
            batch = [(sig, self.spawn(preexec_fn=no_core)) for sig in signals[first:first + 8]]
            for sig, child in batch:
                child.expect_exact(prompt("version"))
                os.kill(child.pid, sig)
            for sig, child in batch:
                child.expect(pexpect.EOF)
                restored = settings(child) == given
                child.close()  # reaped: only now is its status known
                results[sig] = (child.signalstatus, restored)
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
        child.expect_exact(prompt("version"))
        for sig in self.terminating:
            os.kill(child.pid, sig)
        child.send(typed())
        child.expect_exact("Done.")
        self.assertEqual(self.finish(child)[:2], (0, None))

    def test_under_nohup_a_closed_terminal_is_input_that_ended(self):
        child = self.spawn("trap '' HUP; \"$COSTGEN\"; echo $? > .status")
        child.expect_exact(prompt("version"))
        child.ptyproc.fileobj.close()  # the window closes
        self.wait_for_file(".status")
        self.assertEqual(self.read_file(".status"), b"8\n")


class Dialogue(Case):
    def setUp(self):
        super().setUp()
        self.write_file("DOR_DEF.DAT", DEFAULT_DATA)

    def test_upper_casing_covers_a_to_z(self):
        keys = answers(town="kiez", create="y", near_codes=["040"])
        status, out, _ = self.run_keys(keys)
        self.assertEqual(status, 0, out)
        self.assertEqual(sorted(os.listdir(self.dir)), ["DOR_DEF.DAT", "KIEZ.CST", "KIEZ.DAT"])


if __name__ == "__main__":
    main()
