"""costgen.exe's dialogue in the console, under Wine inside tmux: Wine gives the program the
terminal as its Windows console, whose key events the program reads and whose cursor it moves
through the console's own calls. What a user sees: typing, the editing keys, Esc, a refused
answer with its reason, the create question, text of the data files in code page 437, a
resized window."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from e2e_support import ASKED, Case, check_session_gone, main, prompt  # noqa: E402
from files_test import EXE, WindowsCase  # noqa: E402

# The keys as an xterm sends them, which Wine's console turns into Windows' key events (its
# reading of tmux's own Home and End, ESC [ 1 ~ and ESC [ 4 ~, gives no key).
HOME, END = ("-H", "1b", "5b", "48"), ("-H", "1b", "5b", "46")


class Screen:
    """A tmux server of our own, the Windows program under Wine in its only pane; what the
    program's exit status was, the pane shows after it."""

    def __init__(self, case, width=80, height=24, utf8=False, output=None):
        self.case = case
        self.socket = os.path.join(case.dir, ".tmux")
        # A UTF-8 terminal, whose characters Wine takes as Unicode.
        self.env = dict(case.wine.env, LC_ALL="C.UTF-8") if utf8 else case.wine.env
        command = "'%s' '%s'%s; echo \"status $?\"; sleep 600" % (
            case.wine.program, EXE, " > '%s'" % output if output else "")
        self.tmux("new-session", "-d", "-s", "t", "-x", str(width), "-y", str(height),
                  "-c", case.dir, command)
        self.session = int(self.tmux("display", "-p", "-t", "t", "#{pane_pid}"))
        case.addCleanup(check_session_gone, case, self.session)
        case.addCleanup(self.tmux, "kill-server")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", *args],
                              capture_output=True, text=True, env=self.env).stdout

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "t", *keys)

    def cursor(self):
        return tuple(int(n) for n in self.tmux("display", "-p", "-t", "t",
                                               "#{cursor_x} #{cursor_y}").split())

    def wait_for_cursor(self, column, row):
        """The cursor once it stands there: a redraw moves it after the text it writes."""
        at = [None]

        def there():
            at[0] = self.cursor()
            return at[0] == (column, row)

        self.case.wait_until(there, lambda: "the cursor at %s, not %s" % ((column, row), at[0]),
                             timeout=60.0, pause=0.05)

    def text(self):
        return self.tmux("capture-pane", "-p", "-t", "t")

    def wait_for(self, text, line=False):
        """The screen once it shows `text` (a whole line of it, if `line`); the spaces at the
        end of a line are never seen. A minute at most, however busy the machine."""
        text = text.rstrip(" ")
        screen = [""]

        def shows():
            screen[0] = self.text()
            return (text in screen[0].splitlines()) if line else (text in screen[0])

        self.case.wait_until(shows, lambda: "%r on the screen:\n%s" % (text, screen[0]),
                             timeout=60.0, pause=0.05)
        return screen[0]

    def answer(self, name, *keys, shown=None):
        """Types the keys into the question's field, waits until it shows `shown`, then
        Enter."""
        self.wait_for(ASKED[name].prompt)
        for key in keys:
            self.keys(*key) if isinstance(key, tuple) else self.keys(key)
        if shown is not None:
            self.wait_for(ASKED[name].prompt + shown, line=True)
        self.keys("Enter")


