#!/usr/bin/env python3
"""Entering a directory of 20,000 game files, side by side with `ls -l` on it.

Measures with ../shared/tools/ptymeter.py (next to the checkout), as
bench/launcher_pty.py does, in a pseudo-terminal of 80x25: the time from the
Enter key on the directory's row to the last byte of its listing on the
terminal, the same directory listed by `ls -l` in the same run, and how soon
type-ahead answers a key in that listing. Prints one table and exits non-zero
when lumo misses a mark:
  entering the directory takes at most half of ls -l's time,
  a type-ahead key is answered, to its last byte, within 5 ms.

Usage: bench/browser_enter.py [BUILD_DIR]
"""

import os
import random
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from launcher_pty import LUMO, measure, report  # noqa: E402

FILES = 20000

# Long names, with spaces and brackets, that all need DOS aliases.
WORDS = ["Metal", "Gear", "Knightmare", "Penguin", "Adventure", "Dragon", "Quest", "Space",
         "Manbow", "Nemesis", "Gradius", "Salamander", "Aleste", "Snatcher", "Vampire", "Killer",
         "Golvellius", "Zanac", "Eggerland", "Mystery", "Castle", "Xak", "Ys", "Undeadline"]

# Main menu Enter opens the picker on the start directory, "b" selects BIG,
# Enter lists it; a space clears the type-ahead text "b", which stays in
# force across the listing; then type-ahead, and F10 ends everything. Each
# type-ahead key moves the highlight (S, SN, S, SP, S: Salamander, Snatcher,
# Salamander, Space, Salamander), so that each has an answer to measure.
ENTER_KEY = 2
TYPE_AHEAD = ["s", "n", "backspace", "p", "backspace"]
KEYS = " ".join(["enter", "b", "enter", "space"] + TYPE_AHEAD + ["f10"])


def make_tree(start):
    big = os.path.join(start, "big")
    os.makedirs(big)
    rng = random.Random(20000)
    for i in range(FILES):
        title = " ".join(rng.sample(WORDS, 3))
        name = f"{title} {i:05d} (disk {i % 3 + 1}).dsk" if i % 3 == 0 else f"{title} {i:05d}.rom"
        with open(os.path.join(big, name), "wb") as f:
            f.truncate(rng.randrange(1 << 20))
    return big


def main():
    tree = tempfile.mkdtemp(prefix="lumo-bench-")
    try:
        start = os.path.join(tree, "start")
        big = make_tree(start)
        lumo = measure(KEYS, [LUMO], start)
        ls = measure("", ["ls", "-l", big], start)

        keys = lumo["by_position"]
        enter_ms = keys[ENTER_KEY]["settle_ms"]
        ahead = keys[ENTER_KEY + 2:ENTER_KEY + 2 + len(TYPE_AHEAD)]
        ahead_ms = max(k["settle_ms"] or 0 for k in ahead)
        ls_ms = ls["first_paint_ms"]
        print(f"{'':36}{'ms':>10}")
        print(f"{'lumo: Enter to the listing':36}{enter_ms!s:>10}")
        print(f"{'ls -l: whole listing':36}{ls_ms!s:>10}")
        print(f"{'lumo: slowest type-ahead key':36}{ahead_ms!s:>10}")
        for k in ahead:
            print(f"{'  ' + k['key']:36}{k['settle_ms']!s:>10}")
        failures = []
        if enter_ms is None or enter_ms > ls_ms / 2:
            failures.append("entering the directory takes more than half of ls -l's time")
        if any(k["settle_ms"] is None or k["settle_ms"] > 5 for k in ahead):
            failures.append("a type-ahead key answered later than 5 ms")
        return report(failures)
    finally:
        shutil.rmtree(tree, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
