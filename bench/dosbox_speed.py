#!/usr/bin/env python3
"""The speed that DOSBox gives a DOS emulator that Lumo starts.

A CPU-bound DOS korb-dos.exe (emulator/tests/dos_loop_turns.asm) counts the
turns of a short loop for one second of the BIOS clock, as an emulator of
its day takes all the processor it is given. Lumo starts it from Start MSX1,
in tmux at 80x25 with headless DOSBox, RUNS times each:
  lumo's default       no dosbox.conf in the start directory: full speed
  dosbox.conf's auto   a start directory dosbox.conf whose [cpu] section
                       says cycles=auto, DOSBox's own default, which Lumo
                       leaves as the user's choice
Prints the median turns of each, and exits non-zero when the default is not
at least MARK times DOSBox's auto.

Usage: bench/dosbox_speed.py [BUILD_DIR]
"""

import os
import shutil
import statistics
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
os.environ["LUMO_BUILD_DIR"] = BUILD
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

LUMO = harness.binary("lumo")
RUNS = 3
MARK = 2
DOSBOX_SECONDS = 30
CASES = [
    ("lumo's default", None),
    ("dosbox.conf's auto", b"[cpu]\ncycles=auto\n"),
]


def turns(start, env, settings):
    """One launch's count of loop turns."""
    path = os.path.join(start, "dosbox.conf")
    if settings is None:
        if os.path.exists(path):
            os.unlink(path)
    else:
        with open(path, "wb") as f:
            f.write(settings)
    record = os.path.join(start, harness.DOS_TURNS)
    if os.path.exists(record):
        os.unlink(record)
    with harness.Terminal([LUMO], cwd=start, env=env) as term:
        term.wait_for("MAIN MENU")
        term.send_text("s")
        term.send("Enter")
        term.wait_until(lambda s: harness.read_dos_turns(start) is not None, timeout=DOSBOX_SECONDS,
                        what="the loop's count")
        term.wait_for("MAIN MENU", timeout=DOSBOX_SECONDS)
        term.send("F10")
        term.exit_status()
    return harness.read_dos_turns(start)


def main():
    work = tempfile.mkdtemp(prefix="")
    try:
        start = os.path.join(work, "start")
        home = os.path.join(work, "home")
        os.makedirs(start)
        os.makedirs(home)
        harness.write_dos_stand_in(start, program="dos_loop_turns.exe")
        env = harness.dosbox_environment(home)
        medians = {}
        print(f"{'DOSBox speed':<20} {'loop turns in a second (median of ' + str(RUNS) + ')':>44}")
        for name, settings in CASES:
            counts = [turns(start, env, settings) for _ in range(RUNS)]
            medians[name] = statistics.median(counts)
            print(f"{name:<20} {medians[name]:>44,.0f}")
        default, auto = (medians[name] for name, _ in CASES)
        print(f"the default is {default / auto:.1f} times DOSBox's auto (mark: {MARK})")
        return 0 if default >= MARK * auto else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
