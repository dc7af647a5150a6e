"""The launcher in a real terminal: desktop, main menu, launches and ends."""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

LUMO = harness.binary("lumo")
# Terminal colour numbers of the CGA colours the screens use.
BLACK, BLUE, CYAN, BROWN, LIGHT_GREY, YELLOW, BRIGHT_WHITE = 0, 4, 6, 3, 7, 11, 15


def row(screen, n):
    return screen[n - 1]


def cols(text, left, right):
    return text[left - 1:right]


class LauncherFixture(unittest.TestCase):
    """A start directory holding the stand-in emulator."""

    def setUp(self):
        self.tree = harness.temp_tree()
        self.record = os.path.join(self.tree, "launches.txt")
        harness.write_stand_in(self.tree, self.record)
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        shutil.rmtree(self.tree, ignore_errors=True)

    def start(self, env=None):
        self.term = harness.Terminal([LUMO], cwd=self.tree, env=env)
        return self.term.wait_for("MAIN MENU")

    def wait_for_highlight(self, text):
        """Waits until the row reading `text` is the one on cyan."""
        self.term.wait_until(lambda s: "\x1b[46m " + text in self.term.screen_with_escapes(),
                             what=f"{text!r} highlighted")

    def launches(self):
        return harness.read_launches(self.record)

    def highlighted_rows(self):
        """Screen rows (from 1) of the main menu drawn in bright white on cyan,
        judged by the blank and the first four characters of each row (tmux
        does not keep the colours of blanks that an erase wrote)."""
        cells = self.term.cells()
        return [n for n in range(11, 17)
                if all((c.fg, c.bg) == (BRIGHT_WHITE, CYAN) for c in cells[n - 1][21:26])]


