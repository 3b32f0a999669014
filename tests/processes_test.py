"""A process whose first thread has ended, with another still running (as a Wine driver's
libusb thread outlives its server), still counts: it runs, and its mark is found, so that the
tests and the Wine prefixes end it."""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from stopping import TestCase, main  # noqa: E402
from processes import carrying, stat_fields, still_runs  # noqa: E402

# A thread that sleeps, then the first thread's own end (pthread_exit, not the process's).
FIRST_THREAD_ENDS = """
import ctypes, threading, time
threading.Thread(target=time.sleep, args=(60,)).start()
print("ready", flush=True)
ctypes.CDLL(None).pthread_exit(None)
"""


class Processes(TestCase):
    def test_a_process_whose_first_thread_has_ended_still_runs_and_is_found(self):
        mark = ("COSTGEN_PROBE=%d" % os.getpid()).encode()
        probe = subprocess.Popen([sys.executable, "-c", FIRST_THREAD_ENDS], stdout=subprocess.PIPE,
                                 env=dict(os.environ, COSTGEN_PROBE=str(os.getpid())))
        self.addCleanup(probe.wait)
        self.addCleanup(probe.stdout.close)
        self.addCleanup(probe.kill)
        self.assertEqual(probe.stdout.readline(), b"ready\n")
        end = time.monotonic() + 10
        while (stat_fields(probe.pid) or ["?"])[0] != "Z" and time.monotonic() < end:
            time.sleep(0.01)
        self.assertEqual(stat_fields(probe.pid)[0], "Z", "the first thread ended")
        self.assertTrue(still_runs(probe.pid))
        self.assertEqual(carrying(mark), [probe.pid])
        os.kill(probe.pid, signal.SIGKILL)
        probe.wait()
        self.assertFalse(still_runs(probe.pid))
        self.assertEqual(carrying(mark), [])


if __name__ == "__main__":
    main()
