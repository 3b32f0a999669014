"""Stops, continues and the ways out of a run, as a user's shell with job control gives them:
the suspend key and SIGTSTP at a field or the question, fg, kill %1, a run in the
background, and the terminal's own keys once the dialogue is over."""

import os
import signal
import sys

import pexpect

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from e2e_support import (needs, main, DEFAULT_DATA, HEADER, LOCAL_DATA, Case, answers, entry_lines,
                         in_foreground, process_gone, process_state, prompt, shown_as,
                         stat_fields, typed, waiting_for_a_reader)

needs("dash")


class JobControl(Case):
    # How a user ends a stopped job: bash's kill continues it too, dash's must be told to.
    KILL_JOB = "kill %1"
    def setUp(self):
        super().setUp()
        self.write_file("DOR_DEF.DAT", DEFAULT_DATA)

    def test_a_stop_gives_the_terminal_back_and_fg_draws_the_field_again(self):
        # SIGTSTP from outside, twice: each stop hands the terminal back to the shell as it
        # was, and each fg continues the program with the field drawn again.
        self.write_file("KIEL.DAT", LOCAL_DATA)
        child = self.shell('"$COSTGEN"; stty -g > .stop1; fg > /dev/null; stty -g > .stop2; '
                           'fg > /dev/null', job_control=True)
        child.expect_exact(prompt("version"))
        child.send(typed(until="town"))
        child.expect_exact(prompt("town"))
        pid = self.program_pid(child)
        for keys, shown in [("ki", "ki"), ("el", "kiel")]:
            child.send(keys)
            child.expect_exact(shown)
            os.kill(pid, signal.SIGTSTP)
            child.expect_exact(prompt("town") + shown)  # drawn again once fg has continued it
        child.send(typed(start="town"))
        child.expect_exact("Done.")
        self.assertEqual(self.ended(child), 0)
        for f in [".stop1", ".stop2"]:
            self.assertEqual(self.read_file(f), self.read_file(".before"), f)

    def test_a_stop_at_the_question_asks_it_again(self):
        child = self.shell('"$COSTGEN"; fg > /dev/null', job_control=True)
        child.expect_exact(prompt("version"))
        child.send(typed())
        child.expect_exact(prompt("create"))
        os.kill(self.program_pid(child), signal.SIGTSTP)
        child.expect_exact(prompt("create"))  # asked again once fg has continued it
        child.send("n")
        child.expect_exact("N\r\n")
        self.assertEqual(self.ended(child), 1)

    def test_ctrl_z_stops_at_a_field_then_fg_or_kill(self):
        for how in ["fg", "kill"]:
            with self.subTest(how):
                self.fresh_folder("DOR_DEF.DAT")
                # The killed job's status: the shell's wait runs once the run has ended, since
                # run earlier it could still find the job stopped (and fg, find it ended).
                then = "fg > /dev/null"
                if how == "kill":
                    os.mkfifo(self.path(".go"))
                    then = self.KILL_JOB + "; read go < .go; wait %1"
                child = self.shell('"$COSTGEN"; stty -g > .stopped; ' + then, job_control=True)
                child.expect_exact(prompt("version"))
                pid = self.program_pid(child)
                child.send(typed(town="kiel", create="y", stop="create"))
                child.expect_exact(prompt("near_normal") + "360")
                child.send("45\x03")  # Ctrl-C is a key that rings the bell
                child.expect_exact("\a")
                child.expect_exact("rate: 45")  # the field after the bell
                child.send("\x1a")
                self.wait_for_file(".stopped")
                self.assertEqual(self.read_file(".stopped"), self.read_file(".before"))
                if how == "fg":
                    # The field again, on the row below the shell's fg line; not the question
                    # answered before it.
                    child.expect_exact(prompt("near_normal") + "45")
                    self.assertNotIn(shown_as("create"), child.before)
                    child.send(typed(start="near_normal"))
                    child.expect_exact("Done.")
                else:
                    self.wait_until(lambda: process_gone(pid), "ended by the kill")
                    self.tell_shell(".go")
                status = self.ended(child)
                self.assertEqual(status, 0 if how == "fg" else 128 + signal.SIGTERM)
                self.assertEqual("KIEL.DAT" in os.listdir(self.dir), how == "fg")
                self.assertEqual([f for f in os.listdir(self.dir) if "KIEL.DAT." in f], [])

    def test_ctrl_z_under_a_wrapper_gives_the_shells_prompt_back(self):
        # An interactive shell runs the program under a wrapper (sh -c, as make run does): the
        # key stops the whole job, wrapper too, so the shell's prompt comes back at once.
        for how in ["fg", self.KILL_JOB]:
            with self.subTest(how):
                self.fresh_folder("DOR_DEF.DAT")
                self.write_file("LOCAL.DAT", LOCAL_DATA)
                interactive = {"/bin/bash": "bash --norc --noprofile -i", "/bin/dash": "dash -i"}
                # A home of its own, which the shell must leave as it was (no history saved).
                home = self.path("home")
                os.mkdir(home)
                child = self.spawn("HOME='%s' PS1='READY$ ' exec %s"
                                   % (home, interactive[self.SHELL]))
                child.expect_exact("READY$ ")
                child.sendline("""stty -g > .before; sh -c '"$COSTGEN"; echo wrapper went on $?'""")
                child.expect_exact(prompt("version"))
                program = self.program_pid(child)
                wrapper = int(stat_fields(program)[1])  # the shell's child
                child.send(typed(until="town"))
                child.expect_exact(prompt("town"))
                child.send("\x1a")
                child.expect_exact("READY$ ")  # at once, the whole job stopped
                child.sendline(how)
                if how == "fg":
                    child.expect_exact(prompt("town"))  # drawn again
                    child.send(typed(start="town"))
                    child.expect_exact("Done.")
                    self.assertNotIn("\a", child.before, "the key that stopped it is no key")
                    child.expect_exact("wrapper went on 0")
                child.expect_exact("READY$ ")
                # The shell told of the job's end before it is asked to exit: the program and
                # the wrapper ended, which dies after it (while the wrapper is not, the shell
                # counts the job as stopped, which wait does not wait for, and exit refuses).
                self.wait_until(lambda: process_gone(program) and process_gone(wrapper),
                                "the job ended")
                child.sendline("wait")
                child.expect_exact("READY$ ")
                child.sendline("stty -g > .after; exit")
                child.expect(pexpect.EOF)
                self.wait_for_file(".after")
                self.assertEqual(self.read_file(".after"), self.read_file(".before"))
                self.assertEqual(os.path.exists(self.path("GERMAN.CST")), how == "fg")
                self.assertEqual(os.listdir(home), [])

    def test_with_the_suspend_key_undefined_no_key_suspends(self):
        # Ctrl-Z and Ctrl-Space (a NUL byte, which stty shows as the undefined key) are
        # ordinary keys then: the bell rings and the run goes on.
        self.write_file("LOCAL.DAT", LOCAL_DATA)
        child = self.shell('"$COSTGEN"', first="stty susp undef")
        child.expect_exact(prompt("version"))
        for key in ["\x1a", "\x00"]:
            child.send(key)
            child.expect_exact("\a")
        child.send(typed())
        child.expect_exact("Done.")
        self.assertEqual(self.ended(child), 0)

    def test_a_signal_to_a_stopped_run_ends_it_once_continued(self):
        # As with a shell's kill %1: SIGTERM reaches the stopped run, then SIGCONT (here the
        # shell's fg, once the test says so through a FIFO).
        self.write_file("LOCAL.DAT", LOCAL_DATA)
        os.mkfifo(self.path(".go"))
        child = self.shell('"$COSTGEN"; read go < .go; fg > /dev/null', job_control=True)
        child.expect_exact(prompt("version"))
        child.send(typed(until="town"))
        child.expect_exact(prompt("town"))
        pid = self.program_pid(child)
        os.kill(pid, signal.SIGTSTP)
        self.wait_until(lambda: process_state(pid) == "T", "stopped", pid=pid)
        os.kill(pid, signal.SIGTERM)
        self.tell_shell(".go")
        self.assertEqual(self.ended(child), 128 + signal.SIGTERM)
        self.assertEqual(sorted(f for f in os.listdir(self.dir) if not f.startswith(".")),
                         ["DOR_DEF.DAT", "LOCAL.DAT"])

    def test_a_run_in_the_background_ends_by_kill(self):
        # Keys from a file, waiting for a FIFO's reader; and keys from the terminal, which a
        # background run may not set up (stopped for tty output until killed), nor give back
        # without being stopped again. The shell waits for the test between its steps.
        # A FIFO a step: a second read of the same one could open it while the test still
        # holds it from the first, and find it ended.
        self.write_file("LOCAL.DAT", LOCAL_DATA)
        self.write_file("keys", answers())
        for name, start in [("keys from a file", '"$COSTGEN" < keys &'),
                            ("keys from the terminal", '"$COSTGEN" &')]:
            with self.subTest(name):
                self.fresh_folder("DOR_DEF.DAT", "LOCAL.DAT", "keys")
                for fifo in [".go1", ".go2", "GERMAN.CST"]:
                    os.mkfifo(self.path(fifo))
                child = self.shell("%s read go < .go1; %s; read go < .go2; wait %%1"
                                   % (start, self.KILL_JOB), job_control=True)
                pid = self.program_pid(child)
                # As far as it gets: waiting for the FIFO's reader, or stopped by the terminal.
                self.wait_until(lambda: waiting_for_a_reader(pid) or process_state(pid) == "T",
                                "waiting for a reader, or stopped", pid=pid)
                self.tell_shell(".go1")  # kill %1
                self.wait_until(lambda: process_gone(pid), "ended, not left stopped")
                # Only now the shell's wait: run earlier, it could still find the job stopped.
                self.tell_shell(".go2")
                self.assertEqual(self.ended(child), 128 + signal.SIGTERM)


