"""The launcher under hostile conditions, on every screen: SIGTERM and SIGHUP
end it with the terminal restored and the configuration file untouched, a
terminal that shrinks and grows again is repainted as it was, a resize beyond
the memory left ends as a lack of memory does, and Ctrl+L repaints what others
wrote over the screen."""

import os
import resource
import shutil
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

LUMO = harness.binary("lumo")
SCREEN_COLUMNS, SCREEN_ROWS = 80, 25

# Not in the canonical form, so that any write would show: upper case, a tab,
# a value no option has and text no option knows. RAM reads as 64k.
CONFIG = b"-RAM\t4\r\njunk -vram 7\r\n"
CHILD_PROMPT = "stand-in waits for a line"
with open(LUMO, "rb") as _f:
    UNDER_SANITIZER = b"__asan_init" in _f.read()
# A line pasted at the shell after the launcher ended.
PASTED = "pasted after the end"
# What the stand-in's writer puts on the screen.
WRITTEN_FROM_BEHIND = "written from behind"
# Room left for the launcher to grow, and a terminal whose screens need far
# more than that.
MEMORY_MARGIN_KB = 1024
HUGE_TERMINAL = (3000, 1500)


def looks(term):
    """The screen as a person sees it: each cell's character and colours,
    where a blank shows only its background (a terminal program may clear
    cells in any foreground)."""
    return [[(c.char, c.bg, c.reverse) if c.char == " " else
             (c.char, c.fg, c.bg, c.bold, c.reverse, c.line_drawing) for c in row]
            for row in term.cells()]


def option_shown(screen, title, label):
    """The setup screen shows option `title` at `label`."""
    return any(("║ " + title.ljust(23) + label) in row for row in screen)


class Screen:
    """How to reach one of the launcher's screens from a new main menu."""

    def __init__(self, name, keys_and_waits):
        """`keys_and_waits`: steps of tmux keys (names or text) to send and the
        text, or the test on the screen, to wait for after them."""
        self.name = name
        self.keys_and_waits = keys_and_waits

    def reach(self, term):
        for keys, wait in self.keys_and_waits:
            term.send(*keys)
            if isinstance(wait, str):
                term.wait_for(wait)
            else:
                term.wait_until(wait, what=f"the {self.name}")


# The setup screen with a change not saved yet: RAM moved from 64k to 512k.
SETUP_WITH_CHANGE = [
    (["se", "Enter"], "║ SETUP "),
    (["Down", "Down", "Enter"], "║ RAM           ║"),
    (["Home"] + ["Down"] * 6 + ["Enter"], lambda s: option_shown(s, "RAM", "512k")),
]

SCREENS = [
    Screen("main menu", [([], "MAIN MENU")]),
    Screen("game picker", [(["Enter"], "<UP--DIR>")]),
    Screen("setup picker's option menu", [
        (["Down", "Enter"], "<UP--DIR>"),
        (["End", "Enter"], "EMULATION MODEL"),
    ]),
    Screen("setup screen", SETUP_WITH_CHANGE),
    Screen("setup screen's option menu", SETUP_WITH_CHANGE + [(["Enter"], "║ RAM           ║")]),
]
CHILD = Screen("emulator", [(["s", "Enter"], CHILD_PROMPT)])


class ReliabilityTest(unittest.TestCase):
    def setUp(self):
        self.tree = harness.temp_tree()
        self.record = os.path.join(self.tree, "launches.txt")
        harness.write_stand_in(self.tree, self.record)
        with open(os.path.join(self.tree, "game.rom"), "wb") as f:
            f.truncate(16384)
        self.config = os.path.join(self.tree, "KORB-DOS.CFG")
        with open(self.config, "wb") as f:
            f.write(CONFIG)
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        shutil.rmtree(self.tree, ignore_errors=True)

    def start(self, command, cols=SCREEN_COLUMNS, rows=SCREEN_ROWS, env=None):
        if self.term:  # left open by a failed case
            self.close()
        self.term = harness.Terminal(command, cwd=self.tree, cols=cols, rows=rows,
                                     env={"STAND_IN_PROMPT": CHILD_PROMPT, **(env or {})})
        self.term.wait_for("MAIN MENU")

    def processes(self):
        """(pid, argv) of everything running in the pane."""
        found = []
        for pid in harness.descendants(self.term.pane_pid()):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    found.append((pid, [os.fsdecode(a) for a in f.read().split(b"\0")]))
            except OSError:
                pass
        return found

    def lumo_pid(self):
        # The first process that runs the binary itself, a wrapper's included;
        # the shell around it names it only inside its script.
        return next(pid for pid, argv in self.processes() if LUMO in argv)

    def names(self):
        """What the start directory holds, but for the tests' own files."""
        return sorted(set(os.listdir(self.tree)) - {"modes.txt", "launches.txt", "errors.txt"})

    def close(self):
        self.term.close()
        self.term = None


