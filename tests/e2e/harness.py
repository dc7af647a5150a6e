"""Drives real programs in real terminals: tmux sessions of a given size.

Every end-to-end test starts the program under test in a detached tmux
session on a private tmux server, sends keys with send-keys and reads the
screen back with capture-pane.
"""

import itertools
import os
import re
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
# Each terminal's runs, and each program's on a pseudo-terminal of its own,
# can be told apart by LUMO_E2E_RUN in their environment (valgrind's
# --log-file=%q{LUMO_E2E_RUN}.log, say): the test script's name and a number.
_runs = itertools.count(1)


def inherited_environment():
    """The tests' own environment without COLUMNS and LINES: a shell may
    export them, and curses takes them over the size of the terminal that a
    test gives the program."""
    return {name: value for name, value in os.environ.items() if name not in ("COLUMNS", "LINES")}


def run_name():
    """A new LUMO_E2E_RUN: the test script's name and the run's number."""
    return f"{os.path.splitext(os.path.basename(sys.argv[0]))[0]}.{next(_runs)}"


def binary(name="lumo"):
    """Path of an executable of the build under test."""
    for sub in ("", "launcher", "console"):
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
    """Puts the stand-in emulator (emulator/tests/stand_in_emulator.cpp) into
    `directory` under `name`; each run of it appends its argument vector and
    working directory to `record`. Its exit status is STAND_IN_STATUS of its
    environment (0 without it); STAND_IN_PROMPT makes it wait for a line,
    STAND_IN_WRITER=<path> leaves a process behind that writes to the
    terminal once the file <path> exists, and STAND_IN_LEAVE_MODES=1 makes
    it, and that writer as it writes, leave mouse reporting, focus events,
    bracketed paste, the alternate screen and the cursor on."""
    path = os.path.join(directory, name)
    shutil.copyfile(binary("stand_in_emulator"), path)
    os.chmod(path, 0o755)
    with open(path + ".record", "w") as f:
        f.write(record + "\n")
    return path


# What the DOS stand-in writes in the start directory, drive C: in DOSBox.
DOS_RECORD = "DOSRUN.TXT"


# What the CPU-bound DOS stand-in writes in the start directory: the turns
# of its loop in a second, in decimal and a line feed.
DOS_TURNS = "TURNS.TXT"


def write_dos_stand_in(directory, name="korb-dos.exe", mode=0o644, program="dos_stand_in.exe"):
    """Puts the DOS stand-in emulator (emulator/tests/dos_stand_in.asm, an MZ
    executable) into `directory` under `name`, by default without the execute
    bit, as a copy from a DOS disk has it. Run in DOSBox, it writes
    DOS_RECORD into its current directory, C:\\. The `program`
    dos_loop_turns.exe (emulator/tests/dos_loop_turns.asm) stands in for an
    emulator that takes all the processor it is given, and writes DOS_TURNS
    instead."""
    path = os.path.join(directory, name)
    shutil.copyfile(os.path.join(BUILD_DIR, program), path)
    os.chmod(path, mode)
    return path


def read_dos_turns(directory):
    """The CPU-bound DOS stand-in's count in `directory`, or None while it
    has written none."""
    path = os.path.join(directory, DOS_TURNS)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        text = f.read()
    return int(text) if text.endswith("\n") else None


def read_dos_record(directory):
    """{field: bytes} of the DOS stand-in's record in `directory` (tail, cwd,
    game, cfg, env), or None when there is none."""
    path = os.path.join(directory, DOS_RECORD)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        data = f.read()
    fields = {}
    while data:
        name, length, rest = data.split(b" ", 2)
        size = int(length, 16)
        fields[name.decode()] = rest[:size]
        data = rest[size + 1:]
    return fields


def write_openmsx_stand_in(directory):
    """Puts the stand-in openMSX (openmsx_stand_in.py) into `directory` as
    `openmsx`. Returns the path of its record, a JSON line for each run."""
    path = os.path.join(directory, "openmsx")
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "openmsx_stand_in.py")) as f:
        script = f.read()
    with open(path, "w") as f:
        f.write(f"#!{sys.executable}\n{script}")
    os.chmod(path, 0o755)
    return os.path.join(directory, "openmsx.record")


