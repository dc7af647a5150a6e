"""The harness itself: a wait for a screen or for output gives up as soon as
the program it waits for has ended, with what the program wrote, instead of
waiting out its time (a demo whose build failed waited ten minutes)."""

import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

# Longer than any of these tests may take.
NEVER = 600
# What a failed build leaves: more lines than the terminal has rows.
FAILED_BUILD = ["sh", "-c", "for n in $(seq 1 40); do echo line $n; done; echo 'Could NOT find PkgConfig' >&2; "
                "exit 3"]


class GivingUpTest(unittest.TestCase):
    def test_a_wait_for_a_screen_ends_with_the_program_and_shows_all_it_wrote(self):
        with harness.Terminal(FAILED_BUILD, cwd=tempfile.gettempdir()) as term:
            started = time.monotonic()
            with self.assertRaises(AssertionError) as raised:
                term.wait_for("MAIN MENU", timeout=NEVER)
            self.assertLess(time.monotonic() - started, 30)
            message = str(raised.exception)
            self.assertIn("ended with status 3", message)
            self.assertIn("line 1\n", message)
            self.assertIn("Could NOT find PkgConfig", message)
            # What the program's last screen shows is still found.
            self.assertTrue(any("line 40" in row for row in term.wait_for("line 40", timeout=NEVER)))

    def test_a_wait_for_output_ends_with_the_program_and_shows_its_error(self):
        with harness.PtyProgram(FAILED_BUILD) as program:
            started = time.monotonic()
            with self.assertRaises(AssertionError) as raised:
                program.read_until(b"MAIN MENU", timeout=NEVER)
            self.assertLess(time.monotonic() - started, 30)
            message = str(raised.exception)
            self.assertIn("ended with status 3", message)
            self.assertIn("Could NOT find PkgConfig", message)


if __name__ == "__main__":
    unittest.main()
