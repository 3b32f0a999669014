"""A fresh tree builds the program without any test framework, and make install gives a
stripped program that finds its installed sample data, with a manual page naming its paths."""

import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.path.abspath(os.environ.get("COSTGEN_SOURCE", os.path.join(os.path.dirname(__file__), "..")))


def make(*args):
    return subprocess.run(["make", "--no-print-directory", "-C", SOURCE, *args],
                          check=True, capture_output=True, text=True)


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A build of its own, configured as on a machine without GoogleTest, Google Benchmark
        # or Python: the tests' build is left as it is.
        cls.scratch = tempfile.mkdtemp(prefix="costgen-install-")
        cls.build = os.path.join(cls.scratch, "build")
        subprocess.run(["cmake", "-S", SOURCE, "-B", cls.build,
                        "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                        "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON",
                        "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON"],
                       check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, True)

    def folder(self, name):
        path = os.path.join(self.scratch, name)
        os.makedirs(path)
        return path

    def test_installed_program_finds_the_installed_sample_in_an_empty_folder(self):
        prefix = self.folder("prefix")
        make("install", "BUILD=" + self.build, "PREFIX=" + prefix)
        program = os.path.join(prefix, "bin", "costgen")
        symbols = subprocess.run(["nm", program], capture_output=True, text=True)
        self.assertIn("no symbols", symbols.stderr, "the installed program is stripped")

        work = self.folder("work")
        keys = "\n" * 6 + "y\n" + "\n" * 4 + "0431\n\n\n"
        run = subprocess.run([program], input=keys.encode(), cwd=work, capture_output=True,
                             start_new_session=True, timeout=20)
        out = run.stdout.decode("latin-1")
        self.assertEqual(run.returncode, 0, out)
        sample = os.path.join(prefix, "share", "costgen", "DOR_DEF.DAT")
        self.assertIn("Reading default file %s . . .\n" % sample, out)
        self.assertEqual(sorted(os.listdir(work)), ["GERMAN.CST", "LOCAL.DAT"])
        with open(os.path.join(work, "GERMAN.CST"), "rb") as f:
            cost = f.read().split(b"\r\n")
        self.assertEqual(len(cost), 20 + 13 + 3 + 1)  # 0431 with its ten holidays, and ALL

        with open(os.path.join(prefix, "share", "man", "man1", "costgen.1")) as f:
            page = f.read()
        self.assertIn(sample, page)
        self.assertNotIn("/usr/local", page)

        # An emptied default data file name names no file, also not the sample's folder.
        empty = self.folder("empty")
        run = subprocess.run([program], input=("\n\n\n" + "\x7f" * 11 + "\n\n\nn").encode(),
                             cwd=empty, capture_output=True, start_new_session=True, timeout=20)
        out = run.stdout.decode("latin-1")
        self.assertEqual(run.returncode, 1, out)
        self.assertTrue(out.endswith("Reading default file  . . .\n*** ERROR: File  not found.\n"), out)

        # A folder with a default data file of its own reads that one, never the sample.
        own = self.folder("own")
        with open(os.path.join(own, "DOR_DEF.DAT"), "w") as f:
            f.write("RATE 30\nALL\n")
        run = subprocess.run([program], input=keys.encode(), cwd=own, capture_output=True,
                             start_new_session=True, timeout=20)
        out = run.stdout.decode("latin-1")
        self.assertEqual(run.returncode, 0, out)
        self.assertIn("Reading default file DOR_DEF.DAT . . .\n", out)
        with open(os.path.join(own, "GERMAN.CST"), "rb") as f:
            cost = f.read().split(b"\r\n")
        self.assertEqual(len(cost), 20 + 3 + 1 + 1)  # 0431 under the local file's tariff, and ALL

    def test_installs_into_destdir_under_prefix(self):
        dest = self.folder("dest")
        make("install", "BUILD=" + self.build, "PREFIX=/opt/costgen", "DESTDIR=" + dest)
        root = os.path.join(dest, "opt", "costgen")
        tree = sorted(os.path.relpath(os.path.join(d, f), root)
                      for d, _, files in os.walk(root) for f in files)
        self.assertEqual(tree, ["bin/costgen", "share/costgen/DOR_DEF.DAT", "share/man/man1/costgen.1"])
        self.assertTrue(os.access(os.path.join(root, "bin/costgen"), os.X_OK))
        with open(os.path.join(root, "share/man/man1/costgen.1")) as f:
            self.assertIn("/opt/costgen/share/costgen/DOR_DEF.DAT", f.read())


if __name__ == "__main__":
    unittest.main()