def read_openmsx_launches(record):
    """[{"argv": [...], "settings": text handed over, "mode": "0o600"}, ...]."""
    if not os.path.exists(record):
        return []
    import json
    with open(record) as f:
        return [json.loads(line) for line in f]


def path_of(bin_dir):
    """A PATH of `bin_dir` alone, where the programs a test puts there are
    all there is; with the wrapper there, where there is one."""
    if WRAPPER:
        wrapper = os.path.join(bin_dir, os.path.basename(WRAPPER[0]))
        if not os.path.exists(wrapper):
            with open(wrapper, "w") as f:
                f.write(f"#!/bin/sh\nexec {shell_quote(shutil.which(WRAPPER[0]))} \"$@\"\n")
            os.chmod(wrapper, 0o755)
    return bin_dir


def dosbox_environment(home):
    """DOSBox with no window and no sound, and `home` (a scratch directory)
    as its user's home, so that neither it nor Lumo reads or writes the
    tester's own settings and data."""
    return {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy", "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, ".local", "share")}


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
        i += argc + 3  # and the line of its signal state
    return launches


class Terminal:
    """One program running in a tmux pane of a fixed size."""

    def __init__(self, command, cwd=None, cols=80, rows=25, env=None, term="xterm-256color"):
        self.socket = os.path.join(tempfile.gettempdir(), f"lumo-e2e-{uuid.uuid4().hex}")
        self.name = "t"
        self.status_file = self.socket + ".status"
        full_env = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TERM": term, "LUMO_E2E_RUN": run_name()}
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
        # The private server's environment is that of its first client, and
        # each pane's is the server's.
        return subprocess.run(["tmux", "-S", self.socket, *args], check=check,
                              capture_output=True, text=True, env=inherited_environment())

    def send(self, *keys):
        """tmux key names (Enter, Escape, F10, Down, C-c) or literal text."""
        for key in keys:
            self._tmux("send-keys", "-t", self.name, key)

    def send_text(self, text):
        self._tmux("send-keys", "-t", self.name, "-l", text)

    def send_bytes(self, data):
        """Raw bytes, as a terminal of another kind would send them."""
        self._tmux("send-keys", "-t", self.name, "-H", *(f"{b:02x}" for b in data))

    def paste(self, text):
        """Pastes `text` as a terminal does, in brackets where the program
        in the pane has asked for bracketed paste."""
        self._tmux("set-buffer", "-b", "e2e", text)
        self._tmux("paste-buffer", "-p", "-d", "-b", "e2e", "-t", self.name)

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

    def cells(self):
        """The pane as rows of Cells, each row as wide as the pane. Blanks that
        an erase to the end of a line coloured are not in tmux's capture: they
        read as blanks in the default colours."""
        out = self._tmux("capture-pane", "-p", "-e", "-N", "-t", self.name).stdout
        return parse_cells(out, self.cols)

    def pane_format(self, name):
        """A tmux format variable of the pane, e.g. alternate_on or cursor_flag."""
        return self._tmux("display-message", "-p", "-t", self.name, f"#{{{name}}}").stdout.strip()

    def wait_for(self, text, timeout=10.0):
        """Waits until `text` shows somewhere on the settled screen; returns the screen."""
        return self.wait_until(lambda rows: any(text in row for row in rows), timeout,
                               what=f"{text!r} on screen")

    def wait_until(self, predicate, timeout=10.0, what="condition"):
        """Waits until `predicate` holds for the screen and the screen has
        settled: two captures in a row agree, for a program may still be
        sending the rest of a picture when a part of it shows. Returns it.
        Once the program has ended its screen can change no more, so a
        predicate that does not hold then fails at once, with all that the
        program wrote (a build's error, say)."""
        deadline = time.monotonic() + timeout * SLOWDOWN
        last = None
        while True:
            ended = self.ended()
            rows = self.screen()
            if (rows == last or ended) and predicate(rows):
                return rows
            if ended:
                raise AssertionError(f"{what} not met: the program ended with status {self.exit_status()}, "
                                     "having written:\n" + self.history())
            if time.monotonic() > deadline:
                raise AssertionError(f"{what} not met:\n" + "\n".join(rows))
            last = rows
            time.sleep(POLL_SECONDS)

    def ended(self):
        """Whether the program in the pane has ended."""
        return os.path.exists(self.status_file) and os.path.getsize(self.status_file) > 0

    def history(self):
        """Every line of the pane, those scrolled off its top included, the
        blank ones at the end left off."""
        return self._tmux("capture-pane", "-p", "-S", "-", "-t", self.name).stdout.rstrip("\n")

    def exit_status(self, timeout=10.0):
        """Waits for the program to end and returns its exit status."""
        deadline = time.monotonic() + timeout * SLOWDOWN
        while not self.ended():
            if time.monotonic() > deadline:
                raise AssertionError("program did not end:\n" + "\n".join(self.screen()))
            time.sleep(0.02)
        with open(self.status_file) as f:
            return int(f.read().strip())

    def pane_pid(self):
        return int(self._tmux("display-message", "-p", "-t", self.name, "#{pane_pid}").stdout)

    def resize(self, cols, rows):
        self.cols = cols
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


