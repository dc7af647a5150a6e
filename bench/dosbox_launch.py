#!/usr/bin/env python3
"""Lumo's own time around a DOS launch, beside DOSBox's own start-up.

For game directories under /tmp of 200, 2,000 and 20,000 files, the launcher
runs in a pseudo-terminal of its own with a DOS korb-dos.exe and a stub
`dosbox` first on PATH, a script that tells a FIFO it has started and exits
at once. Measured, medians of RUNS launches each:
  to exec   the Enter key that launches the last game in the picker, to the
            stub's start (the stub's shell start-up counts against Lumo)
  after     the stub's start, to the last byte of the main menu painted
            again (nothing more for QUIET_SECONDS)
and DOSBox itself, headless, running a DOS program that exits, from its
start to its end. Prints one table and exits non-zero when Lumo's time (to
exec plus after) is more than MARK of DOSBox's start-up at 2,000 files or at
20,000 (where D: holds only the game's kin).

Usage: bench/dosbox_launch.py [BUILD_DIR]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from launch_timing import RUNS, TIMEOUT_SECONDS, Scratch, compare_launches, games_directory

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
LUMO = os.path.join(BUILD, "lumo")
DOS_PROGRAM = os.path.join(BUILD, "dos_stand_in.exe")
SIZES = [200, 2000, 20000]
MARKED = {2000, 20000}
MARK = 0.15


def dosbox_start_ups(env):
    """DOSBox's time from its start to its end, running a DOS program that
    exits, RUNS times."""
    drive = tempfile.mkdtemp(prefix="lumo-bench-", dir="/tmp")
    shutil.copyfile(DOS_PROGRAM, os.path.join(drive, "PROGRAM.EXE"))
    times = []
    try:
        for _ in range(RUNS):
            began = time.monotonic()
            subprocess.run(["dosbox", "-noautoexec", "-c", f"MOUNT C {drive}", "-c", "C:", "-c", "PROGRAM.EXE",
                            "-c", "EXIT"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=True, timeout=TIMEOUT_SECONDS)
            times.append(time.monotonic() - began)
    finally:
        shutil.rmtree(drive, ignore_errors=True)
    return times


def main():
    if not shutil.which("dosbox"):
        print("dosbox is not installed (on Debian: sudo apt install dosbox)")
        return 2
    scratch = Scratch("dosbox")
    base = {"HOME": scratch.home, "LANG": "C.UTF-8", "TERM": "xterm-256color", "SDL_VIDEODRIVER": "dummy",
            "SDL_AUDIODRIVER": "dummy", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    try:
        dosbox = statistics.median(dosbox_start_ups(base))
        print(f"DOSBox's own start-up (headless, a DOS program that exits): {1000 * dosbox:.1f} ms")
        failures = compare_launches(LUMO, "DOSBox", dosbox, SIZES, MARKED, MARK,
                                    lambda size: games_directory(size, DOS_PROGRAM), scratch.lumo_environment(base),
                                    scratch.fifo)
    finally:
        scratch.remove()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
