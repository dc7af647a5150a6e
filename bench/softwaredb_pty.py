#!/usr/bin/env python3
"""The setup picker's first question with the MSX software database.

In a pseudo-terminal of 80x25 (bench/ptymeter.py), lumo's setup picker lists
a directory holding one 4 MB cartridge; Enter on it opens the EMULATION MODEL
menu, whose status row says what the database knows of the file. Measured,
medians of 7 runs, with the installed database
(/usr/share/openmsx/softwaredb.xml) and, in the same run, with
LUMO_SOFTWARE_DB naming an empty file (no database):
  the first opening: from the Enter to the last byte of the menu and its
    status row, the database read and the cartridge hashed on the way;
  the next opening, after Esc: the answer kept;
and that the database changes nothing but the status row: rows 1 to 24 of
both openings, and the whole first paint, are the same bytes either way.
Prints one table and exits non-zero when a mark is missed:
  the first opening at most 50 ms, the next at most 5 ms, the same bytes.

Usage: bench/softwaredb_pty.py [BUILD_DIR]
(the database is Debian's openmsx-data, which scripts/install-deps installs)
"""

import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from launcher_pty import LUMO, PTYMETER, report  # noqa: E402

INSTALLED = "/usr/share/openmsx/softwaredb.xml"
RUNS = 7
CARTRIDGE_BYTES = 4 << 20
FIRST_MARK_MS = 50
NEXT_MARK_MS = 5

# Down and Enter open the setup picker on the start directory, "b" selects
# big.rom, Enter asks the first question; Esc goes back to the listing and
# Enter asks again; Esc twice and F10 end it. Positions from 1, as ptymeter
# numbers its dumps.
KEYS = "down enter b enter esc enter esc esc f10"
FIRST_OPENING = 4
NEXT_OPENING = 6

# A cursor address: what starts each row's run of output.
CURSOR_ADDRESS = re.compile(rb"\x1b\[(\d+);(\d+)H")
STATUS_ROW = 25


def rows_above_status(data):
    """The output's runs addressed to rows 1 to 24, in their order, and what
    comes before the first address."""
    starts = [(m.start(), int(m.group(1))) for m in CURSOR_ADDRESS.finditer(data)] + [(len(data), None)]
    kept = [data[:starts[0][0]]]
    for (at, row), (end, _) in zip(starts, starts[1:]):
        if row < STATUS_ROW:
            kept.append(data[at:end])
    return b"".join(kept)


def status_text(data):
    """The printable text of the output's runs on the status row."""
    shown = []
    for match in re.finditer(rb"\x1b\[25;\d+H((?:(?!\x1b\[\d+;\d+H).)*)", data, re.S):
        shown.append(re.sub(rb"\x1b(\[[0-9;?]*[A-Za-z]|\([0-9A-Z])", b"", match.group(1)))
    return b"".join(shown).decode("utf-8", "replace").strip()


def measure(tree, database, dump):
    args = [sys.executable, PTYMETER, "-n", str(RUNS), "--summary", "--dump", dump, "--cwd", tree,
            "--env", "LANG=C.UTF-8", "--env", f"LUMO_SOFTWARE_DB={database}", "-k", KEYS, "--", LUMO]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    return json.loads(out)["median"]


def dumped(dump, run, position):
    names = [n for n in os.listdir(dump) if n.startswith(f"run{run}-{position:02d}-")]
    with open(os.path.join(dump, names[0]), "rb") as f:
        return f.read()


def main():
    if not os.path.isfile(INSTALLED):
        print(f"{INSTALLED} is not installed: apt-get install --no-install-recommends openmsx-data")
        return 2
    scratch = tempfile.mkdtemp(prefix="")
    try:
        tree = os.path.join(scratch, "tree")
        os.makedirs(tree)
        with open(os.path.join(tree, "big.rom"), "wb") as f:
            f.write(random.Random(4).randbytes(CARTRIDGE_BYTES))
        empty = os.path.join(scratch, "empty.xml")
        open(empty, "w").close()

        with_db = measure(tree, INSTALLED, os.path.join(scratch, "installed"))
        without = measure(tree, empty, os.path.join(scratch, "empty"))

        same_rows = True
        same_first_paint = True
        for run in range(1, RUNS + 1):
            for position in (FIRST_OPENING, NEXT_OPENING):
                a = dumped(os.path.join(scratch, "installed"), run, position)
                b = dumped(os.path.join(scratch, "empty"), run, position)
                same_rows &= rows_above_status(a) == rows_above_status(b)
            same_first_paint &= (dumped(os.path.join(scratch, "installed"), run, 0) ==
                                 dumped(os.path.join(scratch, "empty"), run, 0))
        status_with = status_text(dumped(os.path.join(scratch, "installed"), 1, FIRST_OPENING))
        status_without = status_text(dumped(os.path.join(scratch, "empty"), 1, FIRST_OPENING))

        first = [m["by_position"][FIRST_OPENING - 1]["settle_ms"] for m in (with_db, without)]
        again = [m["by_position"][NEXT_OPENING - 1]["settle_ms"] for m in (with_db, without)]
        print(f"4 MB cartridge, medians of {RUNS} runs (ms: key written to the last byte of the answer)")
        print(f"{'':28}{'installed db':>14}{'empty file':>14}{'mark':>8}")
        print(f"{'first paint, ms':28}{with_db['first_paint_ms']!s:>14}{without['first_paint_ms']!s:>14}")
        print(f"{'first opening, ms':28}{first[0]!s:>14}{first[1]!s:>14}{FIRST_MARK_MS:>8}")
        print(f"{'next opening, ms':28}{again[0]!s:>14}{again[1]!s:>14}{NEXT_MARK_MS:>8}")
        print(f"{'rows 1-24 the same bytes':28}{'yes' if same_rows else 'NO':>14}")
        print(f"{'first paint the same bytes':28}{'yes' if same_first_paint else 'NO':>14}")
        print(f"status row, installed db: {status_with}")
        print(f"status row, empty file:   {status_without}")

        marks = [
            (first[0] is not None and first[0] <= FIRST_MARK_MS,
             f"the first opening with the database takes more than {FIRST_MARK_MS} ms"),
            (again[0] is not None and again[0] <= NEXT_MARK_MS,
             f"the next opening with the database takes more than {NEXT_MARK_MS} ms"),
            (same_rows, "rows 1 to 24 differ with the database"),
            (same_first_paint, "the first paint differs with the database"),
            (status_with != status_without, "the status row says the same with and without the database"),
        ]
        return report([missed for met, missed in marks if not met])
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
