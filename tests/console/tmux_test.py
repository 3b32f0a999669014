"""The field editor's screen as a user sees it, in tmux, for several TERM settings."""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from e2e_support import (needs, ASKED, PROGRAM, QUESTIONS, Case, Stall, check_session_gone, main,
                         process_gone, prompt, session_processes, typed)

needs("tmux")


def field(name):
    """A question's prompt and the length of its field."""
    return ASKED[name].prompt, ASKED[name].length


def next_question(name):
    """The question asked after this one."""
    return QUESTIONS[[q.name for q in QUESTIONS].index(name) + 1].name


def exe_of(pid):
    """The program a process runs; None once it has gone, which may happen at any look."""
    try:
        return os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return None


class Screen:
    """One tmux server of our own, with the program in its only pane."""

    def __init__(self, case, term, folder, width=80, height=24, job_control=False,
                 ignore_winch=False):
        # The server's socket in the test's own folder, which goes with it.
        self.socket = os.path.join(folder, ".tmux")
        self.case = case
        self.width = width
        # The terminal's settings are recorded before the program and after it. With job
        # control, a stop gives the shell the terminal, and its fg continues the program. A
        # parent may have set SIGWINCH to be ignored, which its children inherit.
        command = "stty -g > .before; env TERM=%s '%s'; stty -g > .after" % (term, PROGRAM)
        if job_control:
            command = ("bash -c \"set -m; stty -g > .before; env TERM=%s '%s'; fg; "
                       "stty -g > .after\"" % (term, PROGRAM))
        if ignore_winch:
            command = "trap '' WINCH; " + command
        self.folder = folder
        self.tmux("new-session", "-d", "-s", "t", "-x", str(width), "-y", str(height),
                  "-c", folder, command)
        # The pane's shell leads a session of its own: when the test ends, nothing of it may
        # be left running (cleanups run last first: the server goes, then the check).
        self.session = int(self.tmux("display", "-p", "-t", "t", "#{pane_pid}"))
        case.addCleanup(check_session_gone, case, self.session)
        case.addCleanup(self.tmux, "kill-server")

    def end_program(self):
        """Ends a program left in the middle of its dialogue, as a user would: with a signal
        (closing the window instead would leave the sanitizer build's exit to chance)."""
        program = os.path.realpath(PROGRAM)
        for pid in session_processes(self.session):
            if exe_of(pid) == program:
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass  # gone meanwhile
        self.case.assertTrue(self.settings_restored())
        check_session_gone(self.case, self.session)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", *args],
                              capture_output=True, text=True).stdout

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "t", *keys)

    def paste(self, text):
        self.tmux("send-keys", "-t", "t", "-l", text)

    def lines(self):
        return self.tmux("capture-pane", "-p", "-t", "t").split("\n")

    def settings_restored(self, timeout=5.0):
        """Waits for the program's end; true when the terminal has its settings back."""
        after = os.path.join(self.folder, ".after")
        self.case.wait_for_file(after, timeout)
        with open(os.path.join(self.folder, ".before")) as b, open(after) as a:
            return a.read() == b.read()

    def cursor(self):
        x, y = self.tmux("display", "-p", "-t", "t", "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def wait_for(self, text, timeout=5.0):
        """Waits until a screen line starts with text, as much of it as a row holds and without
        the spaces at its end, which the screen does not keep; returns that line and its row."""
        text = text[:self.width].rstrip()
        waiting = self.waiting(timeout)
        lines = []
        while next(waiting):
            lines = self.lines()
            for row, line in enumerate(lines):
                if line.startswith(text):
                    return line, row
        self.case.fail("not on the screen: %r%s\n%s" % (text, self.why_not, "\n".join(lines)))

    def waiting(self, timeout):
        """True while what a test waits for may still come: no longer than `timeout`, nor once
        the pane's shell has ended, nor once the program waits for keys not typed yet and the
        screen has stopped changing (twice seen so, a quarter of a second apart)."""
        end = time.monotonic() + timeout
        # The first look waits a while too: most waits end before it, without its cost.
        stall, looked = Stall(self.session), time.monotonic()
        self.why_not = ""
        while time.monotonic() < end:
            if process_gone(self.session):
                self.why_not = "; the pane's program ended first"
                break
            if time.monotonic() - looked >= 0.25:
                looked = time.monotonic()
                if stall.looked(self.lines()):
                    self.why_not = "; the program waits for keys, and the screen stays as it is"
                    break
            yield True
            time.sleep(0.01)
        yield False

    def resize(self, width, height=24):
        self.width = width
        self.tmux("resize-window", "-t", "t", "-x", str(width), "-y", str(height))

    def field_state(self, prompt, length, only_copy=True):
        """The field's text after the prompt, read over the rows it wraps to, and the cursor's
        index in it; None unless the prompt stands on the screen exactly once. After a resize
        the rows above the field may keep what they showed: only_copy=False reads the last
        copy."""
        rows = self.lines()
        starts = [r for r, l in enumerate(rows) if l.startswith(prompt[:self.width].rstrip())]
        if not starts or (only_copy and len(starts) != 1):
            return None
        first = starts[-1]
        count = (len(prompt) + length + self.width - 1) // self.width
        logical = "".join(r.ljust(self.width) for r in rows[first:first + count])
        x, y = self.cursor()
        at = (y - first) * self.width + x - len(prompt)
        return logical[len(prompt):len(prompt) + length].rstrip(), at

    def expect_field(self, prompt, length, text, cursor, only_copy=True, timeout=5.0):
        """Waits until the field after the prompt shows text with the cursor at that index."""
        waiting = self.waiting(timeout)
        state = None
        while next(waiting):
            state = self.field_state(prompt, length, only_copy)
            if state == (text, cursor):
                return
        self.case.fail("expected %r with the cursor at %d after %r, saw %r%s\n%s" % (
            text, cursor, prompt, state, self.why_not, "\n".join(self.lines())))


class TerminalMatrix(Case):
    def test_scripted_edit_shows_the_field_and_cursor_exactly(self):
        for term in ["xterm-256color", "screen-256color", "linux"]:
            with self.subTest(term):
                os.mkdir(self.path(term))
                self.copy_sample(os.path.join(term, "DOR_DEF.DAT"))
                screen = Screen(self, term, self.path(term))
                screen.wait_for(prompt("version"))
                screen.paste(typed())
                screen.wait_for(prompt("create"))
                screen.keys("y")
                screen.wait_for(prompt("near_normal") + "360")

                # 360, Backspace, 5, Left, Left, Del: 35 with the cursor on the 5.
                screen.keys("BSpace", "5", "Left", "Left", "DC")
                screen.expect_field(*field("near_normal"), "35", 1)
                screen.keys("End")
                screen.expect_field(*field("near_normal"), "35", 2)
                screen.keys("Home")
                screen.expect_field(*field("near_normal"), "35", 0)

                # Esc alone ends the field, without more bytes to come.
                screen.keys("Escape")
                screen.wait_for(prompt("near_low") + "720")

                # A paste longer than the field keeps what fits.
                screen.paste("12345")
                screen.expect_field(*field("near_low"), "123", 3)
                screen.end_program()


class Widths(Case):
    """Prompts and fields that wrap over several rows, end at the margin, or scroll the screen."""

    # (field, keys sent, the field's text afterwards, cursor index afterwards); Enter ends a
    # field when the next step is in another.
    STEPS = [
        ("version", [], "110", 3),
        ("version", ["Home"], "110", 0),
        ("version", ["9"], "9110", 1),
        ("version", ["End", "BSpace"], "911", 3),
        ("town", ["k", "i", "e", "l"], "kiel", 4),
        ("town", ["Left", "Left", "DC"], "kil", 2),
        ("area_code", ["1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "1", "2"], "123456789012", 12),
        ("area_code", ["Home"], "123456789012", 0),
        ("area_code", ["End"], "123456789012", 12),
        ("default_file", [], "DOR_DEF.DAT", 11),
        ("default_file", ["x"], "x", 1),
    ]

    def test_every_key_leaves_one_prompt_the_text_and_the_cursor_in_place(self):
        for width, height in [(20, 24), (20, 7), (40, 24), (50, 24), (80, 24)]:
            with self.subTest(width=width, height=height):
                folder = self.path("w%dx%d" % (width, height))
                os.mkdir(folder)
                self.copy_sample(os.path.join(folder, "DOR_DEF.DAT"))
                screen = Screen(self, "xterm-256color", folder, width, height)
                asked = self.STEPS[0][0]
                for name, keys, text, cursor in self.STEPS:
                    if name != asked:  # Enter, and any question between accepted as offered
                        screen.paste(typed(start=asked, until=name))
                        asked = name
                    if keys:
                        screen.keys(*keys)
                    screen.expect_field(*field(name), text, cursor)
                # Esc keeps the default and the screen shows it, not the abandoned "x".
                screen.keys("Escape")
                then = next_question(asked)
                screen.wait_for(prompt(then))
                history = screen.tmux("capture-pane", "-p", "-J", "-S", "-100", "-t", "t")
                kept = [l.rstrip() for l in history.split("\n") if l.startswith(prompt(asked))]
                self.assertEqual(kept, [prompt(asked) + ASKED[asked].default])
                screen.paste(typed(start=then, create="n"))  # no local data file: the run ends
                self.assertTrue(screen.settings_restored())
                check_session_gone(self, screen.session)

    def test_a_resize_during_a_field_redraws_it_at_the_new_width(self):
        # Also under a parent that ignored SIGWINCH, whose children inherit that.
        for ignored in [False, True]:
            with self.subTest(sigwinch_ignored=ignored):
                folder = self.path("ignored" if ignored else "handled")
                os.mkdir(folder)
                self.copy_sample(os.path.join(folder, "DOR_DEF.DAT"))
                screen = Screen(self, "xterm-256color", folder, 80, 24, ignore_winch=ignored)
                screen.paste(typed(until="default_file"))
                screen.expect_field(*field("default_file"), "DOR_DEF.DAT", 11)
                screen.keys("Left", "Left")
                for width in [25, 60, 33]:
                    screen.resize(width)
                    screen.expect_field(*field("default_file"), "DOR_DEF.DAT", 9, only_copy=False)
                screen.keys("BSpace")
                screen.expect_field(*field("default_file"), "DOR_DEF.AT", 8, only_copy=False)
                screen.end_program()

    def test_ctrl_z_and_fg_draw_the_field_afresh_below_the_shells_lines(self):
        self.copy_sample()
        screen = Screen(self, "xterm-256color", self.dir, 30, 24, job_control=True)
        screen.wait_for(prompt("version"))
        screen.paste(typed(until="town"))
        # The cursor on the field's second row: a redraw in place would go up over fg's line.
        screen.paste("kiel-holtenau")
        screen.expect_field(*field("town"), "kiel-holtenau", 13)
        screen.keys("C-z")
        screen.wait_for("[1]+  Stopped")  # the shell's lines, then fg's
        screen.expect_field(*field("town"), "kiel-holtenau", 13, only_copy=False)
        rows = screen.lines()
        field_row = max(r for r, l in enumerate(rows) if l.startswith(prompt("town")[:30]))
        stopped_row = [r for r, l in enumerate(rows) if l.startswith("[1]+  Stopped")][0]
        self.assertLess(stopped_row, field_row)
        shown = "".join(rows[stopped_row:field_row])
        self.assertEqual(shown.count(PROGRAM), 2, "the Stopped line and fg's line survive")
        screen.end_program()

    def test_height_changes_and_outside_stops_redraw_in_place(self):
        self.copy_sample()
        screen = Screen(self, "xterm-256color", self.dir, 30, 24)
        screen.paste(typed(until="default_file"))
        screen.keys("Left")
        screen.expect_field(*field("default_file"), "DOR_DEF.DAT", 10)
        # A key typed after each change is read only after the change was acted on: the key's
        # own redraw then shows whether the field was kept in place.
        for height in [20, 22, 18, 24]:
            screen.resize(30, height)
            screen.keys("End")
            screen.expect_field(*field("default_file"), "DOR_DEF.DAT", 11)
            screen.keys("Left")
            screen.expect_field(*field("default_file"), "DOR_DEF.DAT", 10)
        program = [p for p in session_processes(screen.session)
                   if exe_of(p) == os.path.realpath(PROGRAM)][0]
        for _ in range(2):
            os.kill(program, signal.SIGSTOP)
            os.kill(program, signal.SIGCONT)
            screen.keys("End")
            screen.expect_field(*field("default_file"), "DOR_DEF.DAT", 11)
            screen.keys("Left")
            screen.expect_field(*field("default_file"), "DOR_DEF.DAT", 10)
        screen.keys("BSpace")
        screen.expect_field(*field("default_file"), "DOR_DEF.DT", 9)
        screen.end_program()


if __name__ == "__main__":
    main()
