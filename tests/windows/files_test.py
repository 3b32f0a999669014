"""costgen.exe under Wine writes what the Linux program writes, byte for byte: the cost file
and a new local data file, and the same standard output but for its CR LF line ends and the
lines that say why a file could not be used (each system's own words). Files that cannot be
written are refused with the Linux program's line and Windows' reason, the old file kept and
no scratch file left, and runs writing one cost file take turns."""

import os
import random
import re
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from e2e_support import (DATA, PROGRAM, REASONS, Case, answers, default_signals,  # noqa: E402
                         main, message, offered, scratch_files)
from wine import Wine  # noqa: E402

EXE = os.path.abspath(os.environ["COSTGEN_EXE"])
HOLDER = os.path.abspath(os.environ["COSTGEN_HOLDER"])
SOURCE = os.environ["COSTGEN_SOURCE"]

KIEL = answers(town="kiel", area_code="0431")


def reason_text(name):
    """A reason of the program's own, by its name."""
    return REASONS[name]


def readme_keystroke_files():
    """The keystroke files the README's examples write (`printf ... > answers`), as bytes."""
    with open(os.path.join(SOURCE, "README.md")) as f:
        commands = re.findall(r"^    (printf .* > answers)$", f.read(), re.M)
    return [subprocess.run(["sh", "-c", c.replace(" > answers", "")], capture_output=True,
                           check=True).stdout for c in commands]


def cmd_lines(path, after):
    """The indented lines of a text's first block after `after` (its line ends Windows' or
    not), as typed at cmd's prompt."""
    with open(path, newline=None) as f:
        block = re.split(r"\n\n", f.read().split(after, 1)[1].lstrip("\n"), 1)[0]
    return [line.strip() for line in block.splitlines()]


def contents(path):
    """A file's bytes; None when there is none."""
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def without_reasons(out):
    """Standard output with LF line ends and without the lines that say why (each system's own
    words), so that Windows' and Linux's compare."""
    return re.sub(rb"(?m)^    .*\n", b"", out.replace(b"\r\n", b"\n"))


class WindowsCase(Case):
    """The Windows program's tests share one Wine prefix, made once."""

    @classmethod
    def setUpClass(cls):
        cls.wine = Wine()
        cls.addClassCleanup(cls.wine.close)

    def start(self, keys, program=EXE, cwd=None):
        """The Windows program fed by a keystroke file (a pipe), standard output to a pipe."""
        proc = subprocess.Popen(self.wine.command(program), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                cwd=cwd or self.dir, env=self.wine.env, start_new_session=True,
                                preexec_fn=default_signals)
        self.addCleanup(self.end, proc)
        proc.stdin.write(keys.encode("latin-1") if isinstance(keys, str) else keys)
        proc.stdin.close()
        return proc

    def end(self, proc):
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        proc.stdout.close()

    def run_exe(self, keys, **kw):
        proc = self.start(keys, **kw)
        out = proc.stdout.read()
        return proc.wait(timeout=60), out

    def run_linux(self, keys):
        run = subprocess.run([PROGRAM], input=keys.encode("latin-1") if isinstance(keys, str)
                             else keys, capture_output=True, cwd=self.dir,
                             start_new_session=True, timeout=20, preexec_fn=default_signals)
        return run.returncode, run.stdout

    def hold(self, how, name):
        """Another program holds the file (`open`) or a run's turn on it (`turn`) until the
        test lets go."""
        holder = subprocess.Popen(self.wine.command(HOLDER, how, name), stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, cwd=self.dir, env=self.wine.env,
                                  start_new_session=True)
        self.addCleanup(self.end, holder)
        self.addCleanup(holder.stdin.close)
        self.assertEqual(holder.stdout.readline(), b"held\r\n")
        return holder

    def read_until(self, proc, text):
        """What the program prints up to and with `text`, which it flushes; a minute at most,
        however busy the machine, and not longer than the program runs."""
        got = [b""]

        def printed():
            got[0] += proc.stdout.read() or b""
            return text in got[0]

        os.set_blocking(proc.stdout.fileno(), False)
        self.wait_until(printed, lambda: "%r in what it printed: %r" % (text, got[0]),
                        timeout=60.0, pid=proc.pid, pause=0.02)
        os.set_blocking(proc.stdout.fileno(), True)
        return got[0]


