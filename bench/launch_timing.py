"""What the launch benchmarks share: the launcher on a pseudo-terminal of its
own, a directory of games, and the times around a launch, measured against
a stub emulator that tells a FIFO it has started and exits at once."""

import fcntl
import os
import select
import shutil
import statistics
import struct
import tempfile
import termios
import time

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


def games_directory(size, emulator=None):
    """A directory under /tmp with `size` - 1 cartridges, and the file
    `emulator` copied in as korb-dos.exe, where one is given."""
    directory = tempfile.mkdtemp(prefix="lumo-bench-", dir="/tmp")
    if emulator:
        shutil.copyfile(emulator, os.path.join(directory, "korb-dos.exe"))
    for number in range(size - 1):
        with open(os.path.join(directory, f"Game number {number:05d} (disk).rom"), "wb") as f:
            f.write(b"AB")
    return directory


def stub_emulator(directory, name):
    """The stub emulator `name` in `directory`, which writes to the FIFO that
    LUMO_BENCH_FIFO names as it starts, and exits."""
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write(STUB)
    os.chmod(path, 0o755)


def lumo_launches(lumo, directory, env, fifo):
    """[(to exec, after)] in seconds, one for each of RUNS launches of the
    last game in the picker: from the Enter key to the stub's start, and from
    that to the main menu painted again."""
    term = Pty([lumo], directory, env)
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


class Scratch:
    """A scratch directory under /tmp for one benchmark: bin/ with a stub
    `emulator` that Lumo finds first, a home, and the FIFO that the stub
    tells of its start, open for reading (and for writing too, so that it
    never reads as ended between launches)."""

    def __init__(self, emulator):
        self.path = tempfile.mkdtemp(prefix="lumo-bench-", dir="/tmp")
        self.stubs = os.path.join(self.path, "bin")
        self.home = os.path.join(self.path, "home")
        os.makedirs(self.stubs)
        os.makedirs(self.home)
        stub_emulator(self.stubs, emulator)
        self.fifo_path = os.path.join(self.path, "started")
        os.mkfifo(self.fifo_path)
        self.fifo = os.open(self.fifo_path, os.O_RDWR | os.O_NONBLOCK)

    def lumo_environment(self, base):
        """`base` with the stub first in PATH and the FIFO named for it."""
        return dict(base, PATH=self.stubs + ":" + base["PATH"], LUMO_BENCH_FIFO=self.fifo_path)

    def remove(self):
        os.close(self.fifo)
        shutil.rmtree(self.path, ignore_errors=True)


def compare_launches(lumo, name, start_up, sizes, marked, mark, directory_of, env, fifo):
    """Lumo's time around a launch in a games directory of each size (made by
    `directory_of`, removed after), beside the emulator `name`'s own start-up
    of `start_up` seconds; prints the table and returns what missed `mark`,
    Lumo's share of the start-up at the sizes `marked`."""
    rows = []
    failures = []
    for size in sizes:
        directory = directory_of(size)
        try:
            launches = lumo_launches(lumo, directory, env, fifo)
        finally:
            shutil.rmtree(directory, ignore_errors=True)
        to_exec = statistics.median(t for t, _ in launches)
        after = statistics.median(a for _, a in launches)
        share = (to_exec + after) / start_up
        rows.append((size, to_exec, after, share))
        if size in marked and share > mark:
            failures.append(f"{size} files: Lumo's {1000 * (to_exec + after):.1f} ms is {100 * share:.1f}% of "
                            f"{name}'s start-up, more than {100 * mark:.0f}%")
    column = f"of {name}"
    print(f"{'files':>7}  {'to exec ms':>10}  {'after ms':>9}  {'Lumo ms':>8}  {column:>10}  mark")
    for size, to_exec, after, share in rows:
        shown = f"<= {100 * mark:.0f}%" if size in marked else "-"
        print(f"{size:>7}  {1000 * to_exec:>10.1f}  {1000 * after:>9.1f}  {1000 * (to_exec + after):>8.1f}  "
              f"{100 * share:>9.1f}%  {shown}")
    print(f"(medians of {RUNS}; 'after' ends with {1000 * QUIET_SECONDS:.0f} ms of quiet, not counted)")
    for failure in failures:
        print("MISSED:", failure)
    return failures
