"""Runs that write one cost file take turns, and a run writes only the file the name holds when
its turn comes: one that appears, is replaced, or comes to stand for a data file meanwhile;
what it says while it waits, and what it says when it cannot go on. Each run is held at an
observed point (waiting for a lock, stopped before its rename), never by a pause."""

import os
import shutil
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from e2e_support import (main, DEFAULT_DATA, LOCAL_DATA, NOBODY, PROGRAM, ROOT, Case, answers,
                         as_unprivileged, message, with_reason, children_of,
                         default_signals, process_state, scratch_files, waiting_for_input)


def waiting_for_lock_on(pid, path):
    """The process waits for a lock on that very file (by its inode), as /proc/locks shows a
    waiter: "1: -> FLOCK  ADVISORY  WRITE PID MAJ:MIN:INODE 0 EOF"."""
    inode = os.stat(path).st_ino
    with open("/proc/locks") as f:
        for fields in (line.split() for line in f):
            if fields[1] == "->" and int(fields[5]) == pid and int(fields[6].rsplit(":", 1)[1]) == inode:
                return True
    return False


def size_of(path):
    """The file's size; None once it has gone."""
    try:
        return os.path.getsize(path)
    except OSError:
        return None


class TakingTurns(Case):

    UNPRIVILEGED = True

    def setUp(self):
        super().setUp()
        self.write_file("DOR_DEF.DAT", DEFAULT_DATA)
        self.write_file("LOCAL.DAT", LOCAL_DATA)
        self.assertEqual(self.run_keys(answers())[0], 0)
        self.expected = self.read_file("GERMAN.CST")
        self.cost = self.path("GERMAN.CST")
        self.write_file("GERMAN.CST", b"old cost file\r\n")

    def start(self, *tracing, keys=answers(), more_keys=False, unprivileged=False):
        """The run (under strace with `tracing`, if given), its output into a log; its
        standard input left open for more keys if `more_keys`."""
        program = PROGRAM
        if unprivileged:  # a copy that nobody can reach, wherever the build tree is
            program = shutil.copy(PROGRAM, os.path.join(self.root, "costgen"))
        with open(self.path("log"), "wb") as log:
            command = ["strace", "-f", "-o/dev/null"] + list(tracing) if tracing else []
            proc = self.start_run(command + [program], keys, stdout=log, more_keys=more_keys,
                                  preexec_fn=as_unprivileged if unprivileged else default_signals)
        # The program itself, not strace around it (None until strace has started it).
        proc.program = lambda: (children_of(proc.pid) or [None])[0] if tracing else proc.pid
        return proc

    def outcome(self, proc):
        """The run's status and output once it has ended; one that does not end is killed."""
        self.run_ended(proc)
        return proc.returncode, self.read_file("log").decode("latin-1")

    def wait_for_lock(self, proc, path):
        self.wait_until(lambda: (pid := proc.program()) and waiting_for_lock_on(pid, path),
                        "the run waiting for the lock on " + os.path.basename(path), pid=proc.pid)

    def test_a_name_that_comes_to_stand_for_a_data_file_is_not_written(self):
        for data_file, why in [("LOCAL.DAT", "local_data_file"), ("DOR_DEF.DAT", "default_data_file")]:
            with self.subTest(data_file):
                before = self.read_file(data_file)
                self.write_file("GERMAN.CST", b"old cost file\r\n")
                holder = self.lock(self.cost)
                proc = self.start()
                self.wait_for_lock(proc, self.cost)
                os.unlink(self.cost)
                os.symlink(data_file, self.cost)
                holder.close()
                status, out = self.outcome(proc)
                self.assertEqual(status, 7, out)
                self.assertTrue(out.endswith(with_reason(
                    message("cost_file_is_data_file", NAME="GERMAN.CST"), why)), out)
                self.assertEqual(self.read_file(data_file), before)
                self.assertEqual(scratch_files(self.dir), [])
                os.unlink(self.cost)

    def test_a_file_that_appears_before_the_rename_is_locked_and_replaced_in_turn(self):
        # The run, whose cost file did not exist, stopped at the sync of its scratch file, which
        # it has written whole: it cannot go past that stop before it is continued. Then another
        # run's file takes the name, under that run's lock.
        os.unlink(self.cost)
        proc = self.start("-e", "inject=fsync:signal=SIGSTOP:when=1")
        self.wait_until(lambda: (pid := proc.program()) and process_state(pid) in ("T", "t")
                        and any(size_of(self.path(f)) == len(self.expected)
                                for f in scratch_files(self.dir)),
                        "the run stopped before its rename", pid=proc.pid)
        self.write_file("GERMAN.CST", b"another run's cost file\r\n")
        holder = self.lock(self.cost)
        # Continued until it is seen waiting: a continue that comes while it is still on its
        # way into the stop is lost.
        program = proc.program()
        self.wait_until(lambda: os.kill(program, signal.SIGCONT) or
                        waiting_for_lock_on(program, self.cost),
                        "the run waiting for the lock on GERMAN.CST", pid=proc.pid)
        self.assertEqual(self.read_file("GERMAN.CST"), b"another run's cost file\r\n")
        holder.close()
        status, out = self.outcome(proc)
        self.assertEqual(status, 0, out)
        self.assertEqual(self.read_file("GERMAN.CST"), self.expected)
        self.assertEqual(scratch_files(self.dir), [])

    def test_an_old_file_that_cannot_be_opened_for_its_lock_gives_the_systems_reason(self):
        # The only open of the name itself is the one for the lock (strace matches the name as
        # the program gives it).
        proc = self.start("-P", "GERMAN.CST", "-e", "trace=openat", "-e", "inject=openat:error=EIO")
        status, out = self.outcome(proc)
        self.assertEqual(status, 7, out)
        self.assertTrue(out.endswith(with_reason(message("writing_file", NAME="GERMAN.CST"),
                                                 "Input/output error")), out)
        self.assertEqual(self.read_file("GERMAN.CST"), b"old cost file\r\n")
        self.assertEqual(scratch_files(self.dir), [])

    def test_a_wait_is_said_once_and_a_refused_start_over_says_what_a_fresh_run_would(self):
        holder = self.lock(self.cost)
        proc = self.start()
        self.wait_for_lock(proc, self.cost)
        # Replaced by a file that another run holds: the run waits again, without saying so
        # again.
        self.write_file("NEW", b"another run's cost file\r\n")
        second = self.lock(self.path("NEW"))
        os.rename(self.path("NEW"), self.cost)
        holder.close()
        self.wait_for_lock(proc, self.cost)
        # Then a folder takes the name.
        os.unlink(self.cost)
        os.mkdir(self.cost)
        second.close()
        status, out = self.outcome(proc)
        self.assertEqual(status, 7, out)
        waiting = message("waiting_for_lock", NAME="GERMAN.CST")
        self.assertEqual(out.count(waiting), 1, out)
        self.assertTrue(out.endswith("Writing GERMAN.CST . . .\n%s\n%s" % (waiting, with_reason(
            message("opening_file", NAME="GERMAN.CST"), "is_folder"))), out)
        self.assertEqual(scratch_files(self.dir), [])

    def test_a_link_switched_while_the_run_waits_is_written_where_it_points_now(self):
        os.unlink(self.cost)
        self.write_file("A.CST", b"a\r\n")
        self.write_file("B.CST", b"b\r\n")
        os.symlink("A.CST", self.cost)
        holder = self.lock(self.path("A.CST"))
        proc = self.start()
        self.wait_for_lock(proc, self.path("A.CST"))
        # The wait names the cost file as the user gave it, not where its link leads.
        self.assertIn(message("waiting_for_lock", NAME="GERMAN.CST") + "\n",
                      self.read_file("log").decode("latin-1"))
        os.symlink("B.CST", self.path("NEW"))
        os.rename(self.path("NEW"), self.cost)
        holder.close()
        status, out = self.outcome(proc)
        self.assertEqual(status, 0, out)
        self.assertEqual(self.read_file("B.CST"), self.expected)
        self.assertEqual(self.read_file("A.CST"), b"a\r\n", "the old target left alone")
        self.assertEqual(os.readlink(self.cost), "B.CST")

    def test_a_file_that_may_be_written_but_not_read_is_replaced_under_its_lock(self):
        # An ordinary user's own file of mode 0200 in a folder of theirs: the lock is taken
        # through a descriptor for writing.
        os.chmod(self.cost, 0o200)
        if ROOT:
            for name in [".", "GERMAN.CST", "DOR_DEF.DAT", "LOCAL.DAT"]:
                os.chown(self.path(name), NOBODY, NOBODY)
        holder = self.lock(self.cost)
        proc = self.start(unprivileged=True)
        self.wait_for_lock(proc, self.cost)
        holder.close()
        status, out = self.outcome(proc)
        self.assertEqual(status, 0, out)
        self.assertEqual(os.stat(self.cost).st_mode & 0o777, 0o200)
        os.chmod(self.cost, 0o600)
        self.assertEqual(self.read_file("GERMAN.CST"), self.expected)

    def test_a_cost_file_that_appears_during_the_dialogue_is_the_existing_file_it_is(self):
        # Made by another user, or another run, while the run waits for the cost file's name:
        # it is locked, and keeps its permissions and owner.
        os.unlink(self.cost)
        proc = self.start(keys=answers(until="cost_file"), more_keys=True)
        self.wait_until(lambda: waiting_for_input(proc.pid), "the run waiting for keys",
                        pid=proc.pid)
        self.write_file("GERMAN.CST", b"another run's cost file\r\n")
        os.chmod(self.cost, 0o600)
        if ROOT:
            os.chown(self.cost, NOBODY, NOBODY)
        holder = self.lock(self.cost)
        proc.stdin.write(answers(start="cost_file").encode())
        proc.stdin.close()
        proc.stdin = None
        self.wait_for_lock(proc, self.cost)
        holder.close()
        status, out = self.outcome(proc)
        self.assertEqual(status, 0, out)
        self.assertEqual(self.read_file("GERMAN.CST"), self.expected)
        st = os.stat(self.cost)
        self.assertEqual(st.st_mode & 0o777, 0o600)
        if ROOT:
            self.assertEqual((st.st_uid, st.st_gid), (NOBODY, NOBODY))

    def test_without_locks_a_file_is_still_replaced_whole(self):
        proc = self.start("-e", "inject=flock:error=ENOLCK")
        status, out = self.outcome(proc)
        self.assertEqual(status, 0, out)
        self.assertEqual(self.read_file("GERMAN.CST"), self.expected)


if __name__ == "__main__":
    main()