class SameAsLinux(WindowsCase):
    def test_the_readmes_keystroke_files(self):
        """In one folder, as the README runs them: the first creates the local data file."""
        keys = readme_keystroke_files()
        self.assertTrue(keys)
        windows = self.fresh_folder()
        os.mkdir(os.path.join(windows, "linux"))
        for folder in (windows, os.path.join(windows, "linux")):
            shutil.copy(os.path.join(DATA, "DOR_DEF.DAT"), folder)
        for key_file in sorted(keys, key=lambda k: b"\ny\n" not in k):
            with self.subTest(keys=key_file):
                self.dir = windows
                status, out = self.run_exe(key_file)
                self.dir = os.path.join(windows, "linux")
                status_linux, out_linux = self.run_linux(key_file)
                self.assertEqual((status, without_reasons(out)), (status_linux, out_linux))
                self.assertTrue(out.endswith(b"Done.\r\n"))
                self.assertNotIn(b"\r\r", out)
                self.assertEqual(out.count(b"\n"), out.count(b"\r\n"))
                for name in ("KIEL.CST", "KIEL.DAT"):
                    self.assertEqual(contents(os.path.join(windows, name)),
                                     contents(os.path.join(windows, "linux", name)), name)

    def test_the_readmes_keystroke_file_from_cmd(self):
        """Typed at cmd's prompt, line by line, in the folder costgen.exe was unpacked in: the
        lines README.md gives, and the zip's README.TXT and MANUAL.TXT beside the program."""
        lines = cmd_lines(os.path.join(SOURCE, "README.md"), "from cmd:\n")
        self.assertEqual(lines[-1], "costgen < answers.txt")
        dist = os.path.dirname(EXE)
        for name, after in (("README.TXT", "from cmd:\n"), ("MANUAL.TXT", "part of the answer):\n")):
            self.assertEqual(cmd_lines(os.path.join(dist, name), after), lines, name)
        self.copy_sample()
        self.write_file("KIEL.DAT", "RATE 60\n040\n")
        shutil.copy(EXE, self.dir)
        for line in lines:
            run = subprocess.run(self.wine.command("cmd", "/c", line), capture_output=True,
                                 cwd=self.dir, env=self.wine.env, timeout=60)
        self.assertEqual(self.read_file("answers.txt"), b"\r\nkiel\r\n0431\r\n\r\n\r\n\r\n")
        windows_cost = self.read_file("KIEL.CST")
        status, out = self.run_linux(self.read_file("answers.txt"))
        self.assertEqual((run.returncode, without_reasons(run.stdout)), (status, out))
        self.assertEqual(windows_cost, self.read_file("KIEL.CST"))

    def test_random_answers(self):
        """Towns, area codes and versions of every kind, with and without a new local data
        file: the same cost file, local data file and output."""
        rng = random.Random(1993)
        for _ in range(12):
            town = "".join(rng.choice("abcxyz KIEL-.") for _ in range(rng.randrange(0, 14)))
            given = {"version": rng.choice(["", "1.10", "abc", "99", "1200"]), "town": town,
                     "area_code": "".join(rng.choice("0123456789")
                                          for _ in range(rng.randrange(13)))}
            local, cost = offered("local_file", town), offered("cost_file", town)
            if rng.random() < 0.5:
                given.update(create="y", near_normal=str(rng.randrange(1, 1000)),
                             regional_low=str(rng.randrange(1, 1000)),
                             near_codes=["0%d" % rng.randrange(10 ** 6) for _ in range(3)],
                             regional_codes=["0%d" % rng.randrange(10 ** 4)])
            data = ("RATE 60 30\nDAYS .....xx xxxxx..\nTIME 00:00-24:00 08:00-18:00\n"
                    "040\n0%d\n" % rng.randrange(10 ** 5))
            keys = answers(**given)
            with self.subTest(given=given):
                windows = self.fresh_folder()
                linux = os.path.join(windows, "linux")
                os.mkdir(linux)
                for folder in (windows, linux):
                    shutil.copy(os.path.join(DATA, "DOR_DEF.DAT"), folder)
                    if "create" not in given:
                        with open(os.path.join(folder, local), "w") as f:
                            f.write(data)
                status, out = self.run_exe(keys)
                self.dir = linux
                self.assertEqual((status, without_reasons(out)), self.run_linux(keys))
                for name in (local, cost):
                    self.assertEqual(contents(os.path.join(windows, name)),
                                     contents(os.path.join(linux, name)), name)
                self.dir = windows

    def test_errors_and_their_statuses(self):
        """The same lines and statuses as Linux, reason lines aside, for a missing local data
        file, a data file error and a keystroke file that cannot answer."""
        for data, keys in (("", answers(create="n")),
                           ("RATE 0\n040\n", answers()),
                           ("RATE 60\n040\n", answers(version="12345"))):
            with self.subTest(data=data, keys=keys):
                self.fresh_folder()
                self.copy_sample()
                if data:
                    self.write_file("LOCAL.DAT", data)
                status, out = self.run_exe(keys)
                status_linux, out_linux = self.run_linux(keys)
                self.assertEqual((status, without_reasons(out)),
                                 (status_linux, without_reasons(out_linux)))


