"""A FAT file system, as the sticks and memory cards that DOS machines and emulators share have
it: no permission bits to change, no links, no rename that refuses to replace. A new local data
file and a new cost file are written there, and an old cost file replaced, each read back. The
file system is a small image mounted with fusefat (a FUSE driver, which says ENOSYS to a mode
change and EPERM to a link, as FAT drivers do)."""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from e2e_support import main, DATA, Case, answers, scratch_files  # noqa: E402


# mkfs.fat lives in sbin, which an ordinary user's PATH may lack.
TOOLS = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"


def why_not_here():
    """Why a FAT image cannot be mounted here, or None."""
    for tool in ("mkfs.fat", "fusefat", "fusermount"):
        if not shutil.which(tool, path=TOOLS):
            return "%s is not installed (Debian's fusefat, dosfstools and fuse)" % tool
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        return "/dev/fuse cannot be opened by this user"
    return None


@unittest.skipIf(why_not_here(), why_not_here() or "")
class OnFat(Case):
    def setUp(self):
        super().setUp()
        image = self.path("fat.img")
        self.mount = self.path("stick")
        os.mkdir(self.mount)
        subprocess.run([shutil.which("mkfs.fat", path=TOOLS), "-C", image, "2048"], check=True,
                       capture_output=True, timeout=20)
        mounting = subprocess.run(["fusefat", "-o", "rw+", image, self.mount],
                                  capture_output=True, timeout=20, start_new_session=True)
        if mounting.returncode != 0:
            self.skipTest("fusefat cannot mount here: %s" % mounting.stderr.decode().strip())
        self.addCleanup(self.unmount)
        self.wait_until(lambda: os.path.ismount(self.mount), "the image mounted")
        shutil.copyfile(os.path.join(DATA, "DOR_DEF.DAT"), os.path.join(self.mount, "DOR_DEF.DAT"))

    def unmount(self):
        subprocess.run(["fusermount", "-u", self.mount], capture_output=True, timeout=20)
        end = time.monotonic() + 10
        while os.path.ismount(self.mount) and time.monotonic() < end:
            time.sleep(0.05)

    def test_new_files_are_written_and_an_old_one_replaced(self):
        # What the same answers make on this machine's own file system.
        shutil.copy(os.path.join(DATA, "DOR_DEF.DAT"), self.path("DOR_DEF.DAT"))
        keys = answers(town="bonn", create="y", near_codes=["02241"])
        self.assertEqual(self.run_keys(keys)[0], 0)
        expected = {name: self.read_file(name) for name in ("BONN.DAT", "BONN.CST")}
        for round in ("new", "replaced"):
            with self.subTest(round):
                if round == "replaced":
                    os.unlink(os.path.join(self.mount, "BONN.DAT"))
                    with open(os.path.join(self.mount, "BONN.CST"), "wb") as f:
                        f.write(b"old cost file\r\n")
                status, out, _ = self.run_keys(keys, cwd=self.mount)
                self.assertEqual(status, 0, out)
                self.assertTrue(out.endswith("Done.\n"), out)
                for name, made in expected.items():
                    with open(os.path.join(self.mount, name), "rb") as f:
                        self.assertEqual(f.read(), made, name)
                self.assertEqual(scratch_files(self.mount), [])


if __name__ == "__main__":
    main()
