"""The commands the README shows work as written, run from the top of the source tree."""

import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
# First: every process the tests start carries the run's mark, and a stop cleans up after them.
from stopping import TestCase, main  # noqa: E402

SOURCE = os.path.abspath(os.environ.get("COSTGEN_SOURCE", os.path.join(os.path.dirname(__file__), "..")))
BUILD = os.path.abspath(os.environ.get("COSTGEN_BUILD", os.path.join(SOURCE, "build")))
with open(os.path.join(SOURCE, "README.md")) as f:
    README = f.read()
# The commands as a reader types them, in the Makefile's build/ of a source tree they may
# write; make's own settings from a caller (a packaging tool's -w) stay out.
MAKEFILE_ROUTE = BUILD == os.path.join(SOURCE, "build") and os.access(SOURCE, os.W_OK)
ENV = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}


def shown(command):
    """The command as an indented line of the README: what a reader would copy."""
    return re.search(r"^    %s$" % re.escape(command), README, re.M) is not None


@unittest.skipUnless(MAKEFILE_ROUTE, "needs the Makefile's build/ in a writable source tree")
class Readme(TestCase):
    def test_commands_to_run_one_test(self):
        for command in ["cd build && ctest -R FieldEditor --output-on-failure",
                        "build/tests/tariff_tests --gtest_filter='DataFile.*'",
                        "COSTGEN=build/costgen python3 tests/driver/e2e_test.py Generation"]:
            with self.subTest(command):
                self.assertTrue(shown(command), "not in the README as written")
                run = subprocess.run(["bash", "-c", command], cwd=SOURCE, capture_output=True,
                                     text=True, timeout=300, env=ENV, start_new_session=True)
                # It ran the tests it names; whether they pass, their own runs tell.
                ran = re.search(r"tests failed out of [1-9]|^\[==========\] [1-9]\d* tests? from|"
                                r"^Ran [1-9]\d* tests? in", run.stdout + run.stderr, re.M)
                self.assertTrue(ran, run.stdout[-2000:] + run.stderr[-2000:])

    def test_the_first_session_with_make_run(self):
        self.assertTrue(shown("make run     # builds the program alone and runs it on the shipped sample data"))
        session = README.split("A first session", 1)[1].split("\n\n", 1)[1].split("\nEnter accepts")[0]
        session = [line[4:] for line in session.split("\n")]
        # The answers typed in the session, one per line, as a keystroke file: the fields
        # after their prompts, the Y, and the area codes under their headings to the empty one.
        answers = []
        in_zone = False
        for line in session:
            if line.startswith("Enter area code(s)"):
                in_zone = True
            elif in_zone:
                answers.append(line)
                in_zone = line != ""
            elif line.startswith("Enter") and ": " in line:
                answers.append(line.split(": ", 1)[1])
            elif line.startswith("Local file"):
                answers.append(line[-1])
        run_dir = os.path.join(SOURCE, "run")
        had_run_dir = os.path.isdir(run_dir)
        kept = {}
        for name in ["KIEL.DAT", "KIEL.CST"]:  # a developer's own files there stay theirs
            path = os.path.join(run_dir, name)
            if os.path.exists(path):
                kept[name] = path + ".readme-test"
                shutil.move(path, kept[name])

        def put_back():
            for name in ["KIEL.DAT", "KIEL.CST"]:
                path = os.path.join(run_dir, name)
                if os.path.exists(path):
                    os.unlink(path)
                if name in kept:
                    shutil.move(kept[name], path)
            if not had_run_dir:
                shutil.rmtree(run_dir, True)

        self.addCleanup(put_back)
        run = subprocess.run(["make", "--no-print-directory", "run"], cwd=SOURCE,
                             input="\n".join(answers).encode() + b"\n", capture_output=True,
                             timeout=600, start_new_session=True, env=ENV)
        # What make itself says (commands, entering and leaving folders) is not the session.
        out = [l for l in run.stdout.decode("latin-1").split("\n") if not l.startswith("make")]
        screen = run.stderr.decode("latin-1").split("\n")
        self.assertEqual(run.returncode, 0, out[-20:] + screen[-20:])
        # What the program printed, and the dialogue it showed, are the session's lines.
        printed = out[out.index(session[0]):]
        for line in printed + screen:
            if line and not line.startswith("make"):
                self.assertIn(line, session)
        self.assertEqual(printed[-2:], ["Done.", ""])
        for name in ["KIEL.DAT", "KIEL.CST"]:
            self.assertTrue(os.path.exists(os.path.join(run_dir, name)), name)


if __name__ == "__main__":
    main()