class RandomData(Case):
    """Its own Wine prefix is compare_outputs.py's."""

    def test_random_data_files_and_full_tables(self):
        compare = os.path.join(SOURCE, "bench", "compare_outputs.py")
        run = subprocess.run([sys.executable, compare, PROGRAM, EXE, "40"], capture_output=True,
                             text=True, timeout=250)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


class Refused(WindowsCase):
    def check_refused(self, name, line, reason=None, status=7, keys=None):
        """The run ends with `line` and a reason line (the given one, or Windows' words), the
        old file, where there is one, as it was, no scratch file left."""
        before = self.read_file(name) if os.path.isfile(self.path(name)) else None
        code, out = self.run_exe(keys or answers(cost_file=name))
        text = out.decode("latin-1").replace("\r\n", "\n")
        self.assertEqual(code, status, text)
        self.assertRegex(text, re.escape(line) + r"\n    %s\n" % (re.escape(reason) if reason
                                                                    else r"\S.*"))
        if before is not None:
            self.assertEqual(self.read_file(name), before)
        self.assertEqual(scratch_files(self.dir), [])

    def setUp(self):
        super().setUp()
        self.copy_sample()
        self.write_file("LOCAL.DAT", "RATE 60\n040\n")

    def test_a_read_only_file(self):
        self.write_file("OLD.CST", "old")
        os.chmod(self.path("OLD.CST"), 0o444)
        self.check_refused("OLD.CST", message("opening_file", NAME="OLD.CST"))

    def test_a_missing_folder(self):
        self.check_refused("NOPE\\OLD.CST", message("opening_file", NAME="NOPE\\OLD.CST"))
        # Windows says "Path not found" for it, which is the program's missing folder too.
        self.check_refused("~/OLD.CST", message("opening_file", NAME="~/OLD.CST"),
                           reason_text("home_folder"))

    def test_a_folder(self):
        os.mkdir(self.path("OLD.CST"))
        self.check_refused("OLD.CST", message("opening_file", NAME="OLD.CST"), "it is a folder")

    def test_a_file_another_program_holds_open(self):
        self.write_file("OLD.CST", "old")
        self.hold("open", "OLD.CST")
        self.check_refused("OLD.CST", message("opening_file", NAME="OLD.CST"))

    def test_a_folder_given_as_a_data_file(self):
        os.mkdir(self.path("SUB"))
        self.check_refused("SUB", message("reading_file", NAME="SUB"), "it is a folder",
                           status=1, keys=answers(local_file="SUB"))

    def test_a_data_file(self):
        self.check_refused("LOCAL.DAT", message("cost_file_is_data_file", NAME="LOCAL.DAT"),
                           "it is the local data file")


