"""The zip a Windows user unpacks: its four files as dist/ holds them (which the other Windows
tests run), the program without debug information, the texts with Windows' line ends. The texts
are for Windows: MANUAL.TXT and README.TXT hold only ASCII, which every Notepad and cmd's type
show in any code page, and neither speaks of what only the other systems have (files_test runs
the keystroke file both give for cmd)."""

import os
import re
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from stopping import TestCase, main  # noqa: E402

OBJDUMP = sys.argv.pop(1)
DIST = os.environ["COSTGEN_DIST"]
ZIP = os.environ["COSTGEN_ZIP"]
SOURCE = os.environ["COSTGEN_SOURCE"]
MANUAL_TXT = os.path.join(DIST, "MANUAL.TXT")
README_TXT = os.path.join(DIST, "README.TXT")

# Words of the POSIX systems' manual page that mean nothing, or something untrue, on Windows
# (a shell's prompt among them).
UNIX_WORDS = [r"SIGNALS", r"\bSIG[A-Z]+", r"\bkill\b", r"Ctrl-Z, or", r"\bstty\b", r"\bfg\b",
              r"/tmp\b", r"/usr/", r"/dev/", r"\biconv\b", r"\bman costgen", r"\bsticky\b",
              r"symbolic link", r"\bumask\b", r"\bsetuid\b", r"controlling terminal",
              r"(?m)^ *\$ "]


def read(path):
    with open(path, "rb") as f:
        return f.read()


class TheZip(TestCase):
    def test_four_files_as_dist_holds_them(self):
        with zipfile.ZipFile(ZIP) as z:
            self.assertEqual(z.namelist(),
                             ["costgen.exe", "DOR_DEF.DAT", "MANUAL.TXT", "README.TXT"])
            for name in z.namelist():
                self.assertEqual(z.read(name), read(os.path.join(DIST, name)), name)
        sample = read(os.path.join(SOURCE, "data", "DOR_DEF.DAT"))
        self.assertEqual(read(os.path.join(DIST, "DOR_DEF.DAT")),
                         sample.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))

    def test_a_program_without_debug_information(self):
        sections = subprocess.run([OBJDUMP, "-h", os.path.join(DIST, "costgen.exe")],
                                  capture_output=True, text=True, check=True).stdout
        self.assertIn(".text", sections)
        self.assertNotRegex(sections, r"\.debug|\.stab")
        symbols = subprocess.run([OBJDUMP, "-t", os.path.join(DIST, "costgen.exe")],
                                 capture_output=True, text=True, check=True).stdout
        self.assertNotIn("run_generator", symbols)

    def test_texts_in_ascii_with_windows_line_ends(self):
        for path in (MANUAL_TXT, README_TXT):
            with self.subTest(path=os.path.basename(path)):
                text = read(path)
                self.assertEqual([b for b in set(text) if b > 126 or (b < 32 and b not in b"\r\n")],
                                 [])
                self.assertEqual(text.count(b"\n"), text.count(b"\r\n"))
                self.assertNotIn(b"\r\r", text)

    def test_no_words_of_the_other_systems(self):
        for path in (MANUAL_TXT, README_TXT):
            text = read(path).decode("ascii")
            found = [word for word in UNIX_WORDS if re.search(word, text)]
            self.assertEqual(found, [], os.path.basename(path))


if __name__ == "__main__":
    main()
