"""Signals from outside the launcher: every signal whose default ends a
program ends it with 128 plus the signal's number and the terminal restored,
passing on to the emulator while it runs, which is continued first where it
was stopped; a fault restores the terminal and ends the launcher by the fault
itself; a stop gives the terminal to the shell and a continue takes it back,
except while the emulator has it."""

import os
import signal
import sys
import termios
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_reliability as reliability  # noqa: E402

LUMO = reliability.LUMO

# Every signal whose default ends a program, but SIGTERM and SIGHUP, which
# the reliability tests send on every screen. SIGINT and SIGQUIT are the
# emulator's while it runs; the others pass on to it.
ENDING_SIGNALS = [
    signal.SIGINT, signal.SIGQUIT, signal.SIGPIPE, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM,
    signal.SIGTRAP, signal.SIGSYS, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGXFSZ,
    signal.SIGIO, signal.SIGPWR, signal.SIGSTKFLT, signal.SIGRTMIN, signal.SIGRTMIN + 1, signal.SIGRTMAX - 1, signal.SIGRTMAX,
]
THE_EMULATORS = {signal.SIGINT, signal.SIGQUIT}
# valgrind keeps the last real-time signal for itself.
VALGRINDS = {signal.SIGRTMAX}
FAULT_SIGNALS = [signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGABRT]
# The sanitizers answer these with handlers and reports of their own.
SANITIZERS = {signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE}
STOPS = [signal.SIGSTOP, signal.SIGTSTP]
# valgrind does not carry out a stop that a program raises with the default
# action, as the launcher does once it has given the terminal back.
STOPS_UNDER_VALGRIND = [signal.SIGSTOP]

# The xterm sequences that say the cursor is hidden or shown, and that the
# full-screen view is entered or left.
CURSOR_HIDE, CURSOR_SHOW = b"\x1b[?25l", b"\x1b[?25h"
FULL_SCREEN_ON, FULL_SCREEN_OFF = b"\x1b[?1049h", b"\x1b[?1049l"
SHELL_PROMPT = "shell$ "


def name(signal_number):
    try:
        return signal.Signals(signal_number).name
    except ValueError:
        return f"SIGRTMIN+{signal_number - signal.SIGRTMIN}"


def kept_by_a_wrapper(signal_number):
    return bool(harness.WRAPPER) and signal_number in VALGRINDS


class EndingSignalTest(reliability.EndTest):
    def test_every_ending_signal_on_a_screen_and_while_the_emulator_runs(self):
        for signal_number in ENDING_SIGNALS:
            if kept_by_a_wrapper(signal_number):
                continue
            screens = [reliability.SCREENS[0]]
            if signal_number not in THE_EMULATORS:
                screens.append(reliability.CHILD)
            for screen in screens:
                with self.subTest(signal=name(signal_number), screen=screen.name):
                    self.end_by_signal(screen, signal_number)


class StoppedEmulatorTest(reliability.EndTest):
    def test_an_ending_signal_while_the_emulator_is_stopped_ends_both(self):
        # The emulator is continued to act on the signal; SIGINT from outside
        # is no longer the emulator's own once it cannot take it.
        for signal_number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=name(signal_number)):
                self.end_by_signal(reliability.CHILD, signal_number, stop_emulator=True)


class FaultTest(unittest.TestCase):
    def setUp(self):
        self.tree = harness.temp_tree()

    def tearDown(self):
        harness.shutil.rmtree(self.tree, ignore_errors=True)

    def test_a_fault_restores_the_terminal_and_ends_by_its_own_signal(self):
        def no_core_file():
            import resource
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

        for signal_number in FAULT_SIGNALS:
            if reliability.UNDER_SANITIZER and signal_number in SANITIZERS:
                continue
            with self.subTest(signal=name(signal_number)), \
                    harness.PtyProgram([LUMO], cwd=self.tree, preexec_fn=no_core_file) as lumo:
                lumo.read_until(b"MAIN MENU")
                lumo.settle()
                lumo.process.send_signal(signal_number)
                status, _ = lumo.wait()
                self.assertEqual(status, -signal_number)
                out = lumo.output
                self.assertGreater(out.rfind(CURSOR_SHOW), out.rfind(CURSOR_HIDE))
                self.assertGreater(out.rfind(FULL_SCREEN_OFF), out.rfind(FULL_SCREEN_ON))
                self.assertEqual(lumo.modes(), lumo.modes_before)


class JobControlTest(reliability.ReliabilityTest):
    def start_in_bash(self):
        """The launcher as a job of an interactive shell, which stops and
        continues it."""
        if self.term:  # left open by a failed case
            self.close()
        self.term = harness.Terminal(["bash", "--norc", "--noprofile", "-i"], cwd=self.tree,
                                     env={"PS1": SHELL_PROMPT, "STAND_IN_PROMPT": reliability.CHILD_PROMPT})
        self.term.wait_for(SHELL_PROMPT)
        # Alone on its line: a stopped job would let the shell go on with
        # the rest of a list.
        self.term.send_text(harness.shell_command([LUMO]))
        self.term.send("Enter")
        self.term.wait_for("MAIN MENU")

    def continue_in_the_foreground(self):
        self.term.wait_for("Stopped")
        self.term.send_text("fg")
        self.term.send("Enter")

    def terminal_modes(self):
        fd = os.open(self.term.pane_format("pane_tty"), os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return termios.tcgetattr(fd)
        finally:
            os.close(fd)

    def test_a_stop_and_continue_on_every_screen_take_the_terminal_back(self):
        for screen in reliability.SCREENS:
            for stop in STOPS_UNDER_VALGRIND if harness.WRAPPER else STOPS:
                with self.subTest(screen=screen.name, stop=stop.name):
                    self.start_in_bash()
                    screen.reach(self.term)
                    picture = self.term.screen()
                    colours = reliability.looks(self.term)
                    os.kill(self.lumo_pid(), stop)
                    self.continue_in_the_foreground()
                    self.term.wait_until(lambda s: s == picture, what="the screen repainted")
                    self.assertEqual(reliability.looks(self.term), colours)
                    self.assertEqual(self.term.pane_format("alternate_on"), "1", "full-screen view")
                    local_modes = self.terminal_modes()[3]
                    self.assertEqual(local_modes & (termios.ICANON | termios.ECHO | termios.ISIG), 0, "raw mode")
                    self.close()

    @unittest.skipIf(harness.WRAPPER, "valgrind does not carry out a stop that a program raises with the default "
                                      "action, so the shell never sees the job stop")
    def test_a_stop_and_continue_while_the_emulator_runs_leave_the_terminal_to_it(self):
        self.start_in_bash()
        reliability.CHILD.reach(self.term)
        self.term.send("C-z")
        self.continue_in_the_foreground()
        # The emulator still reads lines in the shell's modes, and the menu
        # comes back only once it has ended.
        self.term.send_text("hello")
        self.term.send("Enter")
        screen = self.term.wait_for("stand-in read: hello")
        self.assertFalse(any("MAIN MENU" in row for row in screen))
        self.term.wait_for("MAIN MENU")
        self.term.send("F10")
        self.term.wait_until(lambda s: self.term.pane_format("alternate_on") == "0", what="the launcher ended")
        self.term.send_text("echo launcher ended $?")
        self.term.send("Enter")
        self.term.wait_for("launcher ended 0")


if __name__ == "__main__":
    unittest.main()
