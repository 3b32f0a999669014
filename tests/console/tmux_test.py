"""The field editor's screen as a user sees it, in tmux, for several TERM settings."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from e2e_support import PROGRAM, Case

RATE_PROMPT = "Enter seconds per unit for near zone and normal rate: "
LOW_PROMPT = "Enter seconds per unit for near zone and low rate: "


class Screen:
    """One tmux server of our own, with the program in its only pane."""

    def __init__(self, case, term, folder):
        self.socket = "costgen-%d-%s" % (os.getpid(), term)
        self.case = case
        command = "env TERM=%s %s" % (term, PROGRAM)
        self.tmux("new-session", "-d", "-s", "t", "-x", "80", "-y", "24", "-c", folder, command)
        case.addCleanup(self.tmux, "kill-server")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              capture_output=True, text=True).stdout

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "t", *keys)

    def paste(self, text):
        self.tmux("send-keys", "-t", "t", "-l", text)

    def lines(self):
        return self.tmux("capture-pane", "-p", "-t", "t").split("\n")

    def cursor(self):
        x, y = self.tmux("display", "-p", "-t", "t", "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def wait_for(self, text, timeout=5.0):
        """Waits until a screen line starts with text; returns that line and its row."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for row, line in enumerate(self.lines()):
                if line.startswith(text):
                    return line, row
            time.sleep(0.01)
        self.case.fail("not on the screen: %r\n%s" % (text, "\n".join(self.lines())))


class TerminalMatrix(Case):
    def test_scripted_edit_shows_the_field_and_cursor_exactly(self):
        for term in ["xterm-256color", "screen-256color", "linux"]:
            with self.subTest(term):
                os.mkdir(self.path(term))
                self.copy_sample(os.path.join(term, "DOR_DEF.DAT"))
                screen = Screen(self, term, self.path(term))
                screen.wait_for("Enter DORVANTIX version")
                screen.keys(*["Enter"] * 6)
                screen.wait_for("Local file LOCAL.DAT does not exist. Create (Y/N)?")
                screen.keys("y")
                screen.wait_for(RATE_PROMPT + "360")

                # 360, Backspace, 5, Left, Left, Del: 35 with the cursor on the 5.
                screen.keys("BSpace", "5", "Left", "Left", "DC")
                line, row = screen.wait_for(RATE_PROMPT + "35")
                self.assertEqual(line, RATE_PROMPT + "35")
                time.sleep(0.05)
                self.assertEqual(screen.cursor(), (len(RATE_PROMPT) + 1, row))
                screen.keys("End")
                time.sleep(0.05)
                self.assertEqual(screen.cursor(), (len(RATE_PROMPT) + 2, row))
                screen.keys("Home")
                time.sleep(0.05)
                self.assertEqual(screen.cursor(), (len(RATE_PROMPT), row))

                # Esc alone ends the field at once, not after a long wait for more bytes.
                started = time.monotonic()
                screen.keys("Escape")
                screen.wait_for(LOW_PROMPT + "720")
                self.assertLess(time.monotonic() - started, 0.3)

                # A paste longer than the field keeps what fits.
                screen.paste("12345")
                line, row = screen.wait_for(LOW_PROMPT + "123")
                self.assertEqual(line, LOW_PROMPT + "123")
                self.assertEqual(screen.cursor(), (len(LOW_PROMPT) + 3, row))
                screen.tmux("kill-server")


if __name__ == "__main__":
    unittest.main()
