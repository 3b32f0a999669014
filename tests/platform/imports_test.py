"""A program built with COSTGEN_POSIX_ONLY takes the portable path in place of every call that
Linux alone has: it imports none of them, so that a system without them runs the code the
tests ran here."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from stopping import TestCase, main  # noqa: E402

PROGRAM = sys.argv.pop(1)
LINUX_ONLY = {"ppoll", "fallocate", "fallocate64", "renameat2", "sigorset", "sigandset",
              "sigisemptyset"}


class Imports(TestCase):
    def test_none_of_linuxs_own_calls(self):
        listed = subprocess.run(["nm", "-D", "--undefined-only", PROGRAM], capture_output=True,
                                text=True, check=True).stdout
        imported = {line.split()[-1].split("@")[0] for line in listed.splitlines() if line.strip()}
        self.assertTrue(imported, "the program imports nothing: is it linked statically?")
        self.assertEqual(sorted(imported & LINUX_ONLY), [])


if __name__ == "__main__":
    main()
