"""The dialogue end to end: the built program under a pseudo-terminal, sent real terminal bytes."""

import fcntl
import io
import os
import re
import resource
import select
import signal
import struct
import subprocess
import sys
import termios
import unittest


sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from e2e_support import (needs, main, BACKSPACE, BANNER, CTRL_C, DEL, END, ENTER, ESC, F1, HEADER, HOME, LEFT, ROOT,
                         ASKED, OPENING, PROGRAM, SECONDS, Case, DEFAULT_DATA, LOCAL_DATA, answers, cost_line,
                         entry_lines, message, offered, process_state, prompt, shown_as, typed, with_reason)

needs("strace")


def refused_answer(question, shown, wanted):
    """The error line of a keystroke file's answer that the question does not take."""
    return message("answer_refused", QUESTION=shown_as(question), ANSWER=shown, WANTED=wanted) + "\n"


def printable(question):
    """What a text field takes, as its refusal says."""
    return "at most %d printable ASCII characters" % ASKED[question].length


def unread_bytes(terminal):
    """How many bytes typed at a terminal its reader has not taken yet."""
    return struct.unpack("i", fcntl.ioctl(terminal, termios.FIONREAD, b"\0\0\0\0"))[0]


class Dialogue(Case):
    def setUp(self):
        super().setUp()
        self.write_file("DOR_DEF.DAT", DEFAULT_DATA)

    def test_enter_everywhere_takes_every_default(self):
        self.write_file("LOCAL.DAT", LOCAL_DATA)
        child = self.spawn()
        child.expect_exact(BANNER + "\r\n\r\n")
        for question in OPENING:
            child.expect_exact(question.prompt + question.default)
            child.send(ENTER)
        child.expect_exact("Reading default file DOR_DEF.DAT . . .\r\n")
        child.expect_exact("Reading local file LOCAL.DAT . . .\r\n")
        child.expect_exact("Sorting data . . .\r\n")
        child.expect_exact("Writing GERMAN.CST . . .\r\n")
        child.expect_exact("Done.\r\n")
        status, _, rest = self.finish(child)
        self.assertEqual(status, 0)
        self.assertNotIn("does not exist", rest)
        self.assertTrue(self.read_file("GERMAN.CST").startswith(HEADER))

    def test_cost_file_that_cannot_be_opened_ends_the_run_with_status_7(self):
        self.write_file("LOCAL.DAT", LOCAL_DATA)
        os.mkdir(self.path("GERMAN.CST"))
        status, out, _ = self.run_keys(answers())
        self.assertEqual(status, 7)
        self.assertTrue(out.endswith("Sorting data . . .\n" + with_reason(
            message("opening_file", NAME="GERMAN.CST"), "is_folder")), out)

    def test_town_gives_the_file_names_and_the_question_ignores_other_keys(self):
        child = self.spawn()
        child.expect_exact(prompt("version"))
        child.send(typed(until="local_file", town="kiel", area_code="0431"))
        child.expect_exact(prompt("local_file") + "KIEL.DAT")
        child.send(ENTER)
        child.expect_exact(prompt("cost_file") + "KIEL.CST")
        child.send(ENTER)
        child.expect_exact(prompt("create", "KIEL.DAT"))
        self.send_esc(child, F1 + ENTER + CTRL_C + "x" + "\x1b[A" + ESC)
        child.send("n")
        child.expect_exact("N\r\n")
        self.assertEqual(child.before, "", "other keys make no sound and no echo")
        child.expect_exact("Reading local file KIEL.DAT . . .\r\n*** ERROR: File KIEL.DAT not found.\r\n"
                           "    No such file or directory\r\n")
        status, _, _ = self.finish(child)
        self.assertEqual(status, 1)

    def test_answers_typed_ahead_are_all_kept(self):
        self.write_file("BAD SEGE.DAT", LOCAL_DATA)
        child = self.spawn()
        # The whole dialogue at once, before the first prompt shows.
        child.send(typed(town="bad segeberg", area_code="04551", cost_file="out.cst"))
        child.expect_exact("Reading default file DOR_DEF.DAT . . .")
        child.expect_exact("Reading local file BAD SEGE.DAT . . .")
        child.expect_exact("Done.")
        status, _, _ = self.finish(child)
        self.assertEqual(status, 0)

    def test_a_paste_keypad_keys_and_a_mouse_click_give_what_was_meant(self):
        # A terminal left in bracketed-paste, keypad-application and mouse modes by another
        # program: the paste replaces the default as typing does, the keypad gives its digits,
        # a click is no key.
        self.write_file("LOCAL.DAT", "RATE 60 30\nDAYS .....xx xxxxx..\nTIME a b\nDATE 2512\n040\n")
        child = self.spawn()
        child.expect_exact(prompt("version"))
        child.send(typed(until="town", version="\x1b[200~109\x1b[201~"))
        child.expect_exact(prompt("town"))
        child.send(typed(start="town", until="area_code", town="ki\x1b[<0;30;2M\x1b[<0;30;2m\x1b[M !!el"))
        child.expect_exact(prompt("area_code"))
        child.send(typed(start="area_code", area_code="\x1bOp\x1bOt\x1bOq", local_file="LOCAL.DAT"))
        child.expect_exact("Done.")
        self.assertEqual(self.finish(child)[0], 0)
        cost = self.read_file("KIEL.CST")
        self.assertIn(b"%Region:    KIEL\r\n%Area code: 041\r\n", cost)
        self.assertNotIn(b"DT:", cost, "version 109 makes no holiday entries")

    def test_editing_keys_and_lower_case_names(self):
        child = self.spawn()
        child.expect_exact(prompt("version"))
        child.send(typed(until="default_file"))
        child.expect_exact(prompt("default_file"))
        child.send("my.dat" + ENTER)
        # LOCAL.DAT -> FOCAL.TXT: Home, Del, F, End, three Backspaces (127), TXT.
        child.expect_exact(prompt("local_file"))
        child.send(HOME + DEL + "f" + END + BACKSPACE * 3 + "txt" + ENTER)
        # A function key first keeps the default and inserts nothing; Left and 2 go in.
        child.expect_exact(prompt("cost_file"))
        child.send(F1 + LEFT * 4 + "2")
        child.expect_exact("GERMAN2.CST")
        child.send(ENTER)
        child.expect_exact(prompt("create", "FOCAL.TXT"))
        child.send("N")
        # Looked for here and among the installed sample data, and the reason says so.
        child.expect_exact(("Reading default file MY.DAT . . .\n" + with_reason(
            message("file_not_found", NAME="MY.DAT"), "not_here_nor_installed")).replace("\n", "\r\n"))
        status, _, _ = self.finish(child)
        self.assertEqual(status, 1)

    def test_a_paste_longer_than_the_field_keeps_what_fits_and_rings_for_the_rest(self):
        child = self.spawn()
        child.expect_exact(prompt("version") + "110")
        child.send("123456")
        child.expect_exact("1234")
        child.send(typed(until="town") + "kiel")
        child.expect_exact(prompt("town"))
        self.assertEqual(child.before.count("\a"), 2)

    def test_an_arrow_whose_bytes_come_apart_is_still_an_arrow(self):
        # The arrow's ESC the last byte of one read and the rest in the next, as over a slow
        # link: the program reads 256 bytes at a time, and is held stopped until all of them
        # are there, so that no race with its wait for the rest of a sequence decides.
        self.write_file("LOCAL.DAT", LOCAL_DATA)
        child = self.spawn()
        child.expect_exact(prompt("version"))
        child.send(typed(until="town") + "kiel")
        child.expect_exact("kiel")
        keys = END * 85 + LEFT  # 255 bytes of End keys, then ESC [ D
        with open("/proc/%d/fd/0" % child.pid, "rb", buffering=0) as terminal:
            os.kill(child.pid, signal.SIGSTOP)
            self.wait_until(lambda: process_state(child.pid) == "T", "the run stopped")
            child.send(keys)
            self.wait_until(lambda: unread_bytes(terminal) == len(keys), "the keys there")
            os.kill(child.pid, signal.SIGCONT)
            self.wait_until(lambda: unread_bytes(terminal) == 0, "the keys taken", pid=child.pid)
        child.send("x" + typed(start="town", until="local_file"))
        child.expect_exact(prompt("local_file") + "KIEXL.DAT")
        child.send(typed(start="local_file", create="n"))
        self.assertEqual(self.finish(child)[0], 1)  # no local data file KIEXL.DAT

    def test_the_wait_that_tells_esc_from_an_arrow_lasts_50_ms(self):
        # The wait itself, as the program hands it to the system, not a race with it: after an
        # Esc at the end of what came in, it waits 50 ms for the rest of an escape sequence
        # (ppoll's time, or select's where the program was built without ppoll).
        trace = self.path("trace")
        run = subprocess.run(["strace", "-o", trace, "-e", "trace=ppoll,pselect6", PROGRAM],
                             input=("x" + ESC).encode(), cwd=self.dir, capture_output=True,
                             timeout=20, start_new_session=True,
                             env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        self.assertEqual(run.returncode, 8, run.stdout)  # the keys end at the first field
        with open(trace) as f:
            calls = f.read()
        timespec = r"(\{tv_sec=\d+, tv_nsec=\d+\}|NULL)"
        waits = re.findall(r"^ppoll\(.*?, %s," % timespec, calls, re.M)
        waits += re.findall(r"^pselect6\(\d+, [^,]*, \w+, \w+, %s" % timespec, calls, re.M)
        self.assertIn("{tv_sec=0, tv_nsec=50000000}", waits)

    def test_control_keys_are_keys_that_ring_the_bell(self):
        # Ctrl-C, Ctrl-backslash, Ctrl-S and Ctrl-Q: no signal, no flow control. Ctrl-Z is
        # the way out and stops the run, except where stops were ignored at start.
        self.write_file("LOCAL.DAT", LOCAL_DATA)
        for command, keys, bells in [(None, "\x03\x1c\x13\x11", 4),
                                     ("trap '' TSTP; \"$COSTGEN\"", "\x1a", 1)]:
            with self.subTest(keys=keys):
                child = self.spawn(command)
                child.expect_exact(prompt("version") + "110")
                child.send(keys + ENTER)
                child.expect_exact(prompt("town"))
                self.assertEqual(child.before.count("\a"), bells)
                child.send(typed(start="town"))
                child.expect_exact("Done.")
                self.assertEqual(self.finish(child)[0], 0)

    def test_esc_keeps_what_was_offered(self):
        self.write_file("LOCAL.DAT", LOCAL_DATA)
        child = self.spawn()
        child.expect_exact(prompt("version"))
        for _ in OPENING:
            self.send_esc(child, "x" + ESC)  # typed, then abandoned
        child.expect_exact("Reading default file DOR_DEF.DAT . . .")
        child.expect_exact("Reading local file LOCAL.DAT . . .")
        status, _, _ = self.finish(child)
        self.assertEqual(status, 0)

    def test_redirected_output_leaves_the_dialogue_on_the_terminal(self):
        child = self.spawn("exec \"$COSTGEN\" > out.txt")
        child.expect_exact(prompt("version") + "110")
        child.send(typed(until="cost_file"))
        child.expect_exact(prompt("cost_file") + "GERMAN.CST")
        child.send(F1 + typed(start="cost_file", create="n"))
        status, _, rest = self.finish(child)
        out = self.read_file("out.txt").decode("latin-1")
        self.assertTrue(out.startswith(BANNER + "\n\n"))
        self.assertIn("\a" + prompt("create") + "N\n", out)
        self.assertIn("Reading default file DOR_DEF.DAT . . .\n", out)
        self.assertNotIn("Enter", out)
        self.assertNotIn("Reading", rest)
        self.assertNotIn(BANNER, child.before or "")


class Generation(Case):
    """Whole runs on the sample default data file."""

    KIEL = ("Nahzone\r\nRATE 720 720 360\r\nDAYS .....xx xxxxx.. xxxxx..\r\n"
            "TIME 00:00-24:00 18:00-08:00 08:00-18:00\r\n0431\r\n"
            "Regionalzone\r\nRATE 120 120 60\r\n04331\r\n043")  # no line feed at the end

    def setUp(self):
        super().setUp()
        self.copy_sample()

    def entry_lines(self, name):
        return entry_lines(self.read_file(name))

    def test_sample_data_and_a_local_file_give_a_complete_ordered_cost_file(self):
        self.write_file("KIEL.DAT", self.KIEL)
        status, out, _ = self.run_keys(answers(town="kiel", area_code="0431"))
        self.assertEqual(status, 0, out)
        holidays = ["0101", "0104", "0105", "0310", "0404", "1205", "1611", "2305", "2512", "2612"]
        expected = ([cost_line("04331", "DT:" + d, "00:00-24:00", 120, 23) for d in holidays] +
                    [cost_line("0431", "DT:" + d, "00:00-24:00", 720, 23) for d in holidays] +
                    [cost_line("043", "DT:" + d, "00:00-24:00", 120, 23) for d in holidays] +
                    [cost_line("04331", ".....xx", "00:00-24:00", 120, 23),
                     cost_line("04331", "xxxxx..", "08:00-18:00", 60, 23),
                     cost_line("04331", "xxxxx..", "18:00-08:00", 120, 23),
                     cost_line("0431", ".....xx", "00:00-24:00", 720, 23),
                     cost_line("0431", "xxxxx..", "08:00-18:00", 360, 23),
                     cost_line("0431", "xxxxx..", "18:00-08:00", 720, 23),
                     cost_line("043", ".....xx", "00:00-24:00", 120, 23),
                     cost_line("043", "xxxxx..", "08:00-18:00", 60, 23),
                     cost_line("043", "xxxxx..", "18:00-08:00", 120, 23),
                     cost_line("ALL", ".....xx", "00:00-24:00", 42, 23),
                     cost_line("ALL", "xxxxx..", "08:00-18:00", 21, 23),
                     cost_line("ALL", "xxxxx..", "18:00-08:00", 42, 23)])
        self.assertEqual(self.entry_lines("KIEL.CST"), expected)
        self.assertIn("%Region:    KIEL\r\n%Area code: 0431\r\n", self.read_file("KIEL.CST").decode("latin-1"))

    def test_version_before_110_gives_no_holiday_entries(self):
        self.write_file("KIEL.DAT", self.KIEL)
        for version in ["109", "1.10", "abc"]:
            with self.subTest(version):
                status, out, _ = self.run_keys(answers(version=version, town="kiel"))
                self.assertEqual(status, 0, out)
                lines = self.entry_lines("KIEL.CST")
                self.assertEqual(len(lines), 12)
                self.assertFalse([l for l in lines if "DT:" in l])

    def test_a_failed_run_leaves_the_cost_file_alone(self):
        self.write_file("GERMAN.CST", b"old cost file\r\n")
        self.write_file("LOCAL.DAT", "RATE 60\n040\nTIME 00:00-24:00:00\n")
        status, out, _ = self.run_keys(answers())
        self.assertEqual(status, 5)
        self.assertTrue(out.endswith("Reading local file LOCAL.DAT . . .\n"
                                     + message("invalid_time", N=3) + "\n"), out)
        self.assertEqual(self.read_file("GERMAN.CST"), b"old cost file\r\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["DOR_DEF.DAT", "GERMAN.CST", "LOCAL.DAT"])

    def test_missing_local_file_answered_no(self):
        status, out, _ = self.run_keys(answers(create="n"))
        self.assertEqual(status, 1)
        self.assertTrue(out.endswith(prompt("create") + "N\nReading default file DOR_DEF.DAT . . .\n"
                                     "Reading local file LOCAL.DAT . . .\n"
                                     + with_reason(message("file_not_found", NAME="LOCAL.DAT"),
                                                   "No such file or directory")), out)

    def test_a_dangling_link_as_the_local_data_file_is_not_found(self):
        # A name that exists as a link is no file to create, even when its target does not.
        os.symlink("nowhere.dat", self.path("LOCAL.DAT"))
        status, out, _ = self.run_keys(answers())
        self.assertEqual(status, 1, out)
        self.assertNotIn(prompt("create"), out)
        self.assertTrue(out.endswith("Reading local file LOCAL.DAT . . .\n" + with_reason(
            message("file_not_found", NAME="LOCAL.DAT"), "No such file or directory")), out)

    def test_duplicates_are_reported_and_both_written(self):
        self.write_file("LOCAL.DAT", "RATE 60\n040\n040\n")
        status, out, _ = self.run_keys(answers(version="100"))
        self.assertEqual(status, 0)
        self.assertIn("Sorting data . . .\nWARNING: Duplicate entries found No: 040 Day: .....xx "
                      "Time: 00:00-24:00\n", out)
        self.assertEqual(len(self.entry_lines("GERMAN.CST")), 5)


class LocalFileCreation(Case):
    def setUp(self):
        super().setUp()
        self.copy_sample()

    def test_new_user_creates_a_local_file_and_gets_a_cost_file(self):
        child = self.spawn()
        child.expect_exact(prompt("version"))
        child.send(typed(town="kiel", area_code="0431"))
        child.expect_exact(prompt("create", "KIEL.DAT"))
        child.send("y")
        child.expect_exact("Y\r\n")
        for question in SECONDS:  # each offering its default
            child.expect_exact(question.prompt + question.default)
            child.send(ENTER)
        child.expect_exact(prompt("near_codes") + "\r\n")
        child.send(typed(start="near_codes", stop="near_codes", near_codes=["04307", "04340"]))
        child.expect_exact(prompt("regional_codes") + "\r\n")
        child.send(typed(start="regional_codes", regional_codes=["04331"]))
        child.expect_exact("Reading local file KIEL.DAT . . .\r\nSorting data . . .\r\n"
                           "Writing KIEL.CST . . .\r\nDone.\r\n")
        status, _, _ = self.finish(child)
        self.assertEqual(status, 0)

        local = self.read_file("KIEL.DAT").split(b"\r\n")
        self.assertEqual(local[3:5], [b"Region:    KIEL", b"Area code: 0431"])
        self.assertEqual(local[14:16], [b"04307", b"04340"])
        self.assertEqual(local[-2:], [b"04331", b""])
        cost = entry_lines(self.read_file("KIEL.CST"))
        self.assertEqual(len(cost), 3 * 13 + 3)  # three numbers with 10 holidays each, and ALL
        self.assertEqual(cost[0], cost_line("04307", "DT:0101", "00:00-24:00", 720, 23))
        self.assertEqual(cost[10], cost_line("04331", "DT:0101", "00:00-24:00", 120, 23))
        self.assertEqual(cost[-1], cost_line("ALL", "xxxxx..", "18:00-08:00", 42, 23))

    def test_a_file_with_one_answer_per_line_gives_the_files_of_the_dialogue(self):
        given = dict(town="kiel", area_code="0431", create="y", near_codes=["04307", "04340"],
                     regional_codes=["04331"])
        by_hand = self.path("by_hand")
        os.mkdir(by_hand)
        self.copy_sample("by_hand/DOR_DEF.DAT")
        child = self.spawn(cwd=by_hand)
        child.send(typed(**given))
        child.expect_exact("Done.")
        self.assertEqual(self.finish(child)[0], 0)
        for line_end in ["\n", "\r\n", "\r"]:
            with self.subTest(line_end=line_end):
                self.fresh_folder("DOR_DEF.DAT")
                status, out, _ = self.run_keys(answers(line_end=line_end, **given))
                self.assertEqual(status, 0, out)
                for f in ["KIEL.DAT", "KIEL.CST"]:
                    with open(os.path.join(by_hand, f), "rb") as made:
                        self.assertEqual(self.read_file(f), made.read(), f)

    def test_input_ending_while_creating_removes_the_file(self):
        keys = answers(town="kiel", create="y", until="near_codes") + "040" + ENTER
        status, out, _ = self.run_keys(keys)
        self.assertEqual(status, 8)
        self.assertTrue(out.endswith(message("console_input_ended") + "\n"), out)
        self.assertEqual(os.listdir(self.dir), ["DOR_DEF.DAT"])

    def test_signal_while_creating_removes_the_file(self):
        child = self.spawn()
        child.expect_exact(prompt("version"))
        child.send(typed(town="kiel", create="y", until="near_codes") + "040" + ENTER)
        child.expect_exact(prompt("near_codes"))
        scratch = [f for f in os.listdir(self.dir) if f.startswith("KIEL.DAT.")]
        self.assertEqual(len(scratch), 1, "written under a scratch name until complete")
        self.assertFalse(os.path.exists(self.path("KIEL.DAT")))
        child.kill(signal.SIGTERM)
        _, sig, _ = self.finish(child)
        self.assertEqual(sig, signal.SIGTERM)
        self.assertEqual(os.listdir(self.dir), ["DOR_DEF.DAT"])

    def test_a_kill_while_creating_leaves_the_whole_file_or_none(self):
        rates = typed(start="near_normal", until="near_codes")
        # Where the run is killed: the keys sent first, and patterns of what shows that they
        # are in (an area code field ends with CR LF once taken).
        points = [
            ("before the first rate", "", [re.escape(prompt("near_normal") + "360")]),
            ("after the rates", rates, [re.escape(prompt("near_codes"))]),
            ("between area codes", rates + "040" + ENTER,
             [re.escape(prompt("near_codes")), "040[^\n]*\r\n"]),
            ("in the regional zone", rates + typed(start="near_codes", stop="near_codes",
                                                   near_codes=["040"]) + "04331" + ENTER,
             [re.escape(prompt("regional_codes")), "04331[^\n]*\r\n"]),
        ]
        for name, keys, shown in points:
            with self.subTest(name):
                child = self.spawn()
                child.expect_exact(prompt("version"))
                child.send(typed(town="kiel"))
                child.expect_exact(prompt("create", "KIEL.DAT"))
                child.send("y" + keys)
                for pattern in shown:
                    child.expect(pattern)
                child.kill(signal.SIGKILL)
                self.finish(child)
                self.assertFalse(os.path.exists(self.path("KIEL.DAT")))
                # The next run offers to create it again.
                status, out, _ = self.run_keys(answers(town="kiel", create="n"))
                self.assertEqual(status, 1)
                self.assertIn(prompt("create", "KIEL.DAT") + "N\n", out)

    def test_area_codes_that_would_not_read_back_are_offered_again(self):
        refused = ["0 43 07", "O4307", "+49 4307", "RATE 0", "04307 04308"]
        child = self.spawn()
        child.expect_exact(prompt("version"))
        child.send(typed(town="kiel", create="y", until="near_codes"))
        child.expect_exact(prompt("near_codes") + "\r\n")
        for code in refused:
            child.send(code + ENTER)
            # Why, on a line of its own; the bell; and the field again holding the code.
            child.expect('\n"%s" is not 1 to 12 digits\\.\r+\n\a%s' % (re.escape(code), re.escape(code)))
        child.send(typed(start="near_codes", near_codes=["04307"]))
        child.expect_exact("Done.")
        self.assertEqual(self.finish(child)[0], 0)
        self.assertEqual(self.read_file("KIEL.DAT").split(b"\r\n")[14:16], [b"04307", b""])
        # A keystroke file cannot answer again: the run ends, and nothing is written.
        self.fresh_folder("DOR_DEF.DAT")
        for code in refused + ["1234567890123", "1" * 40]:
            with self.subTest(code=code):
                status, out, _ = self.run_keys(answers(town="kiel", create="y", near_codes=[code]))
                self.assertEqual(status, 8, out)
                self.assertTrue(out.endswith(refused_answer("near_codes", code, "1 to 12 digits")), out)
                self.assertEqual(os.listdir(self.dir), ["DOR_DEF.DAT"])

    def test_seconds_that_are_refused_say_why_and_are_asked_again(self):
        child = self.spawn()
        child.expect_exact(prompt("version"))
        child.send(typed(town="kiel", create="y", stop="create"))
        first = SECONDS[0]
        child.expect_exact(first.prompt + first.default)
        for answer in ["0", "-5", "abc", ""]:
            child.send(BACKSPACE * len(first.default) + answer + ENTER)
            # Why, on a line of its own; the bell; and the question again with its default.
            child.expect('\n"%s" is not 1 to 999\\.\r+\n\a%s' % (
                re.escape(answer), re.escape(first.prompt + first.default)))
        child.send(typed(start=first.name, near_codes=["040"]))
        child.expect_exact("Done.")
        self.assertEqual(self.finish(child)[0], 0)
        self.assertIn(b"RATE    720         720         360 ", self.read_file("KIEL.DAT"))

    def test_the_transcript_shows_the_create_question_and_its_answer(self):
        # No controlling terminal, standard output and standard error two pipes.
        status, out, err = self.run_keys(answers(create="y", near_codes=["040"]))
        self.assertEqual(status, 0, out)
        self.assertIn(prompt("create") + "Y\n", out)
        self.assertIn(prompt("create") + "Y\n", err)

    def test_a_local_file_in_a_folder_that_is_a_file(self):
        status, out, _ = self.run_keys(answers(local_file="DOR_DEF.DAT/kiel.dat", create="Y"))
        self.assertEqual(status, 1, out)
        self.assertIn(prompt("create", "DOR_DEF.DAT/KIEL.DAT") + "Y\n" + with_reason(
            message("cannot_create", NAME="DOR_DEF.DAT/KIEL.DAT"), "Not a directory"), out)

    def test_local_file_that_cannot_be_created(self):
        status, out, _ = self.run_keys(answers(local_file="nowhere/kiel.dat", create="Y"))
        self.assertEqual(status, 1)
        missing = "No such file or directory"
        self.assertTrue(out.endswith(
            prompt("create", "nowhere/KIEL.DAT") + "Y\n" +
            with_reason(message("cannot_create", NAME="nowhere/KIEL.DAT"), missing) +
            "Reading default file DOR_DEF.DAT . . .\nReading local file nowhere/KIEL.DAT . . .\n" +
            with_reason(message("file_not_found", NAME="nowhere/KIEL.DAT"), missing)), out)


class FileNames(Case):
    def test_folders_of_any_case_and_only_the_last_part_upper_cased(self):
        os.makedirs(self.path("data/lower"))
        self.copy_sample("data/lower/DOR_DEF.DAT")
        self.write_file("data/lower/KIEL.DAT", LOCAL_DATA)
        status, out, _ = self.run_keys(answers(
            default_file="data/lower/dor_def.dat", local_file="data/lower/kiel.dat",
            cost_file="../" + os.path.basename(self.dir) + "/out/kiel.cst"))
        self.assertEqual(status, 7, out)  # out/ does not exist yet
        os.mkdir(self.path("out"))
        status, out, _ = self.run_keys(answers(default_file="data/lower/dor_def.dat",
                                               local_file="data/lower/kiel.dat",
                                               cost_file="out/kiel.cst"))
        self.assertEqual(status, 0, out)
        self.assertIn("Reading default file data/lower/DOR_DEF.DAT . . .\n"
                      "Reading local file data/lower/KIEL.DAT . . .\n", out)
        self.assertIn("Writing out/KIEL.CST . . .\n", out)
        self.assertTrue(os.path.exists(self.path("out/KIEL.CST")))

    def test_a_name_that_a_dos_program_cannot_open_is_said_and_written_all_the_same(self):
        self.copy_sample()
        self.write_file("LOCAL.DAT", LOCAL_DATA)
        os.mkdir(self.path("sub folder"))
        cases = [  # the cost file's name as given, as written, why DOS cannot open it
            ("kiel.cst", "KIEL.CST", None),
            ("sub folder/kiel.cst", "sub folder/KIEL.CST", None),  # only the last part counts
            ("kieltarif.cst", "KIELTARIF.CST", "its name before the dot is longer than 8 characters"),
            ("kiel-sommer.cst", "KIEL-SOMMER.CST", "its name before the dot is longer than 8 characters"),
            ("kiel.cost", "KIEL.COST", "its extension is longer than 3 characters"),
            ("kiel.1.cst", "KIEL.1.CST", "it holds more than one dot"),
            ("a+b.cst", "A+B.CST", "it holds +, which DOS refuses in a name"),
        ]
        for given, written, why in cases:
            with self.subTest(given):
                status, out, _ = self.run_keys(answers(local_file="LOCAL.DAT", cost_file=given))
                self.assertEqual(status, 0, out)
                warning = message("dos_name", NAME=written, WHY=why) + "\n" if why else ""
                self.assertTrue(out.endswith("Writing %s . . .\n%sDone.\n" % (written, warning)), out)
                self.assertTrue(os.path.exists(self.path(written)))
        # The names made from a town with a space: the new local data file, then the cost file.
        status, out, _ = self.run_keys(answers(town="bad segeberg", create="y", near_codes=["04551"]))
        self.assertEqual(status, 0, out)
        for name in ("BAD SEGE.DAT", "BAD SEGE.CST"):
            self.assertEqual(out.count(message("dos_name", NAME=name, WHY="it holds a space")), 1, out)

    def test_the_cost_file_is_synced_before_its_rename_and_the_folder_after(self):
        self.copy_sample()
        self.write_file("LOCAL.DAT", LOCAL_DATA)
        os.mkdir(self.path("out"))
        created = answers(local_file="new.dat", create="y", near_codes=["040"])
        # the keys, the file's name, the folder synced after the rename
        for keys, name, folder in [(answers(), "GERMAN.CST", "."),
                                   (answers(cost_file="out/kiel.cst"), "out/KIEL.CST", "out"),
                                   (created, "NEW.DAT", ".")]:  # a new local data file
            with self.subTest(name):
                # Named by a rename, or by a new link where the system has no rename that
                # refuses an existing name.
                trace = subprocess.run(["strace", "-o", self.path("trace"), "-e",
                                        "trace=openat,fsync,rename,renameat,renameat2,link,linkat",
                                        PROGRAM],
                                       input=keys.encode(),
                                       cwd=self.dir, capture_output=True, timeout=20,
                                       start_new_session=True,
                                       # LeakSanitizer cannot work under a tracer.
                                       env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
                self.assertEqual(trace.returncode, 0, trace.stdout + trace.stderr)
                calls = self.read_file("trace").decode().splitlines()
                scratch = [l for l in calls if l.startswith("openat(") and name + "." in l][0]
                scratch_fd = scratch.rsplit("= ", 1)[1]
                renamed = [i for i, l in enumerate(calls)
                           if l.startswith(("rename(", "renameat(", "renameat2(", "link(", "linkat("))
                           and name in l]
                self.assertEqual(len(renamed), 1, calls)
                before, after = calls[calls.index(scratch):renamed[0]], calls[renamed[0] + 1:]
                self.assertIn("fsync(%s)" % scratch_fd, [l.split(" ")[0] for l in before], calls)
                opened = [l for l in after if l.startswith("openat(") and "O_DIRECTORY" in l][0]
                self.assertIn('"%s"' % folder, opened)
                self.assertIn("fsync(%s)" % opened.rsplit("= ", 1)[1],
                              [l.split(" ")[0] for l in after], calls)


class CostFileIsADataFile(Case):
    def test_a_cost_file_named_like_a_data_file_is_refused(self):
        self.copy_sample()
        self.write_file("LOCAL.DAT", LOCAL_DATA)
        os.symlink("LOCAL.DAT", self.path("SOFT.CST"))
        os.link(self.path("LOCAL.DAT"), self.path("HARD.CST"))
        for cost, why in [("dor_def.dat", "default_data_file"), ("soft.cst", "local_data_file"),
                          ("hard.cst", "local_data_file"), ("local.dat", "local_data_file")]:
            with self.subTest(cost=cost):
                before = {f: self.read_file(f) for f in ["DOR_DEF.DAT", "LOCAL.DAT"]}
                status, out, _ = self.run_keys(answers(cost_file=cost))
                self.assertEqual(status, 7, out)
                self.assertTrue(out.endswith("Reading local file LOCAL.DAT . . .\n" + with_reason(
                    message("cost_file_is_data_file", NAME=cost.upper()), why)), out)
                for f, content in before.items():
                    self.assertEqual(self.read_file(f), content, f)
        # The local data file that this very run creates.
        keys = answers(town="kiel", cost_file="kiel.dat", create="y", near_codes=["040"])
        status, out, _ = self.run_keys(keys)
        self.assertEqual(status, 7, out)
        self.assertIn(with_reason(message("cost_file_is_data_file", NAME="KIEL.DAT"), "local_data_file"),
                      out)
        self.assertEqual(self.read_file("KIEL.DAT").split(b"\r\n")[14], b"040")


class KeystrokeFiles(Case):
    def setUp(self):
        super().setUp()
        self.write_file("DOR_DEF.DAT", DEFAULT_DATA)
        self.write_file("KIEL.DAT", LOCAL_DATA)

    def test_a_file_of_keys_drives_a_whole_run(self):
        status, out, err = self.run_keys(answers(town="kiel", area_code="0431"))
        self.assertEqual(status, 0, out)
        self.assertIn("Reading local file KIEL.DAT . . .\nSorting data . . .\n", out)
        self.assertIn(prompt("town") + "kiel\n", err)
        self.assertIn(prompt("local_file") + "KIEL.DAT\n", err)

    def test_input_that_ends_early_ends_the_run(self):
        for keys in ["", answers(stop="town"), answers(), "abc" + ESC]:
            with self.subTest(keys=keys):
                status, out, transcript = self.run_keys(keys)
                self.assertEqual(status, 8)
                self.assertTrue(out.endswith("\n" + message("console_input_ended") + "\n"), out)
                # The field's line ends, so that the error never follows a prompt.
                self.assertTrue(transcript.endswith("\n"), transcript)

    def test_input_ending_at_the_create_question(self):
        status, out, _ = self.run_keys(answers(town="hamburg"))
        self.assertEqual(status, 8)
        # The error starts a line of its own, not after the question.
        self.assertTrue(out.endswith(prompt("create", "HAMBURG.DAT") + "\n*** ERROR: Console input ended.\n"), out)


class Terminal(Case):
    """However a run ends, the terminal's settings after it equal those before it."""

    def setUp(self):
        super().setUp()
        self.write_file("DOR_DEF.DAT", DEFAULT_DATA)
        self.write_file("LOCAL.DAT", LOCAL_DATA)

    @staticmethod
    def snapshot(folder):
        files = {}
        for root, dirs, names in os.walk(folder):
            for d in dirs:
                files[os.path.relpath(os.path.join(root, d), folder) + "/"] = b""
            for n in names:
                with open(os.path.join(root, n), "rb") as f:
                    files[os.path.relpath(os.path.join(root, n), folder)] = f.read()
        return files

    def test_every_way_out_restores_the_terminal_and_a_failed_run_changes_no_file(self):
        enters = typed()
        full_table = "RATE 1 1 1 1 1 1 1 1 1 1\n" + "".join("%d\n" % (100 + i) for i in range(120))
        creating = typed(create="y", until="near_codes") + "040" + ENTER
        at_town = (typed(until="town"), prompt("town"))
        # name, local data file, keys, signal sent at the last prompt shown, exit status, new files
        cases = [
            ("done", LOCAL_DATA, enters, None, None, 0, {"GERMAN.CST"}),
            ("no local file", None, typed(create="n"), None, None, 1, set()),
            ("bad DATE", "DATE 123\n", enters, None, None, 2, set()),
            ("bad RATE", "RATE abc\n", enters, None, None, 3, set()),
            ("bad DAYS", "RATE 1\nDAYS 12345678\n", enters, None, None, 4, set()),
            ("bad TIME", "RATE 1\nTIME 123456789012\n", enters, None, None, 5, set()),
            ("full table", full_table, enters, None, None, 6, set()),
            ("cost file a folder", LOCAL_DATA, enters, None, None, 7, set()),
            ("input ended", LOCAL_DATA, "", None, None, 8, set()),
            ("SIGTERM", LOCAL_DATA, *at_town, signal.SIGTERM, 128 + signal.SIGTERM, set()),
            ("SIGINT", LOCAL_DATA, *at_town, signal.SIGINT, 128 + signal.SIGINT, set()),
            ("SIGQUIT", LOCAL_DATA, *at_town, signal.SIGQUIT, 128 + signal.SIGQUIT, set()),
            ("SIGHUP", LOCAL_DATA, *at_town, signal.SIGHUP, 128 + signal.SIGHUP, set()),
            ("SIGTERM while creating", None, creating, prompt("near_codes"), signal.SIGTERM,
             128 + signal.SIGTERM, set()),
        ]
        for name, local, keys, last_shown, sig, expected, new_files in cases:
            with self.subTest(name):
                self.fresh_folder()
                work = self.path("work")  # the program's folder, without the shell's files
                os.mkdir(work)
                with open(os.path.join(work, "DOR_DEF.DAT"), "w") as f:
                    f.write(DEFAULT_DATA)
                if local is not None:
                    with open(os.path.join(work, "LOCAL.DAT"), "w") as f:
                        f.write(local)
                if name == "cost file a folder":
                    os.mkdir(os.path.join(work, "GERMAN.CST"))
                before = self.snapshot(work)
                redirect = " < /dev/null" if name == "input ended" else ""
                child = self.shell('(cd work && "$COSTGEN"%s)' % redirect)
                child.send(keys)
                if sig is not None:
                    child.expect_exact(last_shown)
                    os.kill(self.program_pid(child), sig)
                self.assertEqual(self.ended(child), expected)
                after = self.snapshot(work)
                self.assertEqual(set(after) - set(before), new_files)
                for f in before:
                    self.assertEqual(after.get(f), before[f], f)


class ShellCase(Case):
    """The program started by a shell on a pseudo-terminal, the terminal's settings recorded
    before and after it."""

    def setUp(self):
        super().setUp()
        self.write_file("DOR_DEF.DAT", DEFAULT_DATA)

    def files(self):
        return sorted(f for f in os.listdir(self.dir) if not f.startswith("."))


class Questions(ShellCase):
    def test_questions_reach_the_screen_once_wherever_the_output_goes(self):
        for name, command in [("terminal", '"$COSTGEN"'), ("file", '"$COSTGEN" > out.txt'),
                              ("pipe", '"$COSTGEN" | cat > out.txt')]:
            with self.subTest(name):
                self.fresh_folder("DOR_DEF.DAT")
                child = self.shell(command)
                child.logfile_read = io.StringIO()  # everything the screen is sent
                question, near, regional = (prompt(q) for q in ["create", "near_codes",
                                                                 "regional_codes"])
                child.expect_exact(prompt("version"))
                child.send(typed())
                child.expect_exact(question)  # before its key is read
                child.send("y")
                child.expect_exact("Y\r\n")
                child.send(typed(start="near_normal", until="near_codes"))
                child.expect_exact(near + "\r\n")
                child.send(typed(start="near_codes", stop="near_codes", near_codes=["040"]))
                child.expect_exact(regional + "\r\n")
                child.send(typed(start="regional_codes"))
                self.assertEqual(self.ended(child), 0)
                screen = child.logfile_read.getvalue()
                self.assertEqual(screen.count(question), 1, screen)
                self.assertIn(question + "Y\r\n", screen)
                self.assertEqual(screen.count(near), 1, screen)
                self.assertEqual(screen.count(regional), 1, screen)
                if name != "terminal":
                    out = self.read_file("out.txt").decode("latin-1")
                    self.assertEqual(out.count(question + "Y\n"), 1)
                    self.assertEqual(out.count(near + "\n"), 1)
                    self.assertIn("Done.\n", out)
                    self.assertNotIn("Done.", screen)

    def test_with_output_on_another_terminal_the_question_shows_on_the_console(self):
        # Standard output on a terminal of another session: the user types at this one.
        master, other = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, other)
        child = self.shell('"$COSTGEN" > %s' % os.ttyname(other))
        child.expect_exact(prompt("version"))
        child.send(typed())
        child.expect_exact(prompt("create"))  # on the console, before its key is read
        child.send("n")
        self.assertEqual(self.ended(child), 1)
        shown = b""
        while select.select([master], [], [], 0)[0]:
            shown += os.read(master, 65536)
        self.assertIn(prompt("create").encode(), shown, "and on standard output")

    def test_keys_typed_past_the_dialogue_reach_the_shell(self):
        # Typed ahead, more than the program reads at once: what it has not read when it gives
        # the terminal back is the shell's.
        self.write_file("LOCAL.DAT", LOCAL_DATA)
        child = self.shell('"$COSTGEN" > /dev/null; '
                           'while read -t 5 line; do [ "$line" = MARK ] && echo GOT && break; done')
        child.send(typed() + "MARK\n" * 100)
        child.expect_exact("GOT")
        self.assertEqual(self.ended(child), 0)

    def test_through_a_pipe_the_bell_and_the_question_come_while_asked(self):
        child = self.shell('"$COSTGEN" | cat; (exit ${PIPESTATUS[0]})')
        child.expect_exact(prompt("version"))
        child.send("\x03")  # refused: the bell, through cat, while the field still waits
        child.expect_exact("\a")
        child.send(typed())
        child.expect_exact(prompt("create"))  # before its key is read
        child.send("n")
        self.assertEqual(self.ended(child), 1)


class Signals(ShellCase):
    def setUp(self):
        super().setUp()
        self.write_file("LOCAL.DAT", LOCAL_DATA)

    def test_a_reader_that_goes_away_costs_the_messages_not_the_run(self):
        # Three hundred duplicates: far more warnings than a pipe holds.
        self.write_file("LOCAL.DAT", "RATE 60\n" + "040\n" * 300)
        child = self.shell('"$COSTGEN" | true; (exit ${PIPESTATUS[0]})')
        child.expect_exact(prompt("version"))
        child.send(typed())
        self.assertEqual(self.ended(child), 0)
        self.assertEqual(self.files(), ["DOR_DEF.DAT", "GERMAN.CST", "LOCAL.DAT"])
        self.assertEqual(len(entry_lines(self.read_file("GERMAN.CST"))), 303)

    def test_signals_ignored_by_the_parent_stay_ignored(self):
        child = self.shell("trap '' HUP INT; \"$COSTGEN\"")
        child.expect_exact(prompt("version"))
        pid = self.program_pid(child)
        os.kill(pid, signal.SIGHUP)
        os.kill(pid, signal.SIGINT)
        child.send(typed())
        child.expect_exact("Done.")
        self.assertEqual(self.ended(child), 0)

    @unittest.skipUnless(ROOT or resource.getrlimit(resource.RLIMIT_NOFILE)[1] >= 1200,
                         "needs an open-files limit of 1200 (ulimit -Hn), or root to raise it")
    def test_a_console_descriptor_above_1024(self):
        child = self.shell('ulimit -n 1200; for i in $(seq 3 1100); do eval "exec $i</dev/null"; done; '
                           '"$COSTGEN"')
        child.expect_exact(prompt("version"))
        child.send(typed())
        child.expect_exact("Done.")
        self.assertEqual(self.ended(child), 0)


class HostileInput(Case):
    """Input that is not what it seems."""

    def setUp(self):
        super().setUp()
        self.copy_sample()

    def test_control_bytes_of_a_data_file_never_reach_the_screen_raw(self):
        self.write_file("LOCAL.DAT", "RATE 60 30\nDAYS \x1b[2J \x07x\nTIME \x1b]2;PWNED\x07 a\x7f\n"
                                     "0\x1b\x7f\n0\x1b\x7f\n")
        status, out, _ = self.run_keys(answers(version="100"))
        self.assertEqual(status, 0, out)
        self.assertIn("WARNING: Duplicate entries found No: 0^[^? Day: ^[[2J Time: ^[]2;PWNED^G\n", out)
        self.assertIn("WARNING: Duplicate entries found No: 0^[^? Day: ^Gx Time: a^?\n", out)
        self.assertEqual(re.findall(r"[\x00-\x09\x0b-\x1f\x7f]", out), [])
        cost = self.read_file("GERMAN.CST")
        kept = cost_line("0\x1b\x7f", "\x1b[2J", "\x1b]2;PWNED\x07", 60).encode("latin-1")
        self.assertIn(kept, cost, "the cost file keeps the bytes")

    def test_a_keystroke_file_that_cannot_answer_the_dialogue_ends_the_run(self):
        # the answer refused, the error line expected
        cases = [
            (dict(near_normal="0", near_codes=["04307"]), ("near_normal", "0")),
            (dict(near_normal="abc"), ("near_normal", "abc")),
            (dict(regional_low="1000"), ("regional_low", "1000")),
            (dict(near_low="65537"), ("near_low", "65537")),
            # Longer than a keystroke file's field: still the answer's own rule.
            (dict(near_low="99999999999999"), ("near_low", "99999999999999")),
        ]
        for given, (question, answer) in cases:
            with self.subTest(given=given):
                status, out, _ = self.run_keys(answers(town="kiel", create="y", **given))
                self.assertEqual(status, 8, out)
                self.assertTrue(out.endswith(prompt("create", "KIEL.DAT") + "Y\n"
                                             + refused_answer(question, answer, "1 to 999")), out)
                self.assertEqual(os.listdir(self.dir), ["DOR_DEF.DAT"])
        for answer in ["yes", "x", ""]:
            with self.subTest(answer=answer):
                status, out, _ = self.run_keys(answers(town="kiel", create=answer))
                self.assertEqual(status, 8, out)
                self.assertTrue(out.endswith(prompt("create", "KIEL.DAT") + "\n"
                                             + refused_answer("create", answer, "Y or N")), out)
                self.assertEqual(os.listdir(self.dir), ["DOR_DEF.DAT"])
        status, out, _ = self.run_keys(answers(town="kiel", create="y", near_normal="5",
                                               near_codes=["04307"]))
        self.assertEqual(status, 0, out)
        self.assertEqual(sorted(os.listdir(self.dir)), ["DOR_DEF.DAT", "KIEL.CST", "KIEL.DAT"])

    def test_a_keystroke_answer_is_taken_exactly_or_the_run_ends(self):
        self.write_file("LOCAL.DAT", "RATE 60\n040\n")
        cases = [  # the question, its answer, the answer as the error shows it
            ("cost_file", "sub/folder/for/the/cost/files/GERMAN.CST", None),
            ("area_code", "0431-12345678", None),
            ("version", "11000", None),
            ("area_code", "04\t31", "04^I31"),
            ("town", "ki\xe4l", None),
            ("town", "ki\x01l", "ki^Al"),
            # A key that is no key of a field, shown as typed: Up, a NUL-prefixed key, an Esc
            # and a letter, a function key.
            ("default_file", "DOR\x1b[ADEF.DAT", "DOR^[[ADEF.DAT"),
            ("town", "ab\x00Hcd", "ab^@Hcd"),
            ("town", "ab\x1bxcd", "ab^[xcd"),
            ("town", "ab\x1bOPcd", "ab^[OPcd"),
            # A key of many bytes is shown whole.
            ("town", "ki\x1b[99999999999999999999A", "ki^[[99999999999999999999A"),
        ]
        for question, answer, shown in cases:
            with self.subTest(question=question, answer=answer):
                status, out, _ = self.run_keys(answers(**{question: answer}))
                self.assertEqual(status, 8, out)
                self.assertTrue(out.endswith("\n" + refused_answer(question, shown or answer, printable(question))), out)
                self.assertEqual(sorted(os.listdir(self.dir)), ["DOR_DEF.DAT", "LOCAL.DAT"])
        # Editing keys keep their meaning: Left and Del, and Esc, which keeps the empty default.
        keys = answers(version="1109" + LEFT + DEL, town="kiel", area_code="x" + ESC,
                       local_file="LOCAL.DAT")
        status, out, transcript = self.run_keys(keys)
        self.assertEqual(status, 0, out)
        self.assertIn(prompt("version") + "110\n", transcript)
        self.assertIn(prompt("area_code") + "\n", transcript)
        self.assertIn("KIEL.CST", os.listdir(self.dir))

    def test_with_cr_line_ends_a_refused_answer_shows_that_answer_only(self):
        self.write_file("LOCAL.DAT", "RATE 60\n040\n")
        long_name = "x" * (ASKED["cost_file"].length + 1)
        cases = [  # CR alone ends each line, and the line after the refused one is not shown
            (answers(town="kiel", create="yes") + "NEXT\r", refused_answer("create", "yes", "Y or N")),
            (answers(area_code="04\t31", default_file="NEXT"),
             refused_answer("area_code", "04^I31", printable("area_code"))),
            (answers(local_file="LOCAL.DAT", cost_file=long_name) + "NEXT\r",
             refused_answer("cost_file", long_name, printable("cost_file"))),
        ]
        for keys, error in cases:
            with self.subTest(error):
                status, out, _ = self.run_keys(keys)
                self.assertEqual(status, 8, out)
                self.assertTrue(out.endswith(error), out)

    def test_an_endless_stream_of_keys_without_line_ends_ends_the_run(self):
        with open("/dev/zero", "rb") as zeros, open(self.path("log"), "wb") as log:
            proc = subprocess.run([PROGRAM], stdin=zeros, stdout=log, stderr=subprocess.DEVNULL,
                                  cwd=self.dir, timeout=20, start_new_session=True)
        self.assertEqual(proc.returncode, 8)
        # The field's default, then as much of the line as an error shows (80 bytes), and the
        # mark that it was cut there, outside the quotes.
        out = self.read_file("log").decode("latin-1").split("\n")
        first = OPENING[0]
        self.assertEqual(out[2:], [message("answer_refused_cut", QUESTION=shown_as(first.name),
                                           ANSWER=first.default + "^@" * (80 - len(first.default)),
                                           WANTED=printable(first.name)), ""])

    def test_a_log_of_output_and_console_reads_in_dialogue_order(self):
        given = dict(town="kiel", area_code="0431", create="y", near_codes=["04307"],
                     regional_codes=["04331"])
        keys = answers(**given)
        with open(self.path("log"), "wb") as log:
            proc = subprocess.run([PROGRAM], input=keys.encode(), stdout=log, stderr=subprocess.STDOUT,
                                  cwd=self.dir, timeout=20, start_new_session=True)
        self.assertEqual(proc.returncode, 0)
        lines = [l for l in self.read_file("log").decode("latin-1").split("\n") if l]
        self.assertEqual(lines, [BANNER] + [
            q.prompt + given.get(q.name, offered(q.name, town="kiel")) for q in OPENING] + [
            prompt("create", "KIEL.DAT") + "Y"] + [q.prompt + q.default for q in SECONDS] + [
            prompt("near_codes"), "04307", prompt("regional_codes"), "04331",
            "Reading default file DOR_DEF.DAT . . .", "Reading local file KIEL.DAT . . .",
            "Sorting data . . .", "Writing KIEL.CST . . .", "Done."])


class ClosedDescriptors(ShellCase):
    def test_standard_output_closed_keeps_the_cost_file_clean(self):
        self.write_file("LOCAL.DAT", LOCAL_DATA)
        child = self.shell('"$COSTGEN" >&-')
        child.expect_exact(prompt("version"))
        child.send(typed())
        self.assertEqual(self.ended(child), 0)
        cost = self.read_file("GERMAN.CST")
        self.assertTrue(cost.startswith(b"%" + b" " * 29 + b"DORVANTIX Cost File\r\n"), cost[:80])
        self.assertNotIn(b"Writing", cost)
        self.assertEqual(self.files(), ["DOR_DEF.DAT", "GERMAN.CST", "LOCAL.DAT"])

    def test_standard_error_closed_without_a_terminal_keeps_the_local_file_clean(self):
        keys = answers(create="y", near_codes=["040"])
        proc = subprocess.run(["sh", "-c", 'exec "$COSTGEN" 2>&-'], input=keys.encode(),
                              cwd=self.dir, capture_output=True, start_new_session=True,
                              timeout=20, env=dict(os.environ, COSTGEN=PROGRAM))
        self.assertEqual(proc.returncode, 0, proc.stdout)
        local = self.read_file("LOCAL.DAT")
        self.assertNotIn(b"Enter", local)
        self.assertTrue(local.endswith(b"Zeiten\r\n040\r\n\r\nRegionalzone : bis zu 50 km "
                                       b"(siehe individuelle Tarifliste)\r\n"
                                       b"RATE    120         120         60           Sekunden\r\n"
                                       b"DAYS    .....xx     xxxxx..     xxxxx..      Sa/So, Mo-Fr, Mo-Fr\r\n"
                                       b"TIME    00:00-24:00 18:00-08:00 08:00-18:00  Zeiten\r\n"), local)


if __name__ == "__main__":
    main()
