"""Drives real programs in real terminals: tmux sessions of a given size.

Every end-to-end test starts the program under test in a detached tmux
session on a private tmux server, sends keys with send-keys and reads the
screen back with capture-pane.
"""

import itertools
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

BUILD_DIR = os.path.abspath(os.environ.get(
    "LUMO_BUILD_DIR",
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build")))

# A command line that every run of the program under test is started through,
# such as "valgrind --leak-check=full": the program then runs many times
# slower, so waits grow with it and tests that time the program skip.
WRAPPER = shlex.split(os.environ.get("LUMO_E2E_WRAPPER", ""))
SLOWDOWN = 10 if WRAPPER else 1
# How often a wait looks at the screen; also how long a screen must stay the
# same to count as settled.
POLL_SECONDS = 0.05 if WRAPPER else 0.02
# Each terminal's runs can be told apart by LUMO_E2E_RUN in their environment
# (valgrind's --log-file=%q{LUMO_E2E_RUN}.log, say): the test script's name
# and the terminal's number.
_runs = itertools.count(1)


def binary(name="lumo"):
    """Path of an executable of the build under test."""
    for sub in ("", "launcher", "console", "console/tests"):
        path = os.path.join(BUILD_DIR, sub, name)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    raise FileNotFoundError(f"{name} not found under {BUILD_DIR}")


def wrapped(command):
    """`command` as it is to be run: through WRAPPER where its program is the
    program under test."""
    if WRAPPER and command and os.path.realpath(command[0]) == os.path.realpath(binary("lumo")):
        return WRAPPER + list(command)
    return list(command)


def shell_command(command):
    """`command`, wrapped, as words for a shell's command line."""
    return " ".join(shell_quote(word) for word in wrapped(command))


def descendants(pid):
    """Process ids of every descendant of `pid`, parents before children."""
    found = []
    children = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split()
    for child in map(int, children):
        found.append(child)
        found.extend(descendants(child))
    return found


def write_stand_in(directory, record, name="korb-dos.exe"):
    """Puts the stand-in emulator into `directory` under `name`; each run of it
    appends its argument vector and working directory to `record`. Its exit
    status is STAND_IN_STATUS of its environment (0 without it)."""
    path = os.path.join(directory, name)
    shutil.copyfile(binary("stand_in_emulator"), path)
    os.chmod(path, 0o755)
    with open(path + ".record", "w") as f:
        f.write(record + "\n")
    return path


def read_launches(record):
    """[(argv list of bytes, cwd bytes), ...] recorded by the stand-in."""
    if not os.path.exists(record):
        return []
    with open(record) as f:
        lines = f.read().splitlines()
    launches = []
    i = 0
    while i < len(lines):
        argc = int(lines[i].split()[1])
        argv = [bytes.fromhex(a) for a in lines[i + 1:i + 1 + argc]]
        cwd = bytes.fromhex(lines[i + 1 + argc])
        launches.append((argv, cwd))
        i += argc + 2
    return launches


class Terminal:
    """One program running in a tmux pane of a fixed size."""

    def __init__(self, command, cwd=None, cols=80, rows=25, env=None, term="xterm-256color"):
        self.socket = os.path.join(tempfile.gettempdir(), f"lumo-e2e-{uuid.uuid4().hex}")
        self.name = "t"
        self.status_file = self.socket + ".status"
        script_name = os.path.splitext(os.path.basename(sys.argv[0]))[0]
        full_env = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TERM": term,
                    "LUMO_E2E_RUN": f"{script_name}.{next(_runs)}"}
        if env:
            full_env.update(env)
        exports = " ".join(f"{k}={shell_quote(v)}" for k, v in full_env.items())
        cmd = shell_command(command)
        # The pane stays after the program ends so that its last screen and
        # its exit status can still be read.
        script = f"export {exports}; {cmd}; echo $? > {shell_quote(self.status_file)}"
        self.cols = cols
        # The options are set before the session starts, so that they hold even
        # for a program that ends at once; the pane stays after the program
        # ends so that its last screen can still be read.
        self.conf = self.socket + ".conf"
        with open(self.conf, "w") as f:
            f.write("set -g remain-on-exit on\nset -g status off\nset -sg escape-time 0\n")
        self._tmux("-f", self.conf, "new-session", "-d", "-s", self.name,
                   "-x", str(cols), "-y", str(rows), "-c", cwd or os.getcwd(),
                   "sh", "-c", script)
        self._tmux("resize-window", "-t", self.name, "-x", str(cols), "-y", str(rows))

    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-S", self.socket, *args], check=check,
                              capture_output=True, text=True)

    def send(self, *keys):
        """tmux key names (Enter, Escape, F10, Down, C-c) or literal text."""
        for key in keys:
            self._tmux("send-keys", "-t", self.name, key)

    def send_text(self, text):
        self._tmux("send-keys", "-t", self.name, "-l", text)

    def screen(self):
        """The pane as a list of rows of text, each padded to the pane's width
        (tmux does not keep blanks that were cleared rather than written)."""
        out = self._tmux("capture-pane", "-p", "-N", "-t", self.name).stdout
        rows = out.split("\n")
        rows = rows[:-1] if rows and rows[-1] == "" else rows
        return [r.ljust(self.cols) for r in rows]

    def screen_with_escapes(self):
        """The pane with its colours, as capture-pane -e gives it."""
        return self._tmux("capture-pane", "-p", "-e", "-t", self.name).stdout

    def wait_for(self, text, timeout=10.0):
        """Waits until `text` shows somewhere on the settled screen; returns the screen."""
        return self.wait_until(lambda rows: any(text in row for row in rows), timeout,
                               what=f"{text!r} on screen")

    def wait_until(self, predicate, timeout=10.0, what="condition"):
        """Waits until `predicate` holds for the screen and the screen has
        settled: two captures in a row agree, for a program may still be
        sending the rest of a picture when a part of it shows. Returns it."""
        deadline = time.monotonic() + timeout * SLOWDOWN
        last = None
        while True:
            rows = self.screen()
            if rows == last and predicate(rows):
                return rows
            if time.monotonic() > deadline:
                raise AssertionError(f"{what} not met:\n" + "\n".join(rows))
            last = rows
            time.sleep(POLL_SECONDS)

    def exit_status(self, timeout=10.0):
        """Waits for the program to end and returns its exit status."""
        deadline = time.monotonic() + timeout * SLOWDOWN
        while not os.path.exists(self.status_file) or os.path.getsize(self.status_file) == 0:
            if time.monotonic() > deadline:
                raise AssertionError("program did not end:\n" + "\n".join(self.screen()))
            time.sleep(0.02)
        with open(self.status_file) as f:
            return int(f.read().strip())

    def pane_pid(self):
        return int(self._tmux("display-message", "-p", "-t", self.name, "#{pane_pid}").stdout)

    def resize(self, cols, rows):
        self._tmux("resize-window", "-t", self.name, "-x", str(cols), "-y", str(rows))

    def close(self):
        # What still runs in the pane ends on the hang-up; it is waited for, so
        # that nothing of this terminal outlives the test (a wrapper may still
        # be writing its report).
        pane = self._tmux("display-message", "-p", "-t", self.name, "#{pane_pid}", check=False).stdout.strip()
        running = descendants(int(pane)) + [int(pane)] if pane.isdigit() else []
        self._tmux("kill-server", check=False)
        deadline = time.monotonic() + 10 * SLOWDOWN
        while any(is_running(pid) for pid in running) and time.monotonic() < deadline:
            time.sleep(0.02)
        for path in (self.socket, self.status_file, self.conf):
            if os.path.exists(path):
                os.unlink(path)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def is_running(pid):
    """True while `pid` runs: neither gone nor a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def shell_quote(s):
    return "'" + str(s).replace("'", "'\\''") + "'"


def temp_tree():
    """A fresh temporary directory, removed by the caller with shutil.rmtree.

    Its name is eight random letters, digits or underscores: a valid DOS name,
    so that the program sees it under that name whatever else comes and goes
    in the temporary directory while tests run side by side (a long name's
    alias would depend on its neighbours)."""
    return tempfile.mkdtemp(prefix="")


__all__ = ["Terminal", "binary", "wrapped", "shell_command", "descendants", "is_running", "write_stand_in", "read_launches",
           "temp_tree", "shutil", "WRAPPER", "SLOWDOWN"]