class TakingTurns(WindowsCase):
    def setUp(self):
        super().setUp()
        self.copy_sample()
        self.write_file("LOCAL.DAT", "RATE 60\n040\n")
        self.write_file("KIEL.CST", "old")

    def test_runs_wait_for_the_one_writing_and_each_done_is_true(self):
        waiting = message("waiting_for_lock", NAME="KIEL.CST").encode()
        holder = self.hold("turn", "KIEL.CST")
        runs = [self.start(answers(town=town, local_file="LOCAL.DAT", cost_file="KIEL.CST"))
                for town in ("kiel", "bonn")]
        for run in runs:
            self.read_until(run, waiting)
        self.assertEqual(self.read_file("KIEL.CST"), b"old")
        holder.stdin.close()
        for run in runs:
            self.assertEqual(run.wait(timeout=30), 0)
            self.assertTrue(run.stdout.read().endswith(b"Done.\r\n"))
        written = self.read_file("KIEL.CST")
        self.assertRegex(written, rb"\r\n%Region:    (KIEL|BONN)\r\n")
        self.assertTrue(written.startswith(b"%"))
        self.assertEqual(scratch_files(self.dir), [])

    def test_every_spelling_of_the_name_waits_for_the_same_turn(self):
        """The turn is the folder's: the name in other letters, or through a drive of its own
        in a long path's form, waits for a run writing KIEL.CST."""
        waiting = "Waiting for another run to finish writing"
        drive = os.path.join(self.wine.prefix, "dosdevices", "k:")
        os.symlink(self.dir, drive)
        self.addCleanup(os.unlink, drive)
        holder = self.hold("turn", "KIEL.CST")
        spellings = ["kiel.cst", "\\\\?\\K:\\KIEL.CST"]
        runs = [self.start(answers(town="kiel", local_file="LOCAL.DAT", cost_file=spelling))
                for spelling in spellings]
        for run in runs:
            self.read_until(run, waiting.encode())
        holder.stdin.close()
        for run in runs:
            self.assertEqual(run.wait(timeout=60), 0)
        self.assertEqual(scratch_files(self.dir), [])

    def test_runs_started_together_each_end_done_and_the_file_is_one_runs_whole(self):
        """Runs that have not got their turn yet look at the name, which another run's move
        must not fail for."""
        towns = ("kiel", "bonn", "ulm", "hof")
        made = {}
        for town in towns:
            keys = answers(town=town, local_file="LOCAL.DAT", cost_file="KIEL.CST")
            self.assertEqual(self.run_linux(keys)[0], 0)
            made[self.read_file("KIEL.CST")] = town
        for round in range(5):
            runs = [self.start(answers(town=town, local_file="LOCAL.DAT", cost_file="KIEL.CST"))
                    for town in towns]
            for run in runs:
                out = run.stdout.read()
                self.assertEqual(run.wait(timeout=60), 0, out)
                self.assertTrue(out.endswith(b"Done.\r\n"), out)
            self.assertIn(self.read_file("KIEL.CST"), made, "round %d" % round)
        self.assertEqual(scratch_files(self.dir), [])

    def test_a_file_that_cannot_be_replaced_once_its_turn_comes_is_kept(self):
        holder = self.hold("turn", "KIEL.CST")
        run = self.start(answers(town="kiel", local_file="LOCAL.DAT"))
        self.read_until(run, message("waiting_for_lock", NAME="KIEL.CST").encode())
        os.chmod(self.path("KIEL.CST"), 0o444)
        holder.stdin.close()
        self.assertEqual(run.wait(timeout=30), 7)
        self.assertRegex(run.stdout.read().replace(b"\r\n", b"\n"),
                         re.escape(message("opening_file", NAME="KIEL.CST").encode())
                         + rb"\n    \S.*\n$")
        self.assertEqual(self.read_file("KIEL.CST"), b"old")
        self.assertEqual(scratch_files(self.dir), [])


    def test_ctrl_c_while_waiting_ends_the_run_and_leaves_no_scratch_file(self):
        """Wine hands a SIGINT to the program as Windows' Ctrl-C event; Windows' status for a
        program it ends, 0xC000013A, shows as its low byte under Wine. The scratch file, marked
        for deletion, goes when the process's handles close, which Wine's server does a moment
        after the process is seen to end (Windows before)."""
        self.hold("turn", "KIEL.CST")
        run = self.start(answers(town="kiel", local_file="LOCAL.DAT"))
        self.read_until(run, message("waiting_for_lock", NAME="KIEL.CST").encode())
        self.assertEqual(len(scratch_files(self.dir)), 1)
        os.kill(run.pid, signal.SIGINT)
        self.assertEqual(run.wait(timeout=30), 0xC000013A & 0xFF)
        self.wait_until(lambda: scratch_files(self.dir) == [], "the scratch file gone", timeout=30)
        self.assertEqual(self.read_file("KIEL.CST"), b"old")


    def test_a_run_ended_by_force_leaves_no_scratch_file(self):
        """Killed as End Task or taskkill /F kill, while it waits its turn with its scratch file
        written: the file was marked for deletion, and goes with the run."""
        self.hold("turn", "KIEL.CST")
        run = self.start(answers(town="kiel", local_file="LOCAL.DAT"))
        self.read_until(run, message("waiting_for_lock", NAME="KIEL.CST").encode())
        self.assertEqual(len(scratch_files(self.dir)), 1)
        os.kill(run.pid, signal.SIGKILL)
        run.wait(timeout=30)
        self.wait_until(lambda: scratch_files(self.dir) == [], "the scratch file gone", timeout=30)
        self.assertEqual(self.read_file("KIEL.CST"), b"old")


