"""The processes there are, as /proc shows them, for the tests and the Wine prefixes that must
find and end what they started. A process counts as running while any thread of it runs: one
whose first thread has ended shows as a zombie, and its own environment as none, yet it may keep
other threads for minutes (a Wine driver's libusb thread, once its server has gone)."""

import os


def stat_fields(pid, task=None):
    """The fields of /proc/PID/stat (or of one of its threads) after the command's name (state,
    parent, process group, session, ...), or None once it has gone, which may happen between
    any two looks. The tests look here rather than run ps or pgrep: those read every process's
    files, and ran several hundred times a suite."""
    path = "/proc/%d/stat" % pid if task is None else "/proc/%d/task/%s/stat" % (pid, task)
    try:
        with open(path) as f:
            return f.read().rsplit(") ", 1)[1].split()
    except (OSError, IndexError):
        return None


def processes():
    """(pid, fields of its stat) of every process there is, lowest pid first."""
    pids = sorted(int(name) for name in os.listdir("/proc") if name.isdigit())
    return [(pid, fields) for pid, fields in ((pid, stat_fields(pid)) for pid in pids) if fields]


def threads_of(pid):
    try:
        return os.listdir("/proc/%d/task" % pid)
    except OSError:
        return []


def still_runs(pid):
    """Whether any thread of the process has not ended."""
    return any((stat_fields(pid, task) or ["Z"])[0] != "Z" for task in threads_of(pid))


def environment_of(pid):
    """The process's environment, entry by entry, read through the first of its threads that
    still has it; empty once it has gone, or where it is not ours to read."""
    for task in [None] + threads_of(pid):
        path = "/proc/%d/environ" % pid if task is None else "/proc/%d/task/%s/environ" % (pid, task)
        try:
            with open(path, "rb") as f:
                entries = f.read()
        except OSError:
            continue
        if entries:
            return entries.split(b"\0")
    return []


def carrying(entry, but=()):
    """The processes (but those named) whose environment holds `entry` (b"NAME=value"): what was
    started with it, and what they started, wherever they went."""
    return [pid for pid, _ in processes() if pid not in but and entry in environment_of(pid)]
