#!/usr/bin/env python3
"""Runs two builds of costgen on the same random data files and compares what they write:
the cost file and standard output, byte for byte. For changes that must not change output.

    bench/compare_outputs.py OLD_PROGRAM NEW_PROGRAM [COUNT]

Each case is a default data file and a local data file of random keyword and number lines
(duplicates, bytes above 127, long numbers, several periods, holidays), answered with six
Enters; then full tables (1198 and 1199 entries), with and without duplicates. Prints the cases that
differ and exits 1 if any does.

A program whose name ends in .exe is the Windows build, run under Wine (32-bit Wine, or what
COSTGEN_WINE names) in a Wine prefix of its own that goes at the end. Its standard output is
compared with its Windows line ends (CR LF) made Linux's, and without the lines that say why a
file could not be used, since each system says that in its own words."""

import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "windows"))
from wine import Wine  # noqa: E402


def random_file(rng):
    lines = []
    for _ in range(rng.randrange(1, 120)):
        kind = rng.random()
        if kind < 0.1:
            lines.append("RATE " + " ".join(str(rng.choice([720, 360, 60, 42, 21, 0])) for _ in range(rng.randrange(1, 5))))
        elif kind < 0.15:
            lines.append("DAYS " + " ".join(rng.choice([".....xx", "xxxxx..", "x\x81x", ""]) for _ in range(3)))
        elif kind < 0.2:
            lines.append("TIME " + " ".join(rng.choice(["00:00-24:00", "08:00-18:00", "18:00-08:00", "t\xfe"]) for _ in range(3)))
        elif kind < 0.23:
            lines.append("DATE " + " ".join(rng.choice(["0101", "2512", "1205"]) for _ in range(rng.randrange(0, 4))))
        elif kind < 0.25:
            lines.append("UNIT %d" % rng.randrange(0, 40))
        elif kind < 0.3:
            lines.append("ALL" + rng.choice(["", "X", "\x99"]))
        else:
            lines.append("0" + str(rng.randrange(0, 10 ** rng.randrange(1, 12))))
    return "RATE 60 30 20\n" + "\n".join(lines) + "\n"


# A reason line: four spaces, then the system's words (or the program's own).
REASON_LINE = re.compile(rb"^    .*\n", re.M)


def run(program, folder, wine):
    command = wine.command(program) if wine and program.endswith(".exe") else [program]
    proc = subprocess.run(command, input=b"\r" * 6, cwd=folder, capture_output=True,
                          start_new_session=True, timeout=60, env=wine.env if wine else None)
    cost = os.path.join(folder, "GERMAN.CST")
    data = open(cost, "rb").read() if os.path.exists(cost) else None
    if data is not None:
        os.unlink(cost)
    out = proc.stdout
    if wine:
        out = REASON_LINE.sub(b"", out.replace(b"\r\n", b"\n"))
    return proc.returncode, out, data


def difference(before, after):
    """What differs between two runs' status, standard output and cost file, and where."""
    said = []
    for what, a, b in zip(("exit status", "standard output", "cost file"), before, after):
        if a == b:
            continue
        if not isinstance(a, bytes) or not isinstance(b, bytes):
            said.append("%s %r against %r" % (what, a if not isinstance(a, bytes) else "...",
                                               b if not isinstance(b, bytes) else "..."))
            continue
        lines_a, lines_b = a.split(b"\n"), b.split(b"\n")
        line = next((i for i, (x, y) in enumerate(zip(lines_a, lines_b)) if x != y),
                    min(len(lines_a), len(lines_b)))
        said.append("%s from line %d: %r against %r" % (
            what, line + 1, (lines_a[line:line + 1] or [b""])[0], (lines_b[line:line + 1] or [b""])[0]))
    return "; ".join(said)


def full_tables(rng):
    """1199 entries in data file order, shuffled, and with a number listed twice."""
    numbers = ["0%d" % (4000 + 3 * i) for i in range(399)] + ["ALL"]
    tariff = "RATE 720 360 60\nDAYS .....xx xxxxx.. xxxxx..\nTIME 00:00-24:00 18:00-08:00 08:00-18:00\n"
    shuffled = numbers[:]
    rng.shuffle(shuffled)
    twice = numbers[:-1] + [numbers[7]]
    for listed in (numbers, shuffled, twice):
        yield tariff + "\n".join(listed[:399]) + "\n", "RATE 60\n0431\n" + ("ALL\n" if listed is numbers else "")


def main():
    # A stop (a test run's, say) still removes the folders and ends Wine's server.
    signal.signal(signal.SIGTERM, lambda sig, _: sys.exit(128 + sig))
    old, new = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    rng = random.Random(1994)
    differ = with_duplicates = 0
    cases = [(random_file(rng), random_file(rng)) for _ in range(count)] + list(full_tables(rng))
    folder = tempfile.mkdtemp(prefix="costgen-compare-")
    wine = None
    try:
        if old.endswith(".exe") or new.endswith(".exe"):
            wine = Wine()
        for case, files in enumerate(cases):
            for name, content in zip(("DOR_DEF.DAT", "LOCAL.DAT"), files):
                with open(os.path.join(folder, name), "w", encoding="latin-1") as f:
                    f.write(content)
            before = run(old, folder, wine)
            after = run(new, folder, wine)
            if before != after:
                differ += 1
                print("case %d differs: %s" % (case, difference(before, after)))
            with_duplicates += b"WARNING: Duplicate" in before[1]
    finally:
        shutil.rmtree(folder, True)
        if wine:
            wine.close()
    print("%d of %d cases differ (the last 3 full tables); %d have duplicate entries"
          % (differ, len(cases), with_duplicates))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
