"""A child run from the launcher owns the terminal: it reads keys in normal
mode, and Ctrl+C and Ctrl+\\ end the child, never the launcher."""

import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

LUMO = harness.binary("lumo")

# An emulator that asks for a line on the terminal and keeps what it read and
# the terminal's modes while it read.
READING_CHILD = """#!/bin/sh
stty -a > modes
printf 'child wants a line: '
IFS= read -r line
printf '%s' "$line" > line
"""


class ChildTerminalTest(unittest.TestCase):
    def setUp(self):
        self.tree = harness.temp_tree()
        path = os.path.join(self.tree, "korb-dos.exe")
        with open(path, "w") as f:
            f.write(READING_CHILD)
        os.chmod(path, 0o755)
        # As a shell with job control starts it: in a process group of its
        # own, so that the terminal's signals reach the launcher and its
        # child and not the pane's shell.
        self.term = harness.Terminal(["bash", "--norc", "--noprofile", "-i", "-c",
                                      f"{harness.shell_command([LUMO])}; exit $?"],
                                     cwd=self.tree)
        self.term.wait_for("MAIN MENU")

    def tearDown(self):
        self.term.close()
        shutil.rmtree(self.tree, ignore_errors=True)

    def start_child(self):
        self.term.send_text("s")  # Start MSX1
        self.term.send("Enter")
        self.term.wait_for("child wants a line:")

    def test_the_child_reads_a_line_in_normal_mode_and_the_menu_comes_back(self):
        self.start_child()
        self.term.send_text("hello world")
        self.term.send("Enter")
        self.term.wait_for("MAIN MENU")
        with open(os.path.join(self.tree, "line")) as f:
            self.assertEqual(f.read(), "hello world")
        with open(os.path.join(self.tree, "modes")) as f:
            modes = f.read().split()
        for mode in ("icanon", "echo", "isig", "icrnl"):
            self.assertIn(mode, modes)
        self.term.send("F10")
        self.assertEqual(self.term.exit_status(), 0)

    def test_the_child_starts_on_a_blank_terminal(self):
        # Started below a line of the shell's, as the demo is after its build.
        self.term.close()
        self.term = harness.Terminal(["sh", "-c", f"echo the last build line; {harness.shell_command([LUMO])}"],
                                     cwd=self.tree)
        self.term.wait_for("MAIN MENU")
        self.start_child()
        screen = self.term.screen()
        self.assertEqual(screen[0].rstrip(), "child wants a line:")
        self.assertEqual([r for r in screen[1:] if r.strip()], [])
        self.term.send("Enter")
        self.term.wait_for("MAIN MENU")
        self.term.send("F10")
        self.assertEqual(self.term.exit_status(), 0)

    def test_ctrl_c_and_ctrl_backslash_end_only_the_child(self):
        for key in ("C-c", "C-\\"):
            with self.subTest(key):
                self.start_child()
                self.term.send(key)
                self.term.wait_for("MAIN MENU")
                self.assertFalse(os.path.exists(os.path.join(self.tree, "line")))
        self.term.send("F10")
        self.assertEqual(self.term.exit_status(), 0)


if __name__ == "__main__":
    unittest.main()
