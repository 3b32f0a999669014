"""make install honours PREFIX and DESTDIR and lays out the program, its manual and the data."""

import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("COSTGEN_SOURCE", os.path.join(os.path.dirname(__file__), ".."))
BUILD = os.environ.get("COSTGEN_BUILD", os.path.join(SOURCE, "build"))


class Install(unittest.TestCase):
    def test_installs_into_destdir_under_prefix(self):
        dest = tempfile.mkdtemp(prefix="costgen-install-")
        self.addCleanup(shutil.rmtree, dest, True)
        subprocess.run(["make", "--no-print-directory", "-C", SOURCE, "install", "BUILD=" + BUILD,
                        "PREFIX=/opt/costgen", "DESTDIR=" + dest],
                       check=True, capture_output=True)
        root = os.path.join(dest, "opt", "costgen")
        tree = sorted(os.path.relpath(os.path.join(d, f), root)
                      for d, _, files in os.walk(root) for f in files)
        self.assertEqual(tree, ["bin/costgen", "share/costgen/DOR_DEF.DAT", "share/man/man1/costgen.1"])
        self.assertTrue(os.access(os.path.join(root, "bin/costgen"), os.X_OK))

        # The installed program runs on the installed sample data.
        work = os.path.join(dest, "work")
        os.mkdir(work)
        shutil.copy(os.path.join(root, "share/costgen/DOR_DEF.DAT"), work)
        with open(os.path.join(work, "LOCAL.DAT"), "w") as f:
            f.write("RATE 720 720 360\n0431\n")
        run = subprocess.run([os.path.join(root, "bin/costgen")], input=b"\r" * 6, cwd=work,
                             capture_output=True, start_new_session=True, timeout=20)
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertTrue(os.path.exists(os.path.join(work, "GERMAN.CST")))


if __name__ == "__main__":
    unittest.main()