class EndTest(ReliabilityTest):
    """How the launcher ends, and the terminal it leaves."""

    def start_in_shell(self, errors=None, env=None):
        """The launcher, with a shell after it that keeps the pane open, so
        that the terminal can be looked at as the launcher left it, and then
        a line pasted can be shown with its escapes; its standard error goes
        to the file `errors` where one is named. The emulator leaves the
        terminal's modes on as it starts, as a crashed terminal program
        would."""
        self.modes = os.path.join(self.tree, "modes.txt")
        redirect = f" 2> {harness.shell_quote(errors)}" if errors else ""
        self.start(["sh", "-c", f"{harness.shell_command([LUMO])}{redirect}; s=$?; "
                                f"stty -a > {harness.shell_quote(self.modes)}; "
                                f"printf 'launcher ended with %s\\n' $s; head -n 1 | cat -v; exit $s"],
                   env={"STAND_IN_LEAVE_MODES": "1", **(env or {})})

    def check_ended(self, status):
        """The launcher ended with `status` and left the terminal usable:
        normal mode, the cursor shown, the full-screen view left, no mouse
        reporting and no bracketed paste."""
        self.term.wait_for(f"launcher ended with {status}")
        self.assertEqual(self.term.pane_format("cursor_flag"), "1", "cursor shown")
        self.assertEqual(self.term.pane_format("alternate_on"), "0", "full-screen view left")
        self.assertEqual(self.term.pane_format("mouse_any_flag"), "0", "mouse reporting off")
        with open(self.modes) as f:
            words = f.read().split()
        for mode in ("icanon", "echo", "isig", "icrnl", "opost", "onlcr", "iexten"):
            self.assertIn(mode, words)
        # Echoed as typed, then shown by cat -v: twice, and never with the
        # brackets of a paste around it.
        self.term.paste(PASTED)
        self.term.send("Enter")
        screen = self.term.wait_until(lambda rows: sum(PASTED in row for row in rows) == 2,
                                      what="the pasted line shown")
        self.assertFalse(any("[200~" in row for row in screen), "bracketed paste off")
        self.assertEqual(self.term.exit_status(), status)

    def end_by_signal(self, screen, signal_number, stop_emulator=False):
        """Reaches `screen`, stops the emulator there where asked, sends
        `signal_number` to the launcher alone and checks how it ended."""
        names_before = self.names()
        self.start_in_shell()
        screen.reach(self.term)
        children = [pid for pid, argv in self.processes() if argv[0] == "korb-dos.exe"]
        if stop_emulator:
            self.assertEqual(len(children), 1)
            os.kill(children[0], signal.SIGSTOP)
            harness.wait_until_stopped(children[0])
        os.kill(self.lumo_pid(), signal_number)
        self.check_ended(128 + signal_number)
        with open(self.config, "rb") as f:
            self.assertEqual(f.read(), CONFIG)
        self.assertEqual(self.names(), names_before)
        # The emulator did not outlive the launcher.
        for pid in children:
            self.assertFalse(harness.is_running(pid), "emulator still running")
        self.close()


class SignalTest(EndTest):
    def test_sigterm_and_sighup_on_every_screen(self):
        for screen in SCREENS + [CHILD]:
            for signal_number in (signal.SIGTERM, signal.SIGHUP):
                with self.subTest(screen=screen.name, signal=signal_number.name):
                    self.end_by_signal(screen, signal_number)

    def test_an_emulator_that_ignores_the_signal_keeps_the_terminal_until_it_ends(self):
        with open(os.path.join(self.tree, "korb-dos.exe"), "w") as f:
            f.write("#!/bin/sh\ntrap '' TERM\nprintf 'stubborn emulator: '\nread line\n")
        self.start_in_shell()
        self.term.send("s", "Enter")
        self.term.wait_for("stubborn emulator:")
        os.kill(self.lumo_pid(), signal.SIGTERM)
        time.sleep(0.3)
        self.assertFalse(any("launcher ended" in row for row in self.term.screen()))
        self.term.send("bye", "Enter")
        self.check_ended(128 + signal.SIGTERM)


class LeftModesTest(EndTest):
    def test_modes_left_on_are_off_after_the_emulator_and_at_every_end(self):
        trigger = os.path.join(self.tree, "write-now")
        ends = [("F10", lambda: self.term.send("F10"), 0),
                ("Ctrl+C", lambda: self.term.send("C-c"), 128 + signal.SIGINT),
                ("SIGTERM", lambda: os.kill(self.lumo_pid(), signal.SIGTERM), 128 + signal.SIGTERM)]
        for end, ending, status in ends:
            with self.subTest(end=end):
                self.start_in_shell(env={"STAND_IN_WRITER": trigger})
                CHILD.reach(self.term)
                self.term.send("line", "Enter")
                self.term.wait_for("MAIN MENU")
                # Back from an emulator that left them all on.
                self.term.wait_until(lambda s: self.term.pane_format("cursor_flag") == "0", what="cursor hidden")
                self.assertEqual(self.term.pane_format("mouse_any_flag"), "0", "mouse reporting off")
                self.assertEqual(self.term.pane_format("alternate_on"), "1", "full-screen view")
                # A process the emulator left behind turns them on again.
                open(trigger, "w").close()
                self.term.wait_for(WRITTEN_FROM_BEHIND)
                self.assertEqual(self.term.pane_format("mouse_any_flag"), "1", "mouse reporting on")
                ending()
                self.check_ended(status)
                os.unlink(trigger)
                self.close()


