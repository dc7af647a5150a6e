#!/usr/bin/env python3
"""Whole runs of the launcher in a pseudo-terminal, side by side with dialog.

Measures with bench/ptymeter.py: the first
paint of the main menu, the bytes a Down sends, and how soon Esc is answered.
Prints one table and exits non-zero when lumo misses a mark:
  first paint no slower than dialog --menu's in the same run,
  a Down in the main menu at most 110 bytes,
  Esc answered within 50 ms.

Usage: bench/launcher_pty.py [BUILD_DIR]
(dialog and whiptail, where installed, are measured beside it:
 apt-get install dialog whiptail)
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PTYMETER = os.path.join(ROOT, "bench", "ptymeter.py")
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
LUMO = os.path.join(BUILD, "lumo")
RUNS = "7"


def measure(keys, command, cwd):
    out = subprocess.run(
        [sys.executable, PTYMETER, "-n", RUNS, "--warmup", "1", "--summary",
         "--env", "LANG=C.UTF-8", "--env", "LC_ALL=C.UTF-8", "--cwd", cwd, "-k", keys, "--", *command],
        check=True, capture_output=True, text=True).stdout
    return json.loads(out)["median"]


def report(failures):
    """Prints each mark missed; the exit status of the benchmark."""
    for f in failures:
        print("MISSED:", f)
    return 1 if failures else 0


def main():
    tree = tempfile.mkdtemp(prefix="")
    try:
        # Down*5 then Up*5 moves the highlight; F10 ends lumo.
        lumo = measure("down*5 up*5 f10", [LUMO], tree)
        # Esc in the game picker puts the main menu back; Esc on the main
        # menu itself paints the same screen again, so nothing would be sent.
        lumo_esc = measure("enter esc f10", [LUMO], tree)
        items = ["1", "Load game (default)", "2", "Load game (setup)", "3", "Start MSX1",
                 "4", "Start MSX2", "5", "Setup", "6", "Quit"]
        dialog = whiptail = None
        if shutil.which("dialog"):
            dialog = measure("down*5 up*5 esc", ["dialog", "--menu", "MAIN MENU", "12", "40", "6", *items], tree)
        if shutil.which("whiptail"):
            whiptail = measure("esc", ["whiptail", "--menu", "MAIN MENU", "14", "40", "6", *items], tree)
        down = lumo["by_key"]["down"]
        esc = lumo_esc["by_key"]["esc"]
        rows = [
            ("first paint, ms", lumo["first_paint_ms"], dialog and dialog["first_paint_ms"]),
            ("first paint, bytes", lumo["first_paint_bytes"], dialog and dialog["first_paint_bytes"]),
            ("Down, bytes", down["bytes"], dialog and dialog["by_key"]["down"]["bytes"]),
            ("Down, ms to settle", down["settle_ms"], dialog and dialog["by_key"]["down"]["settle_ms"]),
            ("Esc, ms to first byte", esc["first_ms"], dialog and dialog["by_key"]["esc"]["first_ms"]),
        ]
        print("(None: no answer within ptymeter's 500 ms response timeout)")
        print(f"{'':24}{'lumo':>12}{'dialog':>12}")
        for name, a, b in rows:
            print(f"{name:24}{a!s:>12}{b!s:>12}")
        if whiptail:
            print(f"{'whiptail Esc, ms':24}{whiptail['by_key']['esc']['first_ms']!s:>24}")
        failures = []
        if dialog and lumo["first_paint_ms"] > dialog["first_paint_ms"]:
            failures.append("first paint slower than dialog's")
        if down["bytes"] > 110:
            failures.append("a Down sends more than 110 bytes")
        if esc["first_ms"] is None or esc["first_ms"] > 50:
            failures.append("Esc answered later than 50 ms")
        return report(failures)
    finally:
        shutil.rmtree(tree, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