class AfterTheDialogue(Case):
    """Once the last answer is given, the terminal has its own settings: its keys and a stop
    act as in any program, also while the run waits for a FIFO's reader."""

    def setUp(self):
        super().setUp()
        self.write_file("DOR_DEF.DAT", DEFAULT_DATA)
        self.write_file("LOCAL.DAT", LOCAL_DATA)
        os.mkfifo(self.path("GERMAN.CST"))

    def test_ctrl_c_ends_the_wait_for_a_fifo_reader(self):
        # The shell survives the Ctrl-C to tell what happened (a trap, unlike an ignored
        # signal, is not inherited).
        child = self.shell('"$COSTGEN"', first="trap : INT")
        child.expect_exact(prompt("version"))
        child.send(typed())
        child.expect_exact("Sorting data . . .")
        pid = self.program_pid(child)
        self.wait_until(lambda: waiting_for_a_reader(pid), "waiting for a reader", pid=pid)
        child.send("\x03")
        self.assertEqual(self.ended(child), 128 + signal.SIGINT)

    def test_the_wait_for_a_fifo_reader_sleeps_stops_and_continues(self):
        # SIGTSTP from outside to a run with keys from a file; the shell's fg waits for the
        # test to say so through a FIFO.
        os.mkfifo(self.path(".go"))
        self.write_file("keys", answers())
        child = self.shell('"$COSTGEN" < keys; read go < .go; fg > /dev/null', job_control=True)
        child.expect_exact("Sorting data . . .")
        pid = self.program_pid(child)
        # A wait, not a busy loop: each look finds it asleep between its tries.
        for _ in range(20):
            self.wait_until(lambda: waiting_for_a_reader(pid), "asleep, waiting for a reader", pid=pid)
        os.kill(pid, signal.SIGTSTP)
        self.wait_until(lambda: process_state(pid) == "T", "stopped", pid=pid)
        self.tell_shell(".go")
        got = self.read_fifo("GERMAN.CST")  # the reader the run waited for
        self.assertEqual(self.ended(child), 0)
        self.assertTrue(got.startswith(HEADER))

    def test_ctrl_z_while_waiting_for_a_fifo_reader_stops_the_job_and_fg_goes_on(self):
        # The suspend key stops the job, the shell finds the terminal as it left it, and fg
        # goes on waiting for the reader, which then gets the whole file; or Ctrl-C ends the
        # wait, the terminal's settings still its own after the stop.
        for then in ["reader", "ctrl-c"]:
            with self.subTest(then):
                self.fresh_folder("DOR_DEF.DAT", "LOCAL.DAT")
                os.mkfifo(self.path("GERMAN.CST"))
                os.mkfifo(self.path(".go"))
                # The job's own shell tells what happened: a trap (not inherited, as an ignored
                # signal would be) lets it live through the Ctrl-C.
                child = self.shell("""sh -c 'trap : INT; "$COSTGEN"; echo $? > .ran'; """
                                   'stty -g > .stopped; read go < .go; fg > /dev/null',
                                   job_control=True)
                child.expect_exact(prompt("version"))
                child.send(typed())
                child.expect_exact("Sorting data . . .")
                pid = self.program_pid(child)
                child.send("\x1a")
                self.wait_for_file(".stopped")
                self.assertEqual(self.read_file(".stopped"), self.read_file(".before"))
                self.tell_shell(".go")
                self.wait_until(lambda: in_foreground(pid), "the job in the foreground again", pid=pid)
                if then == "reader":
                    got = self.read_fifo("GERMAN.CST")
                    self.assertTrue(got.startswith(HEADER))
                    self.assertEqual(len(entry_lines(got)), 6)
                    self.assertEqual(self.ended(child), 0)
                else:
                    # The job ends by SIGINT, and so does the shell's list after it.
                    child.send("\x03")
                    child.expect(pexpect.EOF)
                expected = 0 if then == "reader" else 128 + signal.SIGINT
                self.wait_for_file(".ran")
                self.assertEqual(self.read_file(".ran"), b"%d\n" % expected)



class JobControlUnderDash(JobControl):
    """The same under dash, whose job control gives the terminal back to itself as the job
    left it: a stopped run must leave it sane."""
    SHELL = "/bin/dash"
    KILL_JOB = "kill %1; kill -CONT %1"


class AfterTheDialogueUnderDash(AfterTheDialogue):
    SHELL = "/bin/dash"

if __name__ == "__main__":
    main()
