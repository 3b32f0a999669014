"""make test and make check look for what they need before building: a tool that is not
installed is named, with the README's install line, and nothing goes on."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from stopping import TestCase, main  # noqa: E402

SOURCE = os.path.abspath(os.environ.get("COSTGEN_SOURCE", os.path.join(os.path.dirname(__file__), "..")))
SCRIPT = os.path.join(SOURCE, "tests", "prerequisites.sh")


class Prerequisites(TestCase):
    def setUp(self):
        super().setUp()
        self.bin = tempfile.mkdtemp(prefix="prerequisites-", dir=os.environ.get("COSTGEN_TEST_SCRATCH"))
        self.addCleanup(shutil.rmtree, self.bin, True)

    def path_without(self, *hidden):
        """A PATH of one folder that has every command of this one's but those hidden."""
        for folder in os.environ["PATH"].split(os.pathsep):
            if not os.path.isdir(folder):
                continue
            for name in os.listdir(folder):
                link = os.path.join(self.bin, name)
                if name not in hidden and not os.path.lexists(link):
                    os.symlink(os.path.join(folder, name), link)
        return self.bin

    def check(self, goal, path=None):
        env = dict(os.environ, PATH=path or os.environ["PATH"])
        run = subprocess.run([SCRIPT, goal], capture_output=True, text=True, env=env,
                             start_new_session=True, timeout=60)
        return run.returncode, run.stdout + run.stderr

    def test_what_is_missing_is_named_with_the_readmes_install_line(self):
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        install = [line for line in readme.splitlines()
                   if line.startswith(("    apt-get install", "    dpkg"))]
        self.assertEqual(len(install), 4)
        hiding = self.path_without("tmux", "strace")
        status, out = self.check("test", hiding)
        self.assertEqual(status, 1, out)
        self.assertIn("make test needs what is not found here:\n", out)
        for line in ["    tmux\n", "    strace\n"] + install:
            self.assertIn(line, out)
        # make check needs neither.
        status, out = self.check("check", hiding)
        self.assertNotIn("tmux", out)
        self.assertNotIn("strace", out)


if __name__ == "__main__":
    main()
