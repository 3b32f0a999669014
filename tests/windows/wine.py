"""Windows programs run under Wine from Linux: a Wine prefix of our own, in the temporary
folder, whose server is kept running while it is used and ended with it, so that nothing of
it is left. The tests of the Windows program and bench/compare_outputs.py use it."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from processes import carrying  # noqa: E402


def wine_program():
    """Debian's 32-bit Wine (wine32), which runs costgen.exe as 32-bit Windows does, or what
    COSTGEN_WINE names; None where there is none."""
    for wine in (os.environ.get("COSTGEN_WINE"), "/usr/lib/wine/wine", shutil.which("wine")):
        if wine and os.access(wine, os.X_OK):
            return wine
    return None


class Wine:
    """A 32-bit Wine prefix of our own that says it is Windows XP, made ready (its first start
    takes seconds), its server kept running until close()."""

    def __init__(self):
        self.program = wine_program()
        if not self.program:
            sys.exit("No Wine here to run a Windows program with (Debian's wine32).")
        self.prefix = tempfile.mkdtemp(prefix="costgen-wine-")
        # No Mono or Gecko asked for: the program needs neither; no menu builder, which writes
        # menus and file types into the user's home. Wine's own temporary files, and a home of
        # its own for whatever else it writes there, go with the prefix.
        temporary = os.path.join(self.prefix, "tmp")
        home = os.path.join(self.prefix, "home")
        os.mkdir(temporary)
        os.mkdir(home)
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEARCH="win32", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
                        TMPDIR=temporary, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"))
        server = os.path.join(os.path.dirname(self.program), "wineserver")
        self.server = server if os.access(server, os.X_OK) else "wineserver"
        try:
            subprocess.run([self.server, "-p"], env=self.env, check=True)
            # Its services keep open what they were given: nothing of ours.
            subprocess.run([self.program, "wineboot", "--init"], env=self.env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            # Windows XP, the oldest Windows the program is for.
            subprocess.run([self.program, "winecfg", "-v", "winxp"], env=self.env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        except BaseException:  # a stop meanwhile too
            self.close()
            raise

    def command(self, program, *args):
        return [self.program, program, *args]

    def close(self):
        """Ends the server, once it has saved what it keeps in the prefix, and whatever of the
        prefix's processes outlived it (the server ends only the threads it knows: a driver's
        libusb thread went on for minutes), and removes the prefix."""
        subprocess.run([self.server, "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run([self.server, "-w"], env=self.env, stderr=subprocess.DEVNULL)
        for pid in carrying(("WINEPREFIX=%s" % self.prefix).encode()):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass  # gone meanwhile
        shutil.rmtree(self.prefix, True)
