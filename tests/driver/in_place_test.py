"""A cost file in a folder that takes no new file is written in place, in its turn: whole,
or the old file stays as it was; two runs, a full disk, failed writes and signals during the
write. A suite of its own, since its runs are slowed down on purpose: it runs beside the
others."""

import os
import resource
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from e2e_support import (needs, main, DEFAULT_DATA, LOCAL_DATA, NOBODY, PROGRAM, ROOT, SANITIZED, Case, answers, message, with_reason,
                         as_unprivileged, check_session_gone, children_of, default_signals,
                         process_state, scratch_files, waiting_in)

needs("strace")

KEPT = message("writing_file_kept", NAME="GERMAN.CST")
DAMAGED = message("writing_file_damaged", NAME="GERMAN.CST")


def holds_a_lock(tracer):
    """The program under strace `tracer` holds a lock on a file."""
    # "1: FLOCK  ADVISORY  WRITE PID ..." for a holder; a waiter's line has "->" before FLOCK.
    with open("/proc/locks") as f:
        holders = [int(fields[4]) for fields in (line.split() for line in f)
                   if fields[1] == "FLOCK"]
    return any(pid in holders for pid in children_of(tracer))


class InPlace(Case):
    """A cost file in a folder that takes no new file is written in place: whole, or the old
    file stays as it was."""

    UNPRIVILEGED = True

    def setUp(self):
        super().setUp()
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
        self.assertEqual(self.run_keys(answers())[0], 0)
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

        run = subprocess.run([self.program], input=answers().encode(), cwd=self.folder,
                             capture_output=True, timeout=20, start_new_session=True,
                             preexec_fn=child)
        return run.returncode, run.stdout.decode("latin-1")

    def test_a_shorter_file_leaves_no_old_bytes_and_what_cannot_be_kept_whole_is_refused(self):
        cost = self.set_old(b"old cost file line\r\n" * 3000)  # 60 KB
        inode = os.stat(cost).st_ino
        status, out = self.run_limited()
        self.assertEqual(status, 0, out)
        self.assertNotIn("Waiting", out, "a run that need not wait says nothing of it")
        self.assertEqual(self.cost_file(), self.expected)
        self.assertEqual(os.stat(cost).st_ino, inode, "written in place")
        # A size limit exactly as large as the file does not stop it.
        self.set_old(b"old cost file\r\n")
        status, out = self.run_limited(len(self.expected))
        self.assertEqual(status, 0, out)
        self.assertEqual(self.cost_file(), self.expected)
        # Beyond the size limit, and an old file too large to be written back if need be.
        for old, limit, why in [(b"old cost file\r\n", len(self.expected) - 1, "over_size_limit"),
                                (b"x" * 70000, None, "old_file_too_large")]:
            with self.subTest(limit=limit):
                self.set_old(old)
                status, out = self.run_limited(limit)
                self.assertEqual(status, 7, out)
                self.assertTrue(out.endswith(with_reason(KEPT, why)), out)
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
            setpriv --reuid=65534 --regid=65534 --clear-groups "$2/costgen" < "$2/keys" > "$2/out"
            echo $? > "$2/status"
            cp GERMAN.CST "$2/after"
            ls -A > "$2/files"
        """
        mount = self.path("small")
        os.mkdir(mount)
        os.mkdir(self.path("old"))
        self.write_file("old/GERMAN.CST", "old cost file\r\n")
        self.write_file("keys", answers())
        run = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script,
                              "sh", mount, self.dir], capture_output=True, timeout=30,
                             start_new_session=True, preexec_fn=default_signals)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.read_file("status"), b"7\n", self.read_file("out"))
        self.assertTrue(self.read_file("out").endswith(
            with_reason(KEPT, "No space left on device").encode()))
        self.assertEqual(self.read_file("after"), b"old cost file\r\n")
        self.assertEqual(self.read_file("files").split(), [b"DOR_DEF.DAT", b"GERMAN.CST",
                                                           b"LOCAL.DAT", b"filler"])

    def run_traced(self, inject, keys=answers(), wait=True, trace="-o/dev/null"):
        """The run under strace, which makes system calls fail, or slow, as `inject` says."""
        command = ["strace"] + trace.split() + (["-e", "inject=" + inject] if inject != "none" else [])
        if ROOT:
            command += ["-u", "nobody"]
        proc = self.start_run(command + [self.program], keys, cwd=self.folder,
                              preexec_fn=default_signals if ROOT else as_unprivileged)
        return self.outcome(proc) if wait else proc

    def outcome(self, proc):
        """The run's status and output, once it has ended; a run that does not end within 20 s
        is killed, and fails the test."""
        out = self.run_ended(proc)
        return proc.returncode, (out or b"").decode("latin-1")  # none when it went to a file

    def test_a_file_system_that_cannot_reserve_room_is_simply_written(self):
        self.set_old(b"old cost file\r\n")
        status, out = self.run_traced("fallocate:error=EOPNOTSUPP")
        self.assertEqual(status, 0, out)
        self.assertEqual(self.cost_file(), self.expected)

    def test_without_locks_it_is_refused(self):
        # Two runs writing one file in place at once could leave a mix of both.
        self.set_old(b"old cost file\r\n")
        status, out = self.run_traced("flock:error=ENOLCK")
        self.assertEqual(status, 7, out)
        self.assertTrue(out.endswith(with_reason(KEPT, "No locks available")), out)
        self.assertEqual(self.cost_file(), b"old cost file\r\n")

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
        cases = [  # what fails, the error, whether the old file is there as it was
            ("pwrite64:error=ENOSPC:when=1", with_reason(KEPT, "No space left on device"), True),
            # the new bytes are in, the end is not
            ("ftruncate:error=EIO:when=1", with_reason(KEPT, "Input/output error"), True),
            ("fsync:error=EIO:when=1", with_reason(KEPT, "Input/output error"), True),
            # writing back fails too
            ("ftruncate:error=EIO", with_reason(DAMAGED, "Input/output error"), False),
            # every write fails before its first byte: the file is as it was
            ("pwrite64:error=ENOSPC", with_reason(KEPT, "No space left on device"), True),
        ]
        if not SANITIZED:  # AddressSanitizer takes the count a write returns for what it read
            # every write says it took more than it was given: a failure, not an endless loop
            cases.append(("pwrite64:retval=99999", with_reason(DAMAGED, "Input/output error"), True))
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
        # its file: without a lock the second's bytes would be cut to the first's length. The
        # first waits a second, so that a test slowed down by a loaded machine still sees it
        # hold the lock.
        outputs = {}
        for town in ["a", "bbbbbbbbbb"]:
            keys = answers(town=town, local_file="LOCAL.DAT", cost_file="GERMAN.CST")
            self.assertEqual(self.run_keys(keys)[0], 0)
            outputs[town] = (keys, self.read_file("GERMAN.CST"))
        self.set_old(b"old cost file\r\n")
        for _ in range(3):
            first = self.run_traced("ftruncate:delay_enter=1000ms", outputs["a"][0], wait=False)
            self.wait_until(lambda: holds_a_lock(first.pid), "the first run's file locked", pid=first.pid)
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
        self.wait_until(lambda: holds_a_lock(first.pid), "the first run's file locked", pid=first.pid)
        holder = children_of(first.pid)[0]
        os.kill(holder, signal.SIGSTOP)
        second = self.run_traced("none", outputs["bbbbbbbbbb"][0], wait=False)
        self.wait_until(lambda: any(waiting_in(p, "flock") for p in children_of(second.pid)),
                        "the second run waiting for the lock", pid=second.pid)
        os.kill(children_of(second.pid)[0], signal.SIGTERM)
        self.assertNotEqual(self.outcome(second)[0], 0)
        os.kill(holder, signal.SIGCONT)
        self.assertEqual(self.outcome(first)[0], 0)
        self.assertEqual(self.cost_file(), outputs["a"][1])

    @unittest.skipUnless(ROOT, "two users need root")
    def test_a_run_in_place_and_a_run_by_rename_take_turns_and_each_done_is_true(self):
        # A folder like /tmp; the cost file's owner replaces it by rename, nobody else may only
        # write it in place. A third holds the turn, so that both runs wait for it (and say so,
        # in a log of their output, while they wait); then the one to go second is held
        # stopped while the other takes it. In either order, each run's "Done." is true
        # when it is said: the name holds that run's whole output.
        owner = NOBODY - 1
        outputs = {}
        for who, town in [(owner, "a"), (NOBODY, "bbbbbbbbbb")]:
            keys = answers(town=town, local_file="LOCAL.DAT", cost_file="GERMAN.CST")
            self.assertEqual(self.run_keys(keys)[0], 0)
            outputs[who] = (keys, self.read_file("GERMAN.CST"))
        waiting = message("waiting_for_lock", NAME="GERMAN.CST")
        for first in [owner, NOBODY]:
            with self.subTest(first="by rename" if first == owner else "in place"):
                shared = os.path.join(self.fresh_folder(), "shared")
                os.mkdir(shared)
                os.chmod(shared, 0o1777)
                for name, content in [("DOR_DEF.DAT", DEFAULT_DATA), ("LOCAL.DAT", self.local)]:
                    with open(os.path.join(shared, name), "w") as f:
                        f.write(content)
                cost = os.path.join(shared, "GERMAN.CST")
                with open(cost, "wb") as f:
                    f.write(b"old cost file\r\n")
                os.chown(cost, owner, owner)
                os.chmod(cost, 0o666)
                holder = self.turn(cost)
                runs = {}
                for who in [owner, NOBODY]:
                    log = os.path.join(self.dir, "log%d" % who)
                    runs[who] = self.start_as(who, outputs[who][0], shared, log)
                    self.wait_until(lambda: waiting_in(runs[who][0].pid, "flock"),
                                    "the run of %d waiting for the lock" % who, pid=runs[who][0].pid)
                    with open(log) as f:
                        self.assertIn(waiting, f.read(), "said while it waits")
                second = NOBODY if first == owner else owner
                # Stopped, it has left the lock's queue (to come back once continued).
                os.kill(runs[second][0].pid, signal.SIGSTOP)
                self.wait_until(lambda: process_state(runs[second][0].pid) == "T",
                                "the second run stopped", pid=runs[second][0].pid)
                holder.close()
                for who in [first, second]:
                    if who == second:
                        os.kill(runs[who][0].pid, signal.SIGCONT)
                    proc, log = runs[who]
                    self.assertEqual(self.outcome(proc)[0], 0)
                    with open(log) as f:
                        self.assertTrue(f.read().endswith("Done.\n"))
                    with open(cost, "rb") as f:
                        self.assertEqual(f.read(), outputs[who][1], "the name holds its output")
                self.assertEqual(scratch_files(shared), [])
        # Replaced by a program that takes no turn while the run waits for one: the run writes
        # the file the name holds now.
        with self.subTest(first="replaced without a lock"):
            holder = self.turn(cost)
            proc, log = self.start_as(NOBODY, outputs[NOBODY][0], shared,
                                      os.path.join(self.dir, "log"))
            self.wait_until(lambda: waiting_in(proc.pid, "flock"), "the run waiting for the lock", pid=proc.pid)
            replacement = os.path.join(shared, "new")
            with open(replacement, "wb") as f:
                f.write(b"replaced\r\n")
            os.chown(replacement, owner, owner)
            os.chmod(replacement, 0o666)
            os.rename(replacement, cost)
            holder.close()
            self.assertEqual(self.outcome(proc)[0], 0)
            with open(cost, "rb") as f:
                self.assertEqual(f.read(), outputs[NOBODY][1], "the name holds its output")

    def start_as(self, user, keys, folder, log):
        """The program as `user` in `folder`, standard output into the file `log`."""
        def child():
            default_signals()
            os.setgroups([])
            os.setgid(user)
            os.setuid(user)

        with open(log, "wb") as out:
            proc = subprocess.Popen([self.program], stdin=subprocess.PIPE, stdout=out,
                                    stderr=subprocess.DEVNULL, cwd=folder, start_new_session=True,
                                    preexec_fn=child)
        self.addCleanup(check_session_gone, self, proc.pid)
        proc.stdin.write(keys.encode())
        proc.stdin.close()
        proc.stdin = None  # given whole: nothing more for communicate to send
        return proc, log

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
        other = NOBODY - 1  # the folder's owner is root, who made it

        def not_followed(link):
            return with_reason(message("link_not_followed", NAME=link), "shared_link")

        done = "Done.\n"
        cannot_replace = with_reason(message("cannot_replace", NAME="GERMAN.CST"),
                                     "another_users_file")
        cases = [  # the links from the cost file's name (name, to, owner), the file they lead
                   # to, its owner and mode; the outcome
            ("another user's link", [("GERMAN.CST", "victim", other)], NOBODY, 0o666, 7,
             not_followed("GERMAN.CST")),
            ("one's own link", [("GERMAN.CST", "victim", NOBODY)], NOBODY, 0o666, 0, done),
            ("the folder owner's link", [("GERMAN.CST", "victim", 0)], NOBODY, 0o666, 0, done),
            # followed, and the other user's file is written in place
            ("one's own link to another user's file", [("GERMAN.CST", "victim", NOBODY)], other,
             0o666, 0, done),
            ("a chain refused further down",
             [("GERMAN.CST", "mid", NOBODY), ("mid", "victim", other)], NOBODY, 0o666, 7,
             not_followed("mid")),
            ("another user's file", [], other, 0o666, 0, done),  # written in place
            ("another user's read-only file", [], other, 0o644, 7, cannot_replace),
        ]
        for name, links, owner, mode, expected, last in cases:
            with self.subTest(name):
                shared = os.path.join(self.fresh_folder(), "shared")
                shutil.copytree(template, shared)
                target = os.path.join(shared, "victim" if links else "GERMAN.CST")
                with open(target, "wb") as f:
                    f.write(b"untouched\r\n")
                os.chown(target, owner, owner)
                os.chmod(target, mode)
                for link, to, link_owner in links:
                    os.symlink(to, os.path.join(shared, link))
                    os.lchown(os.path.join(shared, link), link_owner, link_owner)
                cost = os.path.join(shared, "GERMAN.CST")
                inode = os.lstat(cost).st_ino
                run = subprocess.run([self.program], input=answers().encode(), cwd=shared,
                                     capture_output=True, timeout=20, start_new_session=True,
                                     preexec_fn=as_unprivileged)
                out = run.stdout.decode("latin-1")
                self.assertEqual(run.returncode, expected, out)
                self.assertTrue(out.endswith(last), out)
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), self.expected if expected == 0 else b"untouched\r\n")
                self.assertEqual(os.lstat(cost).st_ino, inode, "the name stays what it was")
                self.assertEqual(scratch_files(shared), [])
        # The sticky rule is asked of the folder that holds the file, not of the one that holds
        # the link: one's own link in an ordinary folder to another user's file in a sticky
        # one has that file written in place.
        with self.subTest("one's own link from an ordinary folder to another user's file"):
            shared = os.path.join(self.fresh_folder(), "shared")
            shutil.copytree(template, shared)
            victim = os.path.join(shared, "victim")
            with open(victim, "wb") as f:
                f.write(b"untouched\r\n")
            os.chown(victim, other, other)
            os.chmod(victim, 0o666)
            inode = os.stat(victim).st_ino
            mine = self.path("mine")
            shutil.copytree(template, mine)
            os.chmod(mine, 0o755)
            os.chown(mine, NOBODY, NOBODY)
            os.symlink(victim, os.path.join(mine, "GERMAN.CST"))
            os.lchown(os.path.join(mine, "GERMAN.CST"), NOBODY, NOBODY)
            run = subprocess.run([self.program], input=answers().encode(), cwd=mine,
                                 capture_output=True, timeout=20, start_new_session=True,
                                 preexec_fn=as_unprivileged)
            out = run.stdout.decode("latin-1")
            self.assertEqual(run.returncode, 0, out)
            with open(victim, "rb") as f:
                self.assertEqual(f.read(), self.expected)
            self.assertEqual(os.stat(victim).st_ino, inode, "written in place")
            self.assertEqual(scratch_files(shared) + scratch_files(mine), [])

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
        proc.stdin.write(answers().encode())
        proc.stdin.close()
        started = time.monotonic()
        calls = ""
        while time.monotonic() - started < 10:
            if os.path.exists(trace):
                with open(trace) as f:
                    calls = f.read()
            # The signals held back before the reservation, which may grow the file.
            masks = [line for line in calls.split("fallocate(")[0].splitlines()
                     if "rt_sigprocmask(" in line]
            if "fallocate(" in calls and masks and "SIG_BLOCK" in masks[-1]:
                break
            time.sleep(0.01)
        else:
            self.fail("no held-back write in the trace:\n" + calls)
        program = children_of(proc.pid)[0]
        os.kill(program, sig)
        proc.wait(10)
        self.assertEqual(self.cost_file(), self.expected)


if __name__ == "__main__":
    main()
