"""The program as others build and install it: make install gives a stripped static program
that finds its installed sample data, with a manual page naming its paths; the README's
packager recipe, run as written out of a source tree it may not write, builds, passes the
tests and stages a hardened dynamic program.

Their build trees stay under the test's build tree (COSTGEN_TREES) from one run to the next,
so that a run after an edit rebuilds only what the edit touched."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
# First: every process the tests start carries the run's mark, and a stop cleans up after them.
from stopping import TestCase, main  # noqa: E402
from declared import answers, message, with_reason  # noqa: E402

SOURCE = os.path.abspath(os.environ.get("COSTGEN_SOURCE", os.path.join(os.path.dirname(__file__), "..")))
TREES = os.environ.get("COSTGEN_TREES")
KEYS = answers(create="y", near_codes=["0431"])  # creates LOCAL.DAT with the near zone 0431


# make's own settings from a caller (a packaging tool's -w) stay out of the builds here.
ENV = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}


def make(*args):
    return subprocess.run(["make", "--no-print-directory", "-C", SOURCE, *args],
                          check=True, capture_output=True, text=True, env=ENV)


def run_program(program, folder, keys):
    run = subprocess.run([program], input=keys.encode(), cwd=folder, capture_output=True,
                         start_new_session=True, timeout=20)
    return run.returncode, run.stdout.decode("latin-1")


class Scratch(TestCase):
    """A folder of the class's own: its build tree is kept there between runs, what a run
    installs and runs in is made afresh."""

    @classmethod
    def setUpClass(cls):
        if TREES:
            cls.scratch = os.path.join(TREES, cls.__name__)
            os.makedirs(cls.scratch, exist_ok=True)
        else:
            cls.scratch = tempfile.mkdtemp(prefix="costgen-install-")
        os.chmod(cls.scratch, 0o755)  # the tests that run as nobody must reach the program
        cls.made = os.path.join(cls.scratch, "run")
        shutil.rmtree(cls.made, True)
        os.makedirs(cls.made)
        cls.addClassCleanup(shutil.rmtree, cls.made if TREES else cls.scratch, True)

    def folder(self, name):
        path = os.path.join(self.made, name)
        os.makedirs(path)
        return path

    def check_installed_program(self, prefix):
        """The installed program reads the installed sample in an empty folder, the folder's
        own DOR_DEF.DAT where there is one, and no folder for an emptied name."""
        program = os.path.join(prefix, "bin", "costgen")
        sample = os.path.join(prefix, "share", "costgen", "DOR_DEF.DAT")
        work = self.folder("work")
        status, out = run_program(program, work, KEYS)
        self.assertEqual(status, 0, out)
        self.assertIn("Reading default file %s . . .\n" % sample, out)
        self.assertEqual(sorted(os.listdir(work)), ["GERMAN.CST", "LOCAL.DAT"])
        with open(os.path.join(work, "GERMAN.CST"), "rb") as f:
            cost = f.read().split(b"\r\n")
        self.assertEqual(len(cost), 20 + 13 + 3 + 1)  # 0431 with its ten holidays, and ALL

        with open(os.path.join(prefix, "share", "man", "man1", "costgen.1")) as f:
            page = f.read()
        self.assertIn(sample, page)
        self.assertNotIn("/usr/local", page)
        self.assertIn('.TH COSTGEN 1 "December 2026" "costgen 1.01"', page)

        empty = self.folder("empty")
        status, out = run_program(program, empty, answers(default_file="\x7f" * 11, create="n"))
        self.assertEqual(status, 1, out)
        self.assertTrue(out.endswith("Reading default file  . . .\n" + with_reason(
            message("file_not_found", NAME=""), "No such file or directory")), out)

        # The installed sample it found, named as the cost file by a path of its own, is a
        # data file like any other: refused, and left as it was.
        refused = self.folder("refused")
        with open(os.path.join(refused, "LOCAL.DAT"), "w") as f:
            f.write("RATE 60\n040\n")
        with open(sample, "rb") as f:
            before = f.read()
        named = os.path.relpath(sample, refused)
        status, out = run_program(program, refused, answers(cost_file=named))
        self.assertEqual(status, 7, out)
        self.assertTrue(out.endswith(with_reason(message("cost_file_is_data_file", NAME=named),
                                                 "default_data_file")), out)
        with open(sample, "rb") as f:
            self.assertEqual(f.read(), before)

        own = self.folder("own")
        with open(os.path.join(own, "DOR_DEF.DAT"), "w") as f:
            f.write("RATE 30\nALL\n")
        status, out = run_program(program, own, KEYS)
        self.assertEqual(status, 0, out)
        self.assertIn("Reading default file DOR_DEF.DAT . . .\n", out)
        with open(os.path.join(own, "GERMAN.CST"), "rb") as f:
            cost = f.read().split(b"\r\n")
        self.assertEqual(len(cost), 20 + 3 + 1 + 1)  # 0431 under the local file's tariff, and ALL


class Install(Scratch):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # make install's build, configured first as on a machine without GoogleTest, Google
        # Benchmark or Python: the tests' build is left as it is. Ninja where the Makefile
        # would take it.
        cls.build = os.path.join(cls.scratch, "build")
        if not os.path.exists(os.path.join(cls.build, "CMakeCache.txt")):
            generator = ["-G", "Ninja"] if shutil.which("ninja") else []
            subprocess.run(["cmake", *generator, "-S", SOURCE, "-B", cls.build,
                            "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                            "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON",
                            "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON"],
                           check=True, capture_output=True)

    def test_installed_program_finds_the_installed_sample_in_an_empty_folder(self):
        prefix = self.folder("prefix")
        make("install", "INSTALL_BUILD=" + self.build, "PREFIX=" + prefix)
        program = os.path.join(prefix, "bin", "costgen")
        symbols = subprocess.run(["nm", program], capture_output=True, text=True)
        self.assertIn("no symbols", symbols.stderr, "the installed program is stripped")
        self.assertNotIn("INTERP", subprocess.run(["readelf", "-l", program], capture_output=True,
                                                  text=True).stdout, "linked statically")
        self.check_installed_program(prefix)

    def test_installs_into_destdir_under_prefix(self):
        dest = self.folder("dest")
        make("install", "INSTALL_BUILD=" + self.build, "PREFIX=/opt/costgen", "DESTDIR=" + dest)
        root = os.path.join(dest, "opt", "costgen")
        tree = sorted(os.path.relpath(os.path.join(d, f), root)
                      for d, _, files in os.walk(root) for f in files)
        self.assertEqual(tree, ["bin/costgen", "share/costgen/DOR_DEF.DAT", "share/man/man1/costgen.1"])
        self.assertTrue(os.access(os.path.join(root, "bin/costgen"), os.X_OK))
        with open(os.path.join(root, "share/man/man1/costgen.1")) as f:
            self.assertIn("/opt/costgen/share/costgen/DOR_DEF.DAT", f.read())


def not_source(trees):
    """What a copy of the source leaves out (for copytree's `ignore`): git's files, make run's
    folder, Python's caches, and every build tree, whatever its name (out/,
    obj-x86_64-linux-gnu/), the one holding `trees`, where the copy goes, among them."""
    trees = os.path.realpath(trees) if trees else None

    def left_out(folder, names):
        out = []
        for name in names:
            path = os.path.realpath(os.path.join(folder, name))
            if (name in (".git", "run", "__pycache__") or
                    os.path.exists(os.path.join(path, "CMakeCache.txt")) or
                    trees and (trees == path or trees.startswith(path + os.sep))):
                out.append(name)
        return out
    return left_out


def read_only_namespace():
    """As root, permissions do not keep anything from writing: a private mount namespace with
    the source bound read-only does. None where that cannot be had."""
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return None
    probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
    return probe.returncode == 0


def packager_recipe():
    """The README's commands for a distribution's build, as written there."""
    with open(os.path.join(SOURCE, "README.md")) as f:
        readme = f.read()
    block = readme.split("From the top of the source tree, which the build does not write to:", 1)[1]
    return [line[4:] for line in block.split("\n\n", 2)[1].split("\n")]


class PackagerBuild(Scratch):
    """What a distribution runs: the README's recipe, with its own flags and parallel jobs in
    the environment, out of a copy of the source that nothing may write."""

    ENV = {"CPPFLAGS": "-D_FORTIFY_SOURCE=2",
           # -O1 rather than a distribution's -O2: the same checks, a faster build.
           "CXXFLAGS": "-O1 -fstack-protector-strong -Wformat -Werror=format-security",
           "LDFLAGS": "-Wl,-z,relro",
           "CMAKE_BUILD_PARALLEL_LEVEL": "2", "CTEST_PARALLEL_LEVEL": "4",
           # A failing test inside shows its own output.
           "CTEST_OUTPUT_ON_FAILURE": "1"}

    def test_the_readme_recipe_from_a_read_only_tree_builds_tests_and_stages(self):
        recipe = packager_recipe()
        self.assertEqual(len(recipe), 4, recipe)
        self.assertTrue(recipe[0].startswith("cmake -S . -B ../build "), recipe)
        # The copy keeps the files' times, so that the kept build tree rebuilds only what
        # changed since the last run.
        source = os.path.join(self.scratch, "source")
        if os.path.exists(source):
            subprocess.run(["chmod", "-R", "u+w", source], check=True)
            shutil.rmtree(source)
        shutil.copytree(SOURCE, source, ignore=not_source(TREES))
        shutil.rmtree(os.path.join(self.scratch, "staging"), True)
        script = "set -e\n" + "\n".join(recipe) + "\n"
        if read_only_namespace():
            command = ["unshare", "-m", "sh", "-c",
                       'mount --bind "$SRC" "$SRC" && mount -o remount,ro,bind "$SRC" && '
                       'cd "$SRC" && bash -c "$RECIPE"']
        else:
            # Writable again however the test ends, so that make clean and rm -rf can remove it.
            self.addCleanup(subprocess.run, ["chmod", "-R", "u+w", source])
            subprocess.run(["chmod", "-R", "a-w", source], check=True)
            command = ["sh", "-c", 'cd "$SRC" && bash -c "$RECIPE"']
        env = dict(ENV, SRC=source, RECIPE=script, **self.ENV)
        if shutil.which("ninja"):  # as a packager may choose; a tree keeps what it was made with
            if not os.path.exists(os.path.join(self.scratch, "build", "CMakeCache.txt")):
                env["CMAKE_GENERATOR"] = "Ninja"
        run = subprocess.run(command, env=env, capture_output=True, text=True, timeout=900,
                             start_new_session=True)
        # A failure shows all it printed: the failing test's own output among it.
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("100% tests passed", run.stdout)

        program = os.path.join(self.scratch, "build", "costgen")
        headers = subprocess.run(["readelf", "-h", "-l", "-d", "-s", "-W", program],
                                 capture_output=True, text=True).stdout
        for what, seen in [("position independent", "DYN (Position-Independent Executable"),
                           ("dynamically linked", "INTERP"), ("read-only relocations", "GNU_RELRO"),
                           ("immediate binding", "BIND_NOW"), ("stack protector", "__stack_chk_fail"),
                           ("fortified", "_chk@")]:
            self.assertIn(seen, headers, what)

        staged = os.path.join(self.scratch, "staging", "usr")
        tree = sorted(os.path.relpath(os.path.join(d, f), staged)
                      for d, _, files in os.walk(staged) for f in files)
        self.assertEqual(tree, ["bin/costgen", "share/costgen/DOR_DEF.DAT", "share/man/man1/costgen.1"])
        with open(os.path.join(staged, "share/man/man1/costgen.1")) as f:
            self.assertIn("/usr/share/costgen/DOR_DEF.DAT", f.read())
        work = self.folder("work")
        shutil.copy(os.path.join(SOURCE, "data", "DOR_DEF.DAT"), work)
        status, out = run_program(os.path.join(staged, "bin", "costgen"), work, KEYS)
        self.assertEqual(status, 0, out)

    def test_the_copy_of_the_source_leaves_out_every_build_tree(self):
        # A source tree with build trees of any name inside it, one of them this run's own
        # before its cache is written: only the source is copied.
        tree = self.folder("tree")
        for folder in ["src", "tests", "out", "obj-x86_64-linux-gnu", ".git", "mine/trees"]:
            os.makedirs(os.path.join(tree, folder))
        for cache in ["out", "obj-x86_64-linux-gnu"]:
            open(os.path.join(tree, cache, "CMakeCache.txt"), "w").close()
        shutil.copytree(tree, os.path.join(self.made, "copy"),
                        ignore=not_source(os.path.join(tree, "mine", "trees")))
        self.assertEqual(sorted(os.listdir(os.path.join(self.made, "copy"))), ["src", "tests"])

    def test_a_packagers_flags_have_the_last_word_and_nocheck_builds_no_test(self):
        # Configured only: the link line and the test folder are known then.
        build = os.path.join(self.made, "nocheck")
        configure = subprocess.run(
            ["cmake", "-G", "Unix Makefiles", "-S", SOURCE, "-B", build, "-DCOSTGEN_TESTS=ON",
             "-DBUILD_TESTING=OFF"],
            env=dict(ENV, LDFLAGS="-Wl,-z,norelro"), capture_output=True, text=True)
        self.assertEqual(configure.returncode, 0, configure.stdout + configure.stderr)
        self.assertFalse(os.path.exists(os.path.join(build, "tests")), "no test is built")
        with open(os.path.join(build, "CMakeFiles", "costgen.dir", "link.txt")) as f:
            link = f.read()
        self.assertLess(link.index("-z,relro"), link.index("-z,norelro"), "the packager's last")


if __name__ == "__main__":
    main()
