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

import fcntl
import os
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
LUMO = os.path.join(BUILD, "lumo")
DOS_PROGRAM = os.path.join(BUILD, "dos_stand_in.exe")
SIZES = [200, 2000, 20000]
MARKED = {2000, 20000}
MARK = 0.15
RUNS = 5
# A screen counts as painted once nothing more has come for this long.
QUIET_SECONDS = 0.25
TIMEOUT_SECONDS = 60
ENTER, END, F10 = b"\r", b"\x1b[F", b"\x1b[21~"

STUB = """#!/bin/sh
printf x > "$LUMO_BENCH_FIFO"
"""


class Pty:
    """A program on a pseudo-terminal of 80x25."""

    def __init__(self, command, cwd, env):
        self.pid, self.fd = os.forkpty()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                os.chdir(cwd)
                os.execve(command[0], command, env)
            finally:
                os._exit(127)

    def read_until_quiet(self, also=None):
        """Reads until nothing has come for QUIET_SECONDS; the time of the
        last byte. With `also` (a file descriptor), returns as soon as it can
        be read: (None, its time)."""
        last = time.monotonic()
        deadline = last + TIMEOUT_SECONDS
        while time.monotonic() < deadline:
            watched = [self.fd] + ([also] if also is not None else [])
            ready, _, _ = select.select(watched, [], [], QUIET_SECONDS)
            now = time.monotonic()
            if also is not None and also in ready:
                return None, now
            if not ready:
                if also is None:
                    return last
                continue
            try:
                if not os.read(self.fd, 65536):
                    return last
            except OSError:
                return last
            last = now
        raise RuntimeError("the program never settled")

    def send(self, data):
        os.write(self.fd, data)

    def close(self):
        try:
            os.kill(self.pid, 9)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def games_directory(size):
    """A directory under /tmp with korb-dos.exe and `size` - 1 cartridges."""
    directory = tempfile.mkdtemp(prefix="lumo-bench-", dir="/tmp")
    shutil.copyfile(DOS_PROGRAM, os.path.join(directory, "korb-dos.exe"))
    for number in range(size - 1):
        with open(os.path.join(directory, f"Game number {number:05d} (disk).rom"), "wb") as f:
            f.write(b"AB")
    return directory


def lumo_launches(directory, env, fifo):
    """[(to exec, after)] in seconds, one for each of RUNS launches."""
    term = Pty([LUMO], directory, env)
    times = []
    try:
        term.read_until_quiet()
        for _ in range(RUNS):
            term.send(ENTER)
            term.read_until_quiet()
            term.send(END)
            term.read_until_quiet()
            pressed = time.monotonic()
            term.send(ENTER)
            _, started = term.read_until_quiet(also=fifo)
            os.read(fifo, 16)
            painted = term.read_until_quiet()
            times.append((started - pressed, painted - started))
        term.send(F10)
    finally:
        term.close()
    return times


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
    scratch = tempfile.mkdtemp(prefix="lumo-bench-", dir="/tmp")
    stubs = os.path.join(scratch, "bin")
    home = os.path.join(scratch, "home")
    os.makedirs(stubs)
    os.makedirs(home)
    with open(os.path.join(stubs, "dosbox"), "w") as f:
        f.write(STUB)
    os.chmod(os.path.join(stubs, "dosbox"), 0o755)
    fifo_path = os.path.join(scratch, "started")
    os.mkfifo(fifo_path)
    # Open for writing too, so that it never reads as ended between launches.
    fifo = os.open(fifo_path, os.O_RDWR | os.O_NONBLOCK)
    base = {"HOME": home, "LANG": "C.UTF-8", "TERM": "xterm-256color", "SDL_VIDEODRIVER": "dummy",
            "SDL_AUDIODRIVER": "dummy", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    lumo_env = dict(base, PATH=stubs + ":" + base["PATH"], LUMO_BENCH_FIFO=fifo_path)
    rows = []
    failures = []
    try:
        dosbox = statistics.median(dosbox_start_ups(base))
        for size in SIZES:
            directory = games_directory(size)
            try:
                launches = lumo_launches(directory, lumo_env, fifo)
            finally:
                shutil.rmtree(directory, ignore_errors=True)
            to_exec = statistics.median(t for t, _ in launches)
            after = statistics.median(a for _, a in launches)
            share = (to_exec + after) / dosbox
            rows.append((size, to_exec, after, share))
            if size in MARKED and share > MARK:
                failures.append(f"{size} files: Lumo's {1000 * (to_exec + after):.1f} ms is {100 * share:.1f}% of "
                                f"DOSBox's start-up, more than {100 * MARK:.0f}%")
    finally:
        os.close(fifo)
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"DOSBox's own start-up (headless, a DOS program that exits): {1000 * dosbox:.1f} ms")
    print(f"{'files':>7}  {'to exec ms':>10}  {'after ms':>9}  {'Lumo ms':>8}  {'of DOSBox':>9}  mark")
    for size, to_exec, after, share in rows:
        mark = f"<= {100 * MARK:.0f}%" if size in MARKED else "-"
        print(f"{size:>7}  {1000 * to_exec:>10.1f}  {1000 * after:>9.1f}  {1000 * (to_exec + after):>8.1f}  "
              f"{100 * share:>8.1f}%  {mark}")
    print(f"(medians of {RUNS}; 'after' ends with {1000 * QUIET_SECONDS:.0f} ms of quiet, not counted)")
    for failure in failures:
        print("MISSED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
