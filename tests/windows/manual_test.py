"""The zip's texts are for Windows: MANUAL.TXT and README.TXT hold only ASCII, which every
Notepad and cmd's type show in any code page, MANUAL.TXT with Windows' line ends; neither speaks
of what only the other systems have; and the keystroke file both give for cmd is the README's,
which files_test runs in cmd."""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from stopping import TestCase, main  # noqa: E402

MANUAL_TXT = os.environ["COSTGEN_MANUAL_TXT"]
SOURCE = os.environ["COSTGEN_SOURCE"]
README_TXT = os.path.join(SOURCE, "doc", "README-windows.txt")

# Words of the POSIX systems' manual page that mean nothing, or something untrue, on Windows
# (a shell's prompt among them).
UNIX_WORDS = [r"SIGNALS", r"\bSIG[A-Z]+", r"\bkill\b", r"Ctrl-Z, or", r"\bstty\b", r"\bfg\b",
              r"/tmp\b", r"/usr/", r"/dev/", r"\biconv\b", r"\bman costgen", r"\bsticky\b",
              r"symbolic link", r"\bumask\b", r"\bsetuid\b", r"controlling terminal",
              r"(?m)^ *\$ "]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def cmd_lines(text, after):
    """The indented lines of the first block after `after`, as typed at cmd's prompt."""
    block = re.split(r"\n\n", text.split(after, 1)[1].lstrip("\n"), 1)[0]
    return [line.strip() for line in block.splitlines()]


class WindowsTexts(TestCase):
    def test_ascii_only_with_windows_line_ends(self):
        for path in (MANUAL_TXT, README_TXT):
            with self.subTest(path=os.path.basename(path)):
                text = read(path)
                self.assertEqual([b for b in set(text) if b > 126 or (b < 32 and b not in b"\r\n")],
                                 [])
        manual = read(MANUAL_TXT)
        self.assertEqual(manual.count(b"\n"), manual.count(b"\r\n"))
        self.assertNotIn(b"\r\r", manual)

    def test_no_words_of_the_other_systems(self):
        for path in (MANUAL_TXT, README_TXT):
            text = read(path).decode("ascii")
            found = [word for word in UNIX_WORDS if re.search(word, text)]
            self.assertEqual(found, [], os.path.basename(path))

    def test_the_keystroke_file_for_cmd_is_the_readmes(self):
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = cmd_lines(f.read(), "from cmd:\n")
        self.assertEqual(readme[-1], "costgen < answers.txt")
        self.assertEqual(cmd_lines(read(README_TXT).decode(), "from cmd:\n"), readme)
        manual = read(MANUAL_TXT).decode().replace("\r\n", "\n")
        self.assertEqual(cmd_lines(manual, "part of the answer):\n"), readme)


if __name__ == "__main__":
    main()
