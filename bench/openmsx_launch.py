#!/usr/bin/env python3
"""Lumo's own time around an openMSX launch, beside openMSX's own start-up.

For game directories under /tmp of 200, 2,000 and 20,000 files, without a
korb-dos.exe, the launcher runs in a pseudo-terminal of its own with a
display set and a stub `openmsx` first on PATH, a script that tells a FIFO
it has started and exits at once. Measured, medians of RUNS launches each:
  to exec   the Enter key that launches the last game in the picker, to the
            stub's start (the stub's shell start-up counts against Lumo)
  after     the stub's start, to the last byte of the main menu painted
            again (nothing more for QUIET_SECONDS)
and openMSX itself under SDL's dummy driver, on C-BIOS_MSX2+ with a
cartridge, from its start to its first frame (told by a Tcl script of its
own). Prints one table and exits non-zero when Lumo's time (to exec plus
after) is more than MARK of openMSX's start-up at 2,000 files.

Usage: bench/openmsx_launch.py [BUILD_DIR]
"""

import os
import select
import shutil
import statistics
import subprocess
import sys
import time

from launch_timing import RUNS, TIMEOUT_SECONDS, Scratch, compare_launches, games_directory

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
LUMO = os.path.join(BUILD, "lumo")
CARTRIDGE = os.path.join(BUILD, "roms", "text.rom")
SIZES = [200, 2000, 20000]
MARKED = {2000}
MARK = 0.20

FIRST_FRAME = """after frame {
  set fifo [open $::env(LUMO_BENCH_FIFO) w]
  puts -nonewline $fifo x
  close $fifo
  exit
}
"""


def openmsx_start_ups(env, fifo_path, fifo):
    """openMSX's time from its start to its first frame, RUNS times."""
    times = []
    for _ in range(RUNS):
        began = time.monotonic()
        child = subprocess.Popen(["openmsx", "-machine", "C-BIOS_MSX2+", "-cart", CARTRIDGE],
                                 env=dict(env, LUMO_BENCH_FIFO=fifo_path), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        ready, _, _ = select.select([fifo], [], [], TIMEOUT_SECONDS)
        framed = time.monotonic()
        if not ready:
            child.kill()
            raise RuntimeError("openMSX showed no frame")
        os.read(fifo, 16)
        times.append(framed - began)
        child.wait(timeout=TIMEOUT_SECONDS)
    return times


def main():
    if not shutil.which("openmsx"):
        print("openmsx is not installed (on Debian: sudo apt install openmsx cbios)")
        return 2
    scratch = Scratch("openmsx")
    home = scratch.home
    framed_home = os.path.join(scratch.path, "openmsx-framed")
    os.makedirs(os.path.join(framed_home, "share", "scripts"))
    with open(os.path.join(framed_home, "share", "scripts", "first_frame.tcl"), "w") as f:
        f.write(FIRST_FRAME)
    base = {"HOME": home, "LANG": "C.UTF-8", "TERM": "xterm-256color", "SDL_VIDEODRIVER": "dummy",
            "SDL_AUDIODRIVER": "dummy", "DISPLAY": ":99", "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "OPENMSX_HOME": os.path.join(home, ".openMSX"), "XDG_STATE_HOME": os.path.join(home, "state")}
    try:
        openmsx = statistics.median(openmsx_start_ups(dict(base, OPENMSX_HOME=framed_home), scratch.fifo_path,
                                                      scratch.fifo))
        print(f"openMSX's own start-up (dummy video driver, to its first frame): {1000 * openmsx:.1f} ms")
        failures = compare_launches(LUMO, "openMSX", openmsx, SIZES, MARKED, MARK, games_directory,
                                    scratch.lumo_environment(base), scratch.fifo)
    finally:
        scratch.remove()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
