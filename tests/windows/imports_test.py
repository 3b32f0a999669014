"""costgen.exe is one file to copy: it imports only DLLs that every Windows has, none of the
compiler's own runtime (libstdc++, libgcc, winpthread)."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from stopping import TestCase, main  # noqa: E402

OBJDUMP, PROGRAM = sys.argv.pop(1), sys.argv.pop(1)
WINDOWS_OWN = {"kernel32.dll", "advapi32.dll", "msvcrt.dll", "user32.dll", "ntdll.dll"}


class Imports(TestCase):
    def test_only_windows_own_dlls(self):
        headers = subprocess.run([OBJDUMP, "-p", PROGRAM], capture_output=True, text=True,
                                 check=True).stdout
        dlls = {line.split(":", 1)[1].strip().lower() for line in headers.splitlines()
                if line.strip().startswith("DLL Name:")}
        self.assertIn("kernel32.dll", dlls)
        self.assertEqual(sorted(dlls - WINDOWS_OWN), [])


if __name__ == "__main__":
    main()