class LauncherTest(LauncherFixture):

    def test_desktop_and_main_menu(self):
        screen = self.start()
        self.assertEqual(row(screen, 1), " Lumo (by Vodrek)".ljust(80))
        self.assertEqual(row(screen, 25), " " * 69 + "F10 = Quit ")
        self.assertEqual(row(screen, 2), "▒" * 80)
        # The shadow, a column right of the box and a row below it, dims the
        # desktop's shade without hiding it.
        self.assertEqual(cols(row(screen, 8), 21, 57), "╔" + "═" * 34 + "╗▒")
        self.assertEqual(cols(row(screen, 9), 21, 57), "║ MAIN MENU                        ║▒")
        self.assertEqual(cols(row(screen, 10), 21, 56), "║" + "─" * 34 + "║")
        expected_rows = ["Load game (default)[*.rom,*.dsk]", "Load game (setup)  [*.rom,*.dsk]",
                         "Start MSX1", "Start MSX2", "Setup", "Quit"]
        for i, text in enumerate(expected_rows):
            self.assertEqual(cols(row(screen, 11 + i), 21, 56), "║ " + text.ljust(32) + " ║")
        self.assertEqual(cols(row(screen, 17), 21, 57), "╚" + "═" * 34 + "╝▒")

    def test_colours_of_desktop_window_shadow_and_highlight(self):
        self.start()
        cells = self.term.cells()
        colours = lambda row, col: (cells[row - 1][col - 1].fg, cells[row - 1][col - 1].bg)
        self.assertEqual(colours(1, 2), (BRIGHT_WHITE, BLUE))     # banner
        self.assertEqual(colours(25, 70), (BRIGHT_WHITE, BLUE))   # status
        self.assertEqual(colours(2, 1), (YELLOW, BLUE))           # desktop
        self.assertEqual(colours(8, 21), (BRIGHT_WHITE, BLUE))    # active frame
        self.assertEqual(colours(10, 30), (LIGHT_GREY, BLUE))     # separator
        self.assertEqual(colours(9, 57), (BROWN, BLACK))          # shadow column
        self.assertEqual(colours(18, 22), (BROWN, BLACK))         # shadow row
        self.assertEqual(colours(18, 21), (YELLOW, BLUE))         # beside the shadow
        self.assertEqual(self.highlighted_rows(), [11])

    def test_type_ahead_moves_the_highlight(self):
        self.start()
        steps = [("s", [13]), ("e", [15]), ("x", [15]), ("BSpace", [13]), ("q", [13]), (" ", [13]), ("q", [16]),
                 ("Up", [15]), ("Home", [11]), ("End", [16])]
        for key, rows in steps:
            if len(key) == 1:
                self.term.send_text(key)
            else:
                self.term.send(key)
            self.term.wait_until(lambda s: self.highlighted_rows() == rows,
                                 what=f"highlight on {rows} after {key}")

    def test_start_msx1_and_msx2_run_in_the_start_directory(self):
        for keys, argument in (("s", b"-msx1"), ("s", b"-msx2+")):
            self.start()
            self.term.send_text(keys)
            if argument == b"-msx2+":
                self.term.send("Down")
            self.term.send("Enter")
            self.term.wait_until(lambda s: len(self.launches()) >= 1, what="a launch")
            self.term.wait_for("MAIN MENU")
            argv, cwd = self.launches()[-1]
            self.assertEqual(argv, [b"korb-dos.exe", argument])
            self.assertEqual(cwd, os.fsencode(os.path.realpath(self.tree)))
            self.term.send("F10")
            self.assertEqual(self.term.exit_status(), 0)
            self.term.close()
            os.unlink(self.record)

    def test_esc_gives_a_new_menu_and_launches_nothing(self):
        self.start()
        self.term.send_text("q")
        self.wait_for_highlight("Quit")
        # Esc alone: a key sent with it would make it part of a sequence.
        self.term.send("Escape")
        self.wait_for_highlight("Load game (default)")
        # A new menu is on row 1 again: Enter opens the game picker, not Quit.
        self.term.send("Enter")
        self.term.wait_for("<UP--DIR>")
        self.term.send("Escape")
        self.term.send("F10")
        self.assertEqual(self.term.exit_status(), 0)
        self.assertEqual(self.launches(), [])

    def test_child_failing_changes_nothing(self):
        # An emulator that started shows nothing, however it ended.
        for name, env in (("status 3", {"STAND_IN_STATUS": "3"}), ("a signal", {"STAND_IN_ACTION": "die-by-signal"})):
            with self.subTest(name):
                self.start(env=env)
                self.term.send_text("s")
                self.term.send("Enter")
                self.term.wait_until(lambda s: len(self.launches()) == 1, what="a launch")
                screen = self.term.wait_until(lambda s: self.highlighted_rows() == [11], what="a new main menu")
                self.assertEqual(cols(row(screen, 13), 21, 56), "║ " + "Start MSX1".ljust(32) + " ║")
                self.assertNotIn("EMULATOR NOT STARTED", "".join(screen))
                self.term.send("F10")
                self.assertEqual(self.term.exit_status(), 0)
                self.term.close()
                os.unlink(self.record)

    def test_quit_and_f10_end_with_a_usable_terminal(self):
        for name, keys in (("Quit", ["q", "Enter"]), ("F10", ["F10"])):
            with self.subTest(name):
                stty = os.path.join(self.tree, "stty.txt")
                self.term = harness.Terminal(
                    ["sh", "-c", f"{harness.shell_command([LUMO])}; s=$?; stty -a > {stty}; "
                                 f"tput cnorm >/dev/null; exit $s"], cwd=self.tree)
                self.term.wait_for("MAIN MENU")
                for k in keys:
                    self.term.send(k)
                self.assertEqual(self.term.exit_status(), 0)
                with open(stty) as f:
                    modes = f.read()
                words = modes.split()
                for flag in ("icanon", "echo", "icrnl", "opost", "isig", "onlcr"):
                    self.assertIn(flag, words)
                self.term.close()
                self.term = None

    def test_not_a_terminal_is_refused(self):
        # With a TERM, so that what refuses it is the missing terminal.
        done = subprocess.run([LUMO], stdin=subprocess.DEVNULL, capture_output=True,
                              cwd=self.tree, timeout=10, env=dict(os.environ, TERM="xterm-256color"))
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.count(b"\n"), 1)
        self.assertEqual(done.stdout, b"")

    def test_start_directory_too_long_for_its_buffer(self):
        # Every long component is an eight-character DOS alias, so the DOS
        # form grows by nine characters a level: at 12 levels the start
        # directory fits but the configuration file's path does not; at 14
        # the start directory itself does not.
        for levels in (12, 14):
            with self.subTest(levels=levels):
                deep = os.path.join(self.tree, *(["long directory name"] * levels))
                os.makedirs(deep, exist_ok=True)
                self.term = harness.Terminal([LUMO], cwd=deep)
                self.assertEqual(self.term.exit_status(), 1)
                self.term.close()
                self.term = None
                self.assertIn("longer than 127 characters", self._stderr_of(deep))

    def _stderr_of(self, cwd):
        # The same start outside tmux, to read the line on standard error.
        with harness.PtyProgram([LUMO], cwd=cwd) as lumo:
            status, stderr = lumo.wait()
        self.assertEqual(status, 1)
        self.assertEqual(stderr.count(b"\n"), 1)
        return stderr.decode()


