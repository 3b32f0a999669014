"""A test run stopped part way, by Ctrl-C or by a signal from the runner of make test, still
leaves nothing behind: every process it started (the program, shells, tmux servers, tracers,
builds, each often in a session of its own) is ended, the running test's cleanups run (its
folders go), and the run then ends by that signal, printing nothing more.

Every process a test run starts carries COSTGEN_TEST_RUN=<its pid> in its environment, which is
how they are found, wherever they went. Test files import this first, run their tests with
main(), and base their test cases on TestCase (or call running())."""

import os
import shutil
import signal
import sys
import time
import unittest

from processes import carrying, processes, still_runs

MARK = "COSTGEN_TEST_RUN"
_owner = os.getpid()  # the test run's own process
os.environ[MARK] = str(_owner)

_running = []  # the test cases running now
_stopping = False  # a stop is under way: a second one waits for it


def children_of(parent):
    return [pid for pid, fields in processes() if int(fields[1]) == parent]


def started_here():
    """The processes this test run started, and theirs: those that carry its mark."""
    return carrying(("%s=%d" % (MARK, _owner)).encode(), but=(_owner,))


def _send(pid, sig):
    try:
        os.kill(pid, sig)
    except OSError:
        pass  # gone meanwhile


def running(case):
    """A test case runs: a stop runs its cleanups."""
    _running.append(case)
    case.addCleanup(_running.remove, case)


def _stop(sig, _frame):
    global _stopping
    if os.getpid() != _owner:
        os._exit(128 + sig)  # a child forked and stopped before it ran its program
    # One stop at a time; not by ignoring the signals, which a child forked meanwhile would
    # inherit, and then ignore the stop sent to it.
    if _stopping:
        return
    _stopping = True
    # Asked first, so that a test run among them (a packager's, say) cleans up after itself;
    # then made to.
    for sig_sent in (signal.SIGTERM, signal.SIGCONT):
        for pid in started_here():
            _send(pid, sig_sent)
    end = time.monotonic() + 5
    while time.monotonic() < end and any(still_runs(pid) for pid in started_here()):
        time.sleep(0.05)
    for _ in range(3):  # what a dying process started meanwhile goes too
        for pid in started_here():
            _send(pid, signal.SIGKILL)
    for case in reversed(list(_running)):
        case.doCleanups()
        type(case).doClassCleanups()
    sys.stdout.flush()
    signal.signal(sig, signal.SIG_DFL)
    os.kill(os.getpid(), sig)


for _sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    signal.signal(_sig, _stop)


class TestCase(unittest.TestCase):
    """A test case that a stop cleans up after."""

    def setUp(self):
        running(self)


def remove_tree(path):
    """Removes a test's folder whatever it holds: also folders a test made read-only, or that a
    stop left so."""
    def open_up(folder):
        os.chmod(folder, 0o700)
        for entry in os.scandir(folder):
            if entry.is_dir(follow_symlinks=False):
                open_up(entry.path)
    try:
        open_up(path)
    except OSError:
        pass  # what cannot be opened up is left to rmtree
    shutil.rmtree(path, ignore_errors=True)


class _Result(unittest.TextTestResult):
    """Records each skipped case with its reason where COSTGEN_SKIPS names a file, so that
    the closing summary of make test can list them."""

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        record = os.environ.get("COSTGEN_SKIPS")
        if record:
            with open(record, "a") as f:
                f.write("%s: %s\n" % (test.id().split(".", 1)[-1], reason))


def main():
    """Runs the file's tests; the output names each case that fails, not each that passes."""
    unittest.main(verbosity=1, testRunner=unittest.TextTestRunner(resultclass=_Result))