class Dialogue(WindowsCase):
    def setUp(self):
        super().setUp()
        self.copy_sample()

    def test_editing_keys_esc_a_refusal_and_the_create_question(self):
        screen = Screen(self)
        # 110: Left Left Del is 10, Home and a 2 make 210, End and Backspace 21.
        screen.answer("version", "Left", "Left", "Delete", HOME, "2", END, "BSpace", "Right",
                      shown="21 ")
        screen.answer("town", "k", "i", "e", "l", shown="kiel")
        screen.wait_for(ASKED["area_code"].prompt)
        screen.keys("0", "4", "3", "1", "Escape")  # Esc keeps what was offered: nothing
        for name in ("default_file", "local_file", "cost_file"):
            screen.answer(name)
        screen.wait_for(prompt("create", "KIEL.DAT"))
        screen.keys("x", "Enter", "y")  # only Y or N answers it
        screen.wait_for(prompt("create", "KIEL.DAT") + "Y")
        screen.answer("near_normal", "0")
        screen.wait_for('"0" is not 1 to 999.')
        # The field asked again, below the reason, once it is drawn.
        shown = screen.wait_for(ASKED["near_normal"].prompt + "360", line=True)
        self.assertIn(ASKED["near_normal"].prompt + "360", shown.split('"0" is not')[1])
        screen.keys("Enter")
        for name in ("near_low", "regional_normal", "regional_low"):
            screen.answer(name)
        screen.wait_for(ASKED["near_codes"].prompt)
        screen.keys("0", "4", "3", "0", "7", "Enter", "Enter", "Enter")
        shown = screen.wait_for("status 0")
        self.assertIn("Done.", shown)
        cost = self.read_file("KIEL.CST")
        self.assertIn(b"\r\n%Region:    KIEL\r\n%Area code: \r\n", cost)
        self.assertIn(b"04307", cost)

    def test_a_character_code_page_437_lacks_rings_the_bell_and_a_folder_keeps_its_letters(self):
        """Typed in a UTF-8 terminal, as Wine hands it to the console: the euro sign is a key of
        no use (the editor's bell, which Wine's console does not pass on to the terminal) and
        the field stays as it was, where it used to take a ?. Only the last part of a name is
        upper-cased, after Windows' own separators."""
        os.mkdir(self.path("sub"))
        with open(self.path("sub/KIEL.DAT"), "w") as f:
            f.write("RATE 60\n040\n")
        screen = Screen(self, utf8=True)
        screen.answer("version")
        screen.wait_for(ASKED["town"].prompt)
        screen.keys("k", "i")
        screen.keys("-l", "\u20ac")
        screen.keys("e", "l")
        screen.answer("town", shown="kiel")
        screen.answer("area_code")
        screen.answer("default_file")
        screen.answer("local_file", *"sub\\kiel.dat", shown="sub\\kiel.dat")
        screen.answer("cost_file")
        shown = screen.wait_for("status 0")
        self.assertIn("Reading local file sub\\KIEL.DAT . . .", shown)

    def test_output_redirected_to_a_file_leaves_the_questions_on_the_screen(self):
        """The create question goes into the file and onto the screen, where it is answered."""
        screen = Screen(self, output="out.txt")
        for name in ("version", "town", "area_code", "default_file", "local_file", "cost_file"):
            screen.answer(name)
        screen.wait_for(prompt("create", "LOCAL.DAT"))
        screen.keys("n")
        screen.wait_for("status 1")
        self.assertIn(prompt("create", "LOCAL.DAT").encode() + b"N\r\n", self.read_file("out.txt"))

    def test_data_file_text_shows_in_code_page_437(self):
        """A duplicate entry's days hold bytes above 127: DORVANTIX's letters on screen."""
        self.write_file("LOCAL.DAT", b"RATE 60\nDAYS x\x84\x94x\nTIME 00:00-24:00\n040\n040\n")
        screen = Screen(self)
        for name in ("version", "town", "area_code", "default_file", "local_file", "cost_file"):
            screen.answer(name)
        shown = screen.wait_for("status 0")
        self.assertIn("WARNING: Duplicate entries found No: 040 Day: x\u00e4\u00f6x", shown)

    def test_a_field_that_wraps_in_a_narrow_window(self):
        """The console moves its cursor on after the last column, a terminal's waits there:
        a prompt and field that fill their rows exactly (23 and 39 columns in 31) are drawn
        and edited as on a terminal."""
        self.write_file("XKIELAAA.DAT", "RATE 60\n040\n")  # the town's, as typed below
        screen = Screen(self, width=31)
        screen.wait_for("1.10): 110")  # the prompt itself wraps
        screen.keys("Enter")
        prompt_text = ASKED["town"].prompt
        screen.wait_for(prompt_text)
        screen.keys("k", "i", "e", "l")
        screen.keys(*HOME)
        screen.keys("X")
        shown = screen.wait_for(prompt_text + "Xkiel", line=True)
        row = shown.splitlines().index(prompt_text + "Xkiel")
        screen.wait_for_cursor(len(prompt_text) + 1, row)
        screen.keys(*END)
        screen.keys(*["a"] * 30)
        # 23 columns of prompt and 35 of answer: a full row, then 27 columns of the next.
        shown = screen.wait_for("a" * 27, line=True)
        self.assertIn(prompt_text + "Xkielaaa\n" + "a" * 27 + "\n", shown)
        screen.wait_for_cursor(27, row + 1)
        screen.keys(*HOME)
        screen.keys("Y")
        shown = screen.wait_for(prompt_text + "YXkielaa", line=True)
        self.assertIn(prompt_text + "YXkielaa\n" + "a" * 28 + "\n", shown)
        screen.wait_for_cursor(len(prompt_text) + 1, row)
        self.assertEqual(shown.count(prompt_text), 1, shown)  # drawn over itself each time
        screen.keys("BSpace")
        screen.keys("Enter")
        for name in ("area_code", "default_file", "local_file", "cost_file"):
            screen.answer(name)
        screen.wait_for("status 0")
        self.assertIn(b"%Region:    XKIEL" + b"A" * 30 + b"\r\n", self.read_file("XKIELAAA.CST"))

    def test_a_resized_window(self):
        """The field is drawn right after the window is resized, and its answer taken. (Wine's
        console keeps the size it started with, so the width is not seen to change.)"""
        self.write_file("LOCAL.DAT", "RATE 60\n040\n")
        screen = Screen(self, width=100)
        screen.wait_for(ASKED["version"].prompt + "110")
        screen.tmux("resize-window", "-t", "t", "-x", "90", "-y", "30")
        screen.answer("version", "BSpace", shown="11 ")
        for name in ("town", "area_code", "default_file", "local_file", "cost_file"):
            screen.answer(name)
        shown = screen.wait_for("status 0")
        self.assertIn(ASKED["version"].prompt + "11\n", shown)


if __name__ == "__main__":
    main()