TITLE = "EMULATOR NOT STARTED"
# Where dosbox is installed on this machine, if it is, whatever PATH says.
INSTALLED_DOSBOX = next((d for d in ("/usr/bin", "/usr/games") if os.access(os.path.join(d, "dosbox"), os.X_OK)), None)
NOBODY = 65534


def as_ordinary_user(command):
    """`command` run as nobody where the tests run as root, who may read and
    enter everything; as it stands otherwise."""
    if os.geteuid() != 0:
        return command
    return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", *command]
# Under valgrind a child is started by a fork of its own, which reports no
# failed exec back to the launcher: the system's refusal looks like a start
# whose child ended at once.
REFUSALS_REPORTED = not harness.WRAPPER


class LaunchFailureTest(LauncherFixture):
    """Start MSX1 with an emulator that cannot start: a window says why."""

    def emulator(self):
        return os.path.join(self.tree, "korb-dos.exe")

    def replace_emulator(self, contents, mode=0o755):
        os.unlink(self.emulator())
        with open(self.emulator(), "wb") as f:
            f.write(contents)
        os.chmod(self.emulator(), mode)

    def no_dosbox(self):
        """PATH with no dosbox on it, but with the wrapper where there is one."""
        bin_dir = os.path.join(self.tree, "bin")
        os.mkdir(bin_dir)
        if harness.WRAPPER:
            wrapper = os.path.join(bin_dir, os.path.basename(harness.WRAPPER[0]))
            with open(wrapper, "w") as f:
                f.write(f"#!/bin/sh\nexec {harness.shell_quote(shutil.which(harness.WRAPPER[0]))} \"$@\"\n")
            os.chmod(wrapper, 0o755)
        return {"PATH": bin_dir}

    # name, how the emulator is broken (returns the environment to start
    # with), the window's rows: the reason, then what to do.
    def cases(self):
        not_regular = ["korb-dos.exe cannot run here:", "it is not a regular file", "Put the emulator's own file there."]
        return [
            ("not found", lambda: os.unlink(self.emulator()),
             ["korb-dos.exe was not found in", os.path.realpath(self.tree),
              "Start lumo in the directory that holds it."]),
            ("no execute bit", lambda: os.chmod(self.emulator(), 0o644),
             ["korb-dos.exe cannot run here:", "it has no execute bit", "Make it executable: chmod +x korb-dos.exe"]),
            ("a text file", lambda: self.replace_emulator(b"just some text\n"),
             ["korb-dos.exe cannot run here:", "it is not a program",
              "It must be a Linux program, a script or a DOS .exe."]),
            ("a directory", lambda: os.unlink(self.emulator()) or os.mkdir(self.emulator()), not_regular),
            # Never opened: a FIFO that nobody writes would keep it waiting.
            ("a FIFO", lambda: os.unlink(self.emulator()) or os.mkfifo(self.emulator()), not_regular),
            ("a script whose interpreter is missing",
             lambda: self.replace_emulator(b"#! /opt/msx emulators/run -f\nexec korb\n"),
             ["korb-dos.exe cannot run here:", "its interpreter was not found:", "/opt/msx",
              "Install it, or correct the script's first line."]),
            # Where this machine has dosbox, its directory is named.
            ("no DOSBox in PATH", lambda: self.replace_emulator(b"MZ" + bytes(62), 0o644) or self.no_dosbox(),
             ["korb-dos.exe is a DOS program:", "DOSBox is installed but not in PATH", f"Add {INSTALLED_DOSBOX} to PATH."]
             if INSTALLED_DOSBOX else
             ["korb-dos.exe is a DOS program:", "install DOSBox to run it", "On Debian: sudo apt install dosbox"]),
        ] + ([
            # Known only once the system tried, after the terminal came back.
            ("refused", lambda: self.replace_emulator(b"\x7fELF" + bytes(60)),
             ["the system refused to start it:", "Exec format error"]),
        ] if REFUSALS_REPORTED else [])

    def start_msx1(self, breakit):
        env = breakit()
        self.start(env=env or None)
        self.term.send_text("s")
        self.term.send("Enter")
        return self.term.wait_for(TITLE)

    def check_window(self, screen, lines):
        """The window: sized to its rows, placed as every window is, framed
        in bright white on blue with a shadow, over the desktop."""
        width = max(len(TITLE), *map(len, lines)) + 4
        height = len(lines) + 4
        left, top = 39 - width // 2, 13 - height // 2
        right, bottom = left + width - 1, top + height - 1
        self.assertEqual(cols(row(screen, top), left, right + 1), "╔" + "═" * (width - 2) + "╗▒")
        self.assertEqual(cols(row(screen, top + 1), left, right), "║ " + TITLE.ljust(width - 3) + "║")
        self.assertEqual(cols(row(screen, top + 2), left, right), "║" + "─" * (width - 2) + "║")
        for i, text in enumerate(lines):
            self.assertEqual(cols(row(screen, top + 3 + i), left, right), "║ " + text.ljust(width - 3) + "║")
        self.assertEqual(cols(row(screen, bottom), left, right + 1), "╚" + "═" * (width - 2) + "╝▒")
        cells = self.term.cells()
        colours = lambda r, c: (cells[r - 1][c - 1].fg, cells[r - 1][c - 1].bg)
        self.assertEqual(colours(top, left), (BRIGHT_WHITE, BLUE))
        self.assertEqual(colours(top + 3, left + 2), (BRIGHT_WHITE, BLUE))
        self.assertEqual(colours(top + 1, right + 1), (BROWN, BLACK))
        self.assertEqual(colours(bottom + 1, left + 1), (BROWN, BLACK))
        # The desktop around it, as it stood: never blanked.
        self.assertEqual(row(screen, 1), " Lumo (by Vodrek)".ljust(80))
        self.assertEqual(row(screen, 2), "▒" * 80)
        self.assertEqual(row(screen, 25), " " * 69 + "F10 = Quit ")

    def test_each_reason_and_a_new_menu_after_enter_or_esc(self):
        for n, (name, breakit, lines) in enumerate(self.cases()):
            key = "Enter" if n % 2 == 0 else "Escape"
            with self.subTest(name, key=key):
                harness.write_stand_in(self.tree, self.record)
                screen = self.start_msx1(breakit)
                self.check_window(screen, lines)
                self.term.send(key)
                screen = self.term.wait_until(lambda s: TITLE not in "".join(s) and self.highlighted_rows() == [11],
                                              what="a new main menu")
                self.assertIn("MAIN MENU", "".join(screen))
                self.assertEqual(self.launches(), [])
                self.term.send("F10")
                self.assertEqual(self.term.exit_status(), 0)
                self.term.close()
                self.term = None
                shutil.rmtree(os.path.join(self.tree, "bin"), ignore_errors=True)
                if os.path.isdir(self.emulator()):
                    os.rmdir(self.emulator())
                elif os.path.lexists(self.emulator()):
                    os.unlink(self.emulator())

    def test_an_emulator_its_user_cannot_read(self):
        # Root reads a file of mode 000, so the program runs as nobody.
        os.chmod(self.tree, 0o755)
        self.replace_emulator(b"MZ" + bytes(62), 0)
        self.term = harness.Terminal(as_ordinary_user([LUMO]), cwd=self.tree)
        self.term.wait_for("MAIN MENU")
        self.term.send_text("s")
        self.term.send("Enter")
        screen = self.term.wait_for(TITLE)
        self.check_window(screen, ["korb-dos.exe cannot run here:", "it cannot be read", "Give it read permission."])
        self.term.send("F10")
        self.assertEqual(self.term.exit_status(), 0)

    def test_f10_in_the_window_ends_the_program(self):
        self.start_msx1(lambda: os.unlink(self.emulator()))
        self.term.send("F10")
        self.assertEqual(self.term.exit_status(), 0)
        self.assertEqual(self.launches(), [])

    def test_only_a_refusal_leaves_full_screen_mode(self):
        # What the launcher writes from the Enter on: a reason known before
        # the start leaves the terminal as it is; a refusal by the system
        # comes after the terminal was handed over and taken back.
        leave = b"\x1b[?1049l"
        cases = [("not a program", b"text\n", False), ("no DOSBox", b"MZ" + bytes(62), False)]
        if REFUSALS_REPORTED:
            cases.append(("refused", b"\x7fELF" + bytes(60), True))
        for name, contents, left in cases:
            with self.subTest(name):
                self.replace_emulator(contents)
                env = {"LUMO_E2E_RUN": f"test_launcher.pty.{name.replace(' ', '_')}"}
                if name == "no DOSBox":
                    env.update(self.no_dosbox())
                with harness.PtyProgram([LUMO], cwd=self.tree, env=env) as lumo:
                    lumo.read_until(b"MAIN MENU")
                    lumo.settle()
                    before = len(lumo.output)
                    lumo.send(b"s\r")
                    lumo.read_until(TITLE.encode())
                    lumo.settle()
                    self.assertEqual(leave in lumo.output[before:], left)
                    lumo.send(b"\x1b[21~")
                    self.assertEqual(lumo.wait()[0], 0)


if __name__ == "__main__":
    unittest.main()