class ResizeTest(ReliabilityTest):
    def centred(self, picture, cols, rows):
        """The 80x25 picture as a terminal of cols x rows shows it."""
        left, top = (cols - SCREEN_COLUMNS) // 2, (rows - SCREEN_ROWS) // 2
        blank = " " * cols
        body = [(" " * left + line).ljust(cols) for line in picture]
        return [blank] * top + body + [blank] * (rows - top - SCREEN_ROWS)

    def clipped(self, picture, cols, rows):
        """The 80x25 picture cut to cols x rows: at the right, and at the top
        so that its status row stays on the last row."""
        return [line[:cols] for line in picture[len(picture) - rows:]]

    def resize_to(self, cols, rows, expected, what):
        self.term.resize(cols, rows)
        return self.term.wait_until(lambda s: s == expected, what=what)

    def test_shrinking_and_growing_on_every_screen(self):
        for screen in SCREENS:
            with self.subTest(screen=screen.name):
                self.start([LUMO])
                screen.reach(self.term)
                picture = self.term.screen()
                colours = looks(self.term)
                self.resize_to(60, 20, self.clipped(picture, 60, 20), "clipped at 60x20")
                self.resize_to(80, 25, picture, "repainted at 80x25")
                self.assertEqual(looks(self.term), colours)
                self.resize_to(100, 30, self.centred(picture, 100, 30), "centred at 100x30")
                self.resize_to(80, 25, picture, "repainted at 80x25 again")
                self.assertEqual(looks(self.term), colours)
                self.close()

    def test_a_resize_while_the_emulator_runs_shows_on_return(self):
        self.start([LUMO])
        picture = self.term.screen()
        CHILD.reach(self.term)
        self.term.resize(100, 30)
        self.term.send_text("line")
        self.term.send("Enter")
        self.term.wait_until(lambda s: s == self.centred(picture, 100, 30), what="the main menu centred at 100x30")
        self.term.send("F10")
        self.assertEqual(self.term.exit_status(), 0)



class OutOfMemoryTest(EndTest):
    @unittest.skipIf(UNDER_SANITIZER or harness.WRAPPER, "the sanitizers and valgrind take more address space than "
                                                           "the limit leaves")
    def test_a_resize_beyond_the_memory_left_ends_as_every_lack_of_memory(self):
        errors = os.path.join(self.tree, "errors.txt")
        self.start_in_shell(errors)
        pid = self.lumo_pid()
        with open(f"/proc/{pid}/status") as f:
            size_kb = next(int(line.split()[1]) for line in f if line.startswith("VmSize:"))
        limit = (size_kb + MEMORY_MARGIN_KB) * 1024
        resource.prlimit(pid, resource.RLIMIT_AS, (limit, limit))
        self.term.resize(*HUGE_TERMINAL)
        deadline = time.monotonic() + 10
        while harness.is_running(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.term.resize(SCREEN_COLUMNS, SCREEN_ROWS)
        self.check_ended(255)
        with open(errors, "rb") as f:
            self.assertEqual(f.read(), b"Virtual memory exceeded in `new'\n")


class RepaintTest(ReliabilityTest):
    def test_ctrl_l_repaints_what_a_process_the_emulator_left_behind_wrote(self):
        trigger = os.path.join(self.tree, "write-now")
        self.term = harness.Terminal([LUMO], cwd=self.tree, env={"STAND_IN_WRITER": trigger})
        picture = self.term.wait_for("MAIN MENU")
        colours = looks(self.term)
        self.term.send("s", "Enter")
        # The emulator has run and the menu is back, with its writer left
        # behind.
        self.term.wait_until(lambda s: harness.read_launches(self.record) and s == picture
                             and self.term.pane_format("alternate_on") == "1", what="the main menu back")
        open(trigger, "w").close()
        self.term.wait_for(WRITTEN_FROM_BEHIND)
        self.assertEqual(self.term.pane_format("cursor_flag"), "1", "the writer showed the cursor")
        self.term.send("C-l")
        self.term.wait_until(lambda s: s == picture, what="the main menu repainted")
        self.assertEqual(looks(self.term), colours)
        self.assertEqual(self.term.pane_format("cursor_flag"), "0", "cursor hidden again")
        self.term.send("F10")
        self.assertEqual(self.term.exit_status(), 0)


if __name__ == "__main__":
    unittest.main()
