#!/usr/bin/env python3
"""Runs two builds of costgen on the same random data files and compares what they write:
the cost file and standard output, byte for byte. For changes that must not change output.

    bench/compare_outputs.py OLD_PROGRAM NEW_PROGRAM [COUNT]

Each case is a default data file and a local data file of random keyword and number lines
(duplicates, bytes above 127, long numbers, several periods, holidays), answered with six
Enters; then full tables (1198 and 1199 entries), with and without duplicates. Prints the cases that
differ and exits 1 if any does."""

import os
import random
import shutil
import subprocess
import sys
import tempfile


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


def run(program, folder):
    proc = subprocess.run([program], input=b"\r" * 6, cwd=folder, capture_output=True,
                          start_new_session=True, timeout=20)
    cost = os.path.join(folder, "GERMAN.CST")
    data = open(cost, "rb").read() if os.path.exists(cost) else None
    if data is not None:
        os.unlink(cost)
    return proc.returncode, proc.stdout, data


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
    old, new = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    rng = random.Random(1994)
    differ = with_duplicates = 0
    folder = tempfile.mkdtemp(prefix="costgen-compare-")
    cases = [(random_file(rng), random_file(rng)) for _ in range(count)] + list(full_tables(rng))
    try:
        for case, files in enumerate(cases):
            for name, content in zip(("DOR_DEF.DAT", "LOCAL.DAT"), files):
                with open(os.path.join(folder, name), "w", encoding="latin-1") as f:
                    f.write(content)
            before = run(old, folder)
            if before != run(new, folder):
                differ += 1
                print("case %d differs" % case)
            with_duplicates += b"WARNING: Duplicate" in before[1]
    finally:
        shutil.rmtree(folder, True)
    print("%d of %d cases differ (the last 3 full tables); %d have duplicate entries"
          % (differ, len(cases), with_duplicates))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