class SampleBesideTheProgram(WindowsCase):
    def test_a_folder_without_its_own_default_data_file(self):
        """The progress line names the sample in code page 437, as the console shows it (not in
        Windows' ANSI code page, whose u with umlaut is 437's superscript n), and a folder
        with a character 437 has not by its short name."""
        cases = [("unpacked", rb"[ -~]*\\unpacked"), ("M\u00fcller", rb"[ -~]*\\M\x81ller"),
                 ("\u20ac-Tarife", rb"[ -~]*")]
        for folder, shown in cases:
            with self.subTest(folder=folder):
                unpacked = os.path.join(self.dir, folder)
                os.mkdir(unpacked)
                shutil.copy(EXE, unpacked)
                shutil.copy(os.path.join(DATA, "DOR_DEF.DAT"), unpacked)
                self.fresh_folder()
                self.write_file("LOCAL.DAT", "RATE 60\n040\n")
                status, out = self.run_exe(answers(), program=os.path.join(unpacked, "costgen.exe"))
                self.assertEqual(status, 0, out)
                self.assertRegex(out, rb"Reading default file [A-Z]:" + shown +
                                 rb"\\DOR_DEF\.DAT \. \. \.\r\n")


def every_class_runs():
    """The classes run one a test (tests/windows/CMakeLists.txt, which names them in
    COSTGEN_WINDOWS_CLASSES), side by side: a class it does not name would never run."""
    named = set(os.environ.get("COSTGEN_WINDOWS_CLASSES", "").split())
    here = {name for name, value in globals().items() if isinstance(value, type)
            and issubclass(value, Case) and any(m.startswith("test_") for m in vars(value))}
    if named and named != here:
        sys.exit("tests/windows/CMakeLists.txt runs %s, files_test.py has %s"
                 % (sorted(named), sorted(here)))


if __name__ == "__main__":
    every_class_runs()
    main()
