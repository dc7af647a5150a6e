#!/usr/bin/env python3
"""The demo as a newcomer first runs it: on a fresh clone of this checkout's
last commit, scripts/demo builds lumo and starts it in tmux at 80x25; a
change is saved on its setup screen and the program ends. The save must land
in the demo's own copy (build-demo/demo/KORB-DOS.CFG), and the clone's
`git status` must be clean afterwards.

Usage: tests/e2e/demo_in_clone.py [SCRATCH_DIR]
Exits non-zero, saying why, when either does not hold.
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The demo builds lumo before it starts: a minute or two on a small machine.
BUILD_SECONDS = 600


# The setup screen's RAM row once its last choice is taken.
RAM_CHANGED = "RAM".ljust(23) + "512k"


def save_a_setup_change(term):
    """From the main menu: Setup, RAM set to its last choice, the save row."""
    term.wait_for("MAIN MENU", timeout=BUILD_SECONDS)
    term.send_text("se")
    term.send("Enter")
    term.wait_for("║ SETUP ")
    for _ in range(2):
        term.send("Down")
    term.send("Enter")
    term.send("End")
    term.send("Enter")
    term.wait_for(RAM_CHANGED)
    term.send("End")
    term.send("Enter")
    term.wait_until(lambda rows: "║ SETUP " not in "".join(rows), what="setup screen closed")
    term.wait_for("MAIN MENU")
    term.send("F10")
    return term.exit_status()


def main():
    scratch = sys.argv[1] if len(sys.argv) > 1 else None
    work = tempfile.mkdtemp(prefix="lumo-demo-", dir=scratch)
    try:
        clone = os.path.join(work, "lumo")
        subprocess.run(["git", "clone", "--quiet", ROOT, clone], check=True)
        failures = []
        with harness.Terminal([os.path.join(clone, "scripts", "demo")], cwd=clone) as term:
            try:
                status = save_a_setup_change(term)
            except AssertionError as failure:
                # A demo that fails to build ends at once, with the build's error.
                failures.append(str(failure))
                status = None
        if status:
            failures.append(f"the demo ended with {status}")
        saved = os.path.join(clone, "build-demo", "demo", "KORB-DOS.CFG")
        if not os.path.exists(saved) or os.path.getsize(saved) == 0:
            failures.append("the setup screen's save is not in build-demo/demo/KORB-DOS.CFG")
        changes = subprocess.run(["git", "-C", clone, "status", "--porcelain", "--ignored=no"], check=True,
                                 capture_output=True, text=True).stdout
        if changes:
            failures.append("git status after the demo:\n" + changes)
        for failure in failures:
            print(f"demo: {failure}")
        if not failures:
            print("demo: the save went to build-demo/demo/, and the clone's git status is clean")
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
