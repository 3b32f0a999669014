"""The keystroke files that the README and the manual page show, run as written: each ends with
"Done.", so that an example left behind by a change of the dialogue fails here."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from stopping import TestCase, main  # noqa: E402

PROGRAM = os.environ["COSTGEN"]
SOURCE = os.environ["COSTGEN_SOURCE"]
MANUAL = os.environ["COSTGEN_MANUAL"]
SAMPLE = os.environ["COSTGEN_SAMPLE"]


def readme_examples():
    """The README's commands that write a keystroke file: indented `printf ... > answers` lines."""
    with open(os.path.join(SOURCE, "README.md")) as f:
        return re.findall(r"^    (printf .* > answers)$", f.read(), re.M)


def manual_examples():
    """The same in the manual page's EXAMPLES, as a shell would read them: `$ printf` lines and
    the lines they continue onto, roff's escapes undone."""
    with open(MANUAL, encoding="latin-1") as f:
        section = f.read().split("\n.SH EXAMPLES\n", 1)[1].split("\n.SH ", 1)[0]
    shell = section.replace("\\e", "\\")
    commands = re.findall(r"^\$ (printf (?:.*\\\n)*.* > answers)$", shell, re.M)
    return [c.replace("\\\n", " ") for c in commands]


class KeystrokeExamples(TestCase):
    def setUp(self):
        super().setUp()
        self.dir = tempfile.mkdtemp(prefix="examples-", dir=os.environ.get("COSTGEN_TEST_SCRATCH"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def run_example(self, command, folder):
        """Writes the keystroke file as the command does, and runs the program on it."""
        subprocess.run(["sh", "-c", command], cwd=folder, check=True)
        with open(os.path.join(folder, "answers"), "rb") as keys:
            run = subprocess.run([PROGRAM], stdin=keys, cwd=folder, capture_output=True,
                                 start_new_session=True, timeout=20)
        return run.returncode, run.stdout.decode("latin-1")

    def check(self, examples, where):
        """The examples that create the local data file first, the others after them, all in
        one folder with the sample data file: each must end with "Done."."""
        self.assertTrue(examples, "no keystroke file example in " + where)
        creating = [e for e in examples if " y " in e]
        self.assertTrue(creating, "no example in %s creates the local data file" % where)
        folder = os.path.join(self.dir, where.replace(" ", "_"))
        os.mkdir(folder)
        shutil.copy(SAMPLE, folder)
        for command in creating + [e for e in examples if e not in creating]:
            with self.subTest(where=where, example=command):
                status, out = self.run_example(command, folder)
                if status != 0 or not out.endswith("Done.\n"):
                    self.fail("%s's example `%s` ends with status %d, not \"Done.\":\n%s"
                              % (where, command, status, out))

    def test_the_readmes_examples(self):
        self.check(readme_examples(), "the README")

    def test_the_manual_pages_example(self):
        self.check(manual_examples(), "the manual page")


if __name__ == "__main__":
    main()
