"""Runs that write one cost file take turns (a lock on its folder), and a run writes only the
file the name holds when its turn comes: one that appears, is replaced, or comes to stand for a
data file meanwhile; what it says while it waits, and what it says when it cannot go on; many
runs at once, each served in turn. Each run is held at an observed point (waiting for its turn,
stopped before its rename), never by a pause."""

import os
import shutil
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from e2e_support import (needs, main, DEFAULT_DATA, LOCAL_DATA, NOBODY, PROGRAM, ROOT, SANITIZED, Case, answers,
                         as_unprivileged, message, with_reason, children_of,
                         default_signals, process_state, scratch_files, waiting_for_input)

needs("strace")


def waiting_for_turn_on(pid, path):
    """The process waits for its turn on that file: a lock on the file's folder (by its inode),
    as /proc/locks shows a waiter: "1: -> FLOCK  ADVISORY  WRITE PID MAJ:MIN:INODE 0 EOF"."""
    inode = os.stat(os.path.dirname(os.path.abspath(path))).st_ino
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

    def wait_for_turn(self, proc, path):
        self.wait_until(lambda: (pid := proc.program()) and waiting_for_turn_on(pid, path),
                        "the run waiting for its turn on " + os.path.basename(path), pid=proc.pid)

    def test_a_name_that_comes_to_stand_for_a_data_file_is_not_written(self):
        for data_file, why in [("LOCAL.DAT", "local_data_file"), ("DOR_DEF.DAT", "default_data_file")]:
            with self.subTest(data_file):
                before = self.read_file(data_file)
                self.write_file("GERMAN.CST", b"old cost file\r\n")
                holder = self.turn(self.cost)
                proc = self.start()
                self.wait_for_turn(proc, self.cost)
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

    def test_a_file_that_appears_before_the_rename_is_replaced_in_a_turn_of_its_own(self):
        # The run, whose cost file did not exist, stopped at the sync of its scratch file, which
        # it has written whole in its turn: it cannot go past that stop before it is continued.
        # Then another program's file takes the name.
        os.unlink(self.cost)
        proc = self.start("-e", "inject=fsync:signal=SIGSTOP:when=1")
        self.wait_until(lambda: (pid := proc.program()) and process_state(pid) in ("T", "t")
                        and any(size_of(self.path(f)) == len(self.expected)
                                for f in scratch_files(self.dir)),
                        "the run stopped before its rename", pid=proc.pid)
        self.write_file("GERMAN.CST", b"another program's cost file\r\n")
        os.kill(proc.program(), signal.SIGCONT)
        status, out = self.outcome(proc)
        self.assertEqual(status, 0, out)
        self.assertEqual(self.read_file("GERMAN.CST"), self.expected)
        self.assertEqual(scratch_files(self.dir), [])

    def test_a_move_that_fails_gives_the_systems_reason(self):
        # Not taken for a file that appeared: the run says why, once, and keeps the old file.
        for old, call in [(True, "rename"), (False, "renameat2,link,linkat")]:
            with self.subTest(old_file=old):
                if not old and os.path.exists(self.cost):
                    os.unlink(self.cost)
                proc = self.start("-e", "inject=%s:error=EIO" % call)
                status, out = self.outcome(proc)
                self.assertEqual(status, 7, out)
                self.assertTrue(out.endswith("Writing GERMAN.CST . . .\n" + with_reason(
                    message("writing_file", NAME="GERMAN.CST"), "Input/output error")), out)
                self.assertEqual(os.path.exists(self.cost), old)
                self.assertEqual(scratch_files(self.dir), [])

    def test_a_wait_is_said_once_and_a_refused_start_over_says_what_a_fresh_run_would(self):
        waiting = message("waiting_for_lock", NAME="GERMAN.CST")
        # Replaced by another program's file while the run waits: the run starts over on it,
        # and waits again (its next try for the turn made busy by strace) without saying so
        # again.
        holder = self.turn(self.cost)
        proc = self.start("-e", "inject=flock:error=EAGAIN:when=3")
        self.wait_for_turn(proc, self.cost)
        self.write_file("NEW", b"another program's cost file\r\n")
        os.rename(self.path("NEW"), self.cost)
        holder.close()
        status, out = self.outcome(proc)
        self.assertEqual(status, 0, out)
        self.assertEqual(out.count(waiting), 1, out)
        self.assertEqual(self.read_file("GERMAN.CST"), self.expected)
        # Then a folder takes the name while the run waits.
        holder = self.turn(self.cost)
        proc = self.start()
        self.wait_for_turn(proc, self.cost)
        os.unlink(self.cost)
        os.mkdir(self.cost)
        holder.close()
        status, out = self.outcome(proc)
        self.assertEqual(status, 7, out)
        self.assertTrue(out.endswith("Writing GERMAN.CST . . .\n%s\n%s" % (waiting, with_reason(
            message("opening_file", NAME="GERMAN.CST"), "is_folder"))), out)
        self.assertEqual(scratch_files(self.dir), [])

    def test_a_link_switched_while_the_run_waits_is_written_where_it_points_now(self):
        os.unlink(self.cost)
        self.write_file("A.CST", b"a\r\n")
        self.write_file("B.CST", b"b\r\n")
        os.symlink("A.CST", self.cost)
        holder = self.turn(self.path("A.CST"))
        proc = self.start()
        self.wait_for_turn(proc, self.path("A.CST"))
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

    def test_a_file_that_may_be_written_but_not_read_is_replaced_in_turn(self):
        # An ordinary user's own file of mode 0200 in a folder of theirs.
        os.chmod(self.cost, 0o200)
        if ROOT:
            for name in [".", "GERMAN.CST", "DOR_DEF.DAT", "LOCAL.DAT"]:
                os.chown(self.path(name), NOBODY, NOBODY)
        holder = self.turn(self.cost)
        proc = self.start(unprivileged=True)
        self.wait_for_turn(proc, self.cost)
        holder.close()
        status, out = self.outcome(proc)
        self.assertEqual(status, 0, out)
        self.assertEqual(os.stat(self.cost).st_mode & 0o777, 0o200)
        os.chmod(self.cost, 0o600)
        self.assertEqual(self.read_file("GERMAN.CST"), self.expected)

    def test_a_cost_file_that_appears_during_the_dialogue_is_the_existing_file_it_is(self):
        # Made by another user, or another run, while the run waits for the cost file's name:
        # it is replaced in turn, and keeps its permissions and owner.
        os.unlink(self.cost)
        proc = self.start(keys=answers(until="cost_file"), more_keys=True)
        self.wait_until(lambda: waiting_for_input(proc.pid), "the run waiting for keys",
                        pid=proc.pid)
        self.write_file("GERMAN.CST", b"another run's cost file\r\n")
        os.chmod(self.cost, 0o600)
        if ROOT:
            os.chown(self.cost, NOBODY, NOBODY)
        holder = self.turn(self.cost)
        proc.stdin.write(answers(start="cost_file").encode())
        proc.stdin.close()
        proc.stdin = None
        self.wait_for_turn(proc, self.cost)
        holder.close()
        status, out = self.outcome(proc)
        self.assertEqual(status, 0, out)
        self.assertEqual(self.read_file("GERMAN.CST"), self.expected)
        st = os.stat(self.cost)
        self.assertEqual(st.st_mode & 0o777, 0o600)
        if ROOT:
            self.assertEqual((st.st_uid, st.st_gid), (NOBODY, NOBODY))

    def test_many_runs_at_once_are_each_served_in_turn(self):
        # All of them wait for the turn (held by the test, on the file itself too, where a turn
        # might be taken instead), then go at once: each waits for the one before, none
        # starves, and the file stays whole.
        waiting = message("waiting_for_lock", NAME="GERMAN.CST")
        holders = [self.turn(self.cost), self.lock(self.cost)]
        runs = []
        for n in range(40 if SANITIZED else 200):
            with open(self.path("log%d" % n), "wb") as log:
                runs.append((self.start_run([PROGRAM], answers(), stdout=log,
                                            preexec_fn=default_signals), n))
        for proc, n in runs:
            self.wait_until(lambda: waiting in self.read_file("log%d" % n).decode("latin-1"),
                            "run %d waiting" % n, pid=proc.pid, timeout=60)
        for holder in holders:
            holder.close()
        for proc, n in runs:
            self.run_ended(proc, timeout=60)
            out = self.read_file("log%d" % n).decode("latin-1")
            self.assertEqual(proc.returncode, 0, out)
            self.assertTrue(out.endswith("Done.\n"), out)
        self.assertEqual(self.read_file("GERMAN.CST"), self.expected)
        self.assertEqual(scratch_files(self.dir), [])

    def test_without_locks_a_file_is_still_replaced_whole(self):
        proc = self.start("-e", "inject=flock:error=ENOLCK")
        status, out = self.outcome(proc)
        self.assertEqual(status, 0, out)
        self.assertEqual(self.read_file("GERMAN.CST"), self.expected)


if __name__ == "__main__":
    main()