def is_stopped(pid):
    """True while `pid` is stopped by a signal."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "T"
    except OSError:
        return False


def wait_until_stopped(pid, timeout=10.0):
    deadline = time.monotonic() + timeout * SLOWDOWN
    while not is_stopped(pid):
        if time.monotonic() > deadline:
            raise AssertionError(f"process {pid} did not stop")
        time.sleep(0.02)


class Cell:
    """One character cell with its colours as the terminal shows them: colour
    numbers 0-255, None for the terminal's default; `line_drawing` when the
    character is a letter of the VT100 line-drawing set."""

    __slots__ = ("char", "fg", "bg", "bold", "reverse", "line_drawing")

    def __init__(self, char=" ", fg=None, bg=None, bold=False, reverse=False, line_drawing=False):
        self.char, self.fg, self.bg = char, fg, bg
        self.bold, self.reverse, self.line_drawing = bold, reverse, line_drawing

    def __repr__(self):
        return (f"Cell({self.char!r}, fg={self.fg}, bg={self.bg}, bold={self.bold}, "
                f"reverse={self.reverse}, line_drawing={self.line_drawing})")


_SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def _apply_sgr(state, params):
    """Updates `state` (a Cell used as the pen) by one SGR sequence."""
    codes = [int(p) if p else 0 for p in re.split("[;:]", params)] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            state.fg = state.bg = None
            state.bold = state.reverse = False
        elif c == 1:
            state.bold = True
        elif c == 22:
            state.bold = False
        elif c == 7:
            state.reverse = True
        elif c == 27:
            state.reverse = False
        elif 30 <= c <= 37:
            state.fg = c - 30
        elif 40 <= c <= 47:
            state.bg = c - 40
        elif 90 <= c <= 97:
            state.fg = c - 90 + 8
        elif 100 <= c <= 107:
            state.bg = c - 100 + 8
        elif c == 39:
            state.fg = None
        elif c == 49:
            state.bg = None
        elif c in (38, 48) and i + 1 < len(codes):
            if codes[i + 1] == 5 and i + 2 < len(codes):
                value, i = codes[i + 2], i + 2
            elif codes[i + 1] == 2 and i + 4 < len(codes):
                value, i = tuple(codes[i + 2:i + 5]), i + 4
            else:
                value = None
            if c == 38:
                state.fg = value
            else:
                state.bg = value
        i += 1


def parse_cells(captured, cols):
    """Rows of Cells from capture-pane -e output: SGR colours and attributes,
    SO/SI around line-drawing letters; rows padded to `cols` with blanks in
    the default colours."""
    pen = Cell()
    rows = []
    lines = captured.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for line in lines:
        row = []
        at = 0
        while at < len(line):
            match = _SGR.match(line, at)
            if match:
                _apply_sgr(pen, match.group(1))
                at = match.end()
                continue
            ch = line[at]
            at += 1
            if ch == "\x0e":
                pen.line_drawing = True
            elif ch == "\x0f":
                pen.line_drawing = False
            else:
                row.append(Cell(ch, pen.fg, pen.bg, pen.bold, pen.reverse, pen.line_drawing))
        row.extend(Cell() for _ in range(cols - len(row)))
        rows.append(row)
    return rows


class PtyProgram:
    """One program on a pseudo-terminal of its own, outside tmux, for what a
    screen capture cannot tell: the bytes it writes, the terminal's modes
    before and after, and standard error apart from the terminal. A `term`
    of None leaves TERM unset."""

    def __init__(self, command, cols=80, rows=25, env=None, term="xterm-256color", preexec_fn=None, cwd=None):
        import fcntl
        import struct
        import termios
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        self.modes_before = termios.tcgetattr(self.slave)
        full_env = dict(inherited_environment(), LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM=term, LUMO_E2E_RUN=run_name())
        full_env.update(env or {})
        if term is None:
            del full_env["TERM"]
        self.output = b""

        def start():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if preexec_fn:
                preexec_fn()

        self.process = subprocess.Popen(wrapped(command), stdin=self.slave, stdout=self.slave,
                                        stderr=subprocess.PIPE, env=full_env, cwd=cwd, preexec_fn=start)

    def _read(self, timeout):
        import select
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return False
        self.output += data
        return bool(data)

    def read_until(self, pattern, timeout=10.0):
        """Waits until `pattern` (bytes) has been written; returns all output.
        Fails at once when the program has ended without writing it."""
        deadline = time.monotonic() + timeout * SLOWDOWN
        while pattern not in self.output:
            if self.process.poll() is not None and not self._read(0.05) and pattern not in self.output:
                raise AssertionError(f"{pattern!r} never written: the program ended with status "
                                     f"{self.process.returncode}; got {self.output[-400:]!r}, and on standard "
                                     f"error {self.process.stderr.read()!r}")
            if time.monotonic() > deadline:
                raise AssertionError(f"{pattern!r} never written; got {self.output[-400:]!r}")
            self._read(0.05)
        return self.output

    def settle(self, quiet=0.1):
        """Reads until the program has written nothing for `quiet` seconds."""
        while self._read(quiet * SLOWDOWN):
            pass
        return self.output

    def read_more(self, timeout=10.0):
        """Waits until the program writes something more; returns the new bytes."""
        start = len(self.output)
        deadline = time.monotonic() + timeout * SLOWDOWN
        while len(self.output) == start:
            if time.monotonic() > deadline:
                raise AssertionError("nothing more written")
            self._read(0.05)
        return self.output[start:]

    def send(self, data):
        os.write(self.master, data)

    def modes(self):
        import termios
        return termios.tcgetattr(self.slave)

    def wait(self, timeout=10.0):
        """Waits for the end; returns (exit status, standard error). What the
        program wrote up to its end is in `output`."""
        deadline = time.monotonic() + timeout * SLOWDOWN
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                raise AssertionError("program did not end")
            self._read(0.02)
        while self._read(0.05):
            pass
        stderr = self.process.stderr.read()
        return self.process.returncode, stderr

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stderr.close()
        os.close(self.master)
        os.close(self.slave)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def shell_quote(s):
    return "'" + str(s).replace("'", "'\\''") + "'"


def temp_tree():
    """A fresh temporary directory, removed by the caller with shutil.rmtree.

    Its name is eight random letters, digits or underscores: a valid DOS name,
    so that the program sees it under that name whatever else comes and goes
    in the temporary directory while tests run side by side (a long name's
    alias would depend on its neighbours)."""
    return tempfile.mkdtemp(prefix="")


__all__ = ["Terminal", "Cell", "parse_cells", "PtyProgram", "binary", "wrapped", "shell_command", "run_name",
           "inherited_environment",
           "descendants", "is_running", "is_stopped", "wait_until_stopped", "write_stand_in", "read_launches",
           "write_dos_stand_in", "read_dos_record", "read_dos_turns", "DOS_TURNS", "dosbox_environment", "DOS_RECORD",
           "write_openmsx_stand_in", "read_openmsx_launches", "path_of", "temp_tree", "shutil", "WRAPPER", "SLOWDOWN"]
