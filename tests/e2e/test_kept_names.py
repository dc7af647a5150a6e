"""The start directory keeps its DOS name for the whole run: a directory
above it that cannot be read for a while, with a neighbour made beside it
meanwhile that would take its name in a fresh run, never sends a launch or a
save of the setup screen anywhere else. As an ordinary user, for whom a
directory's permissions hold."""

import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

LUMO = harness.binary("lumo")
NOBODY = 65534
AS_NOBODY = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"]


@unittest.skipIf(harness.WRAPPER, "the wrapper's logs are written where an ordinary user cannot write")
class KeptStartDirectoryTest(unittest.TestCase):
    def setUp(self):
        self.tree = harness.temp_tree()
        os.chmod(self.tree, 0o755)
        self.parent = os.path.join(self.tree, "t")
        self.start_directory = os.path.join(self.parent, "My Games")
        self.neighbour = os.path.join(self.parent, "My Gamea")
        os.makedirs(self.start_directory)
        self.record = os.path.join(self.tree, "launches.txt")
        harness.write_stand_in(self.start_directory, self.record)
        open(self.record, "w").close()
        for path in (self.record, self.parent, self.start_directory):
            os.chown(path, NOBODY, NOBODY)
        self.term = None

    def tearDown(self):
        os.chmod(self.parent, 0o755)
        if self.term:
            self.term.close()
        shutil.rmtree(self.tree, ignore_errors=True)

    def launch(self):
        self.term.send_text("s")  # Start MSX1
        self.term.send("Enter")

    def wait_for_launches(self, count):
        self.term.wait_until(lambda s: len(harness.read_launches(self.record)) == count
                             and any("MAIN MENU" in row for row in s), what=f"launch {count} done")
        return harness.read_launches(self.record)[-1][1]

    def test_a_launch_and_a_save_go_to_the_start_directory_after_its_parent_could_not_be_read(self):
        # Readable by nobody; then neither readable nor searchable, when not
        # even the start directory can be reached.
        for mode in (0o311, 0o000):
            with self.subTest(parent_mode=oct(mode)):
                self.term = harness.Terminal(AS_NOBODY + [LUMO], cwd=self.start_directory)
                self.term.wait_for("MAIN MENU")
                os.mkdir(self.neighbour)
                os.chmod(self.parent, mode)
                self.launch()
                if mode & 0o111:
                    self.assertEqual(self.wait_for_launches(1), os.fsencode(self.start_directory))
                    launched = 1
                else:
                    screen = self.term.wait_for("EMULATOR NOT STARTED")
                    self.assertTrue(any(self.start_directory in row for row in screen), "\n".join(screen))
                    self.term.send("Enter")
                    self.term.wait_until(lambda s: not any("EMULATOR NOT STARTED" in row for row in s),
                                         what="the window closed")
                    launched = 0
                os.chmod(self.parent, 0o755)
                self.launch()
                self.assertEqual(self.wait_for_launches(launched + 1), os.fsencode(self.start_directory))
                self.term.send_text("se")
                self.term.send("Enter")
                self.term.wait_for("║ SETUP ")
                self.term.send("End", "Enter")
                self.term.wait_until(lambda s: os.path.exists(os.path.join(self.start_directory, "KORB-DOS.CFG"))
                                     and any("MAIN MENU" in row for row in s), what="the setup saved")
                self.assertEqual(os.listdir(self.neighbour), [])
                self.term.send("F10")
                self.assertEqual(self.term.exit_status(), 0)
                self.term.close()
                self.term = None
                os.rmdir(self.neighbour)
                os.unlink(os.path.join(self.start_directory, "KORB-DOS.CFG"))
                open(self.record, "w").close()


if __name__ == "__main__":
    unittest.main()
