"""The setup screen in a real terminal: reading, editing and saving KORB-DOS.CFG."""

import os
import resource
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

LUMO = harness.binary("lumo")

# The setup screen's box: columns 17 to 61, rows 3 to 23; its rows' texts
# start in column 19 and its first visible row is screen row 6. Labels start
# at the 24th character of a row's text.
BOX_LEFT, BOX_RIGHT = 17, 61
TEXT_LEFT, TEXT_RIGHT = 19, 59
FIRST_ROW = 6
LAST_ROW = 22
LABEL_LEFT = TEXT_LEFT + 23

TITLES = ["EMULATION MODEL", "MEGAROM MAPPER TYPE", "RAM", "VRAM", "VIDEO MODE", "CHIPSET",
          "VGA MODE SWITCH", "AUDIO MODE", "VOLUME", "SCC EMULATION", "FM-PAC EMULATION",
          "SB SOUND QUALITY", "AWE32 STEREO PANNING", "AWE32 REVERB LEVEL",
          "AWE32 CHORUS LEVEL", "INTERRUPT FREQUENCY", "SYNCHRONISATION MODE",
          "VDP SCREEN ADJUSTMENT", "SCREEN REFRESH DELAY", "Z80 CPU SPEED", "INTERRUPTS",
          "JOYSTICK EMU", "JOYSTICK BUTTONS"]
RAM_ROW = 3
DEFAULT = " -default- "
# The terminal colour of the highlighted row's background, cyan.
HIGHLIGHT = 6
# A configuration file far larger than the address space the launcher is
# then left.
HUGE_CONFIG = 3 << 30
SMALL_ADDRESS_SPACE = 2 << 30
with open(LUMO, "rb") as _f:
    UNDER_SANITIZER = b"__asan_init" in _f.read()


def row(screen, n):
    return screen[n - 1]


def cols(text, left, right):
    return text[left - 1:right]


def option_row(title, label):
    return title.ljust(23) + label


class SetupScreenTest(unittest.TestCase):
    def setUp(self):
        # The launcher keeps its start directory, and so the configuration
        # file's path, in DOS form. An eight-character name is its own DOS
        # name, where a longer one gets an alias that may come to name another
        # directory while other tests create and remove theirs beside it.
        self.tree = tempfile.mkdtemp(prefix="")
        self.record = os.path.join(self.tree, "launches.txt")
        harness.write_stand_in(self.tree, self.record)
        self.config = os.path.join(self.tree, "KORB-DOS.CFG")
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        shutil.rmtree(self.tree, ignore_errors=True)

    def write_config(self, data):
        with open(self.config, "wb") as f:
            f.write(data)

    def read_config(self):
        with open(self.config, "rb") as f:
            return f.read()

    def start(self):
        self.term = harness.Terminal([LUMO], cwd=self.tree)
        self.term.wait_for("MAIN MENU")

    def open_setup(self):
        """From the main menu's first row: type-ahead "se" selects Setup."""
        self.term.send_text("se")
        self.term.send("Enter")
        return self.term.wait_for("║ SETUP ")

    def shown_row(self, screen, k):
        """The text of setup row k on the first page."""
        return cols(row(screen, FIRST_ROW + k - 1), TEXT_LEFT, TEXT_RIGHT).rstrip()

    def wait_for_row(self, k, text):
        return self.term.wait_until(lambda s: self.shown_row(s, k) == text.rstrip(),
                                    what=f"row {k} reading {text!r}")

    def select_row(self, k):
        self.term.send("Home")
        for _ in range(k - 1):
            self.term.send("Down")

    def choose(self, k, title, down):
        """Enter on setup row k, `down` rows in its option menu, Enter."""
        self.select_row(k)
        self.term.send("Enter")
        self.term.wait_for("║ " + title)
        self.term.send("Home")
        for _ in range(down):
            self.term.send("Down")
        self.term.send("Enter")

    def back_to_new_main_menu(self):
        """The main menu is back, new: its selection is on row 1 again, so
        Enter opens the game picker."""
        self.term.wait_for("MAIN MENU")
        self.term.wait_until(lambda s: "║ SETUP " not in "".join(s), what="setup screen closed")
        self.term.send("Enter")
        self.term.wait_for("<UP--DIR>")
        self.term.send("Escape")
        self.term.wait_for("MAIN MENU")

    def quit(self):
        self.term.send("F10")
        self.assertEqual(self.term.exit_status(), 0)

    def test_screen_shows_every_option_and_scrolls_to_the_save_row(self):
        self.write_config(b"-ram 4 \r\n")
        self.start()
        screen = self.open_setup()
        self.assertEqual(cols(row(screen, 3), BOX_LEFT, BOX_RIGHT), "╔" + "═" * 43 + "╗")
        self.assertEqual(cols(row(screen, 4), BOX_LEFT, BOX_RIGHT), "║ " + "SETUP".ljust(41) + " ║")
        self.assertEqual(cols(row(screen, 5), BOX_LEFT, BOX_RIGHT), "║" + "─" * 43 + "║")
        self.assertEqual(cols(row(screen, 23), BOX_LEFT, BOX_RIGHT), "╚" + "═" * 43 + "╝")
        for k in range(1, 18):
            label = "64k" if k == RAM_ROW else DEFAULT
            self.assertEqual(self.shown_row(screen, k), option_row(TITLES[k - 1], label).rstrip())
        self.assertEqual(cols(row(screen, FIRST_ROW + RAM_ROW - 1), LABEL_LEFT, LABEL_LEFT + 2), "64k")
        self.assertEqual(cols(row(screen, FIRST_ROW), LABEL_LEFT, LABEL_LEFT + 10), DEFAULT)

        self.term.send("End")
        screen = self.term.wait_for("[** SAVE SETUP **]")
        self.assertEqual(cols(row(screen, LAST_ROW), TEXT_LEFT, TEXT_RIGHT).rstrip(), "[** SAVE SETUP **]")
        # The last page: rows 8 to 24.
        for k in range(8, 24):
            text = cols(row(screen, FIRST_ROW + k - 8), TEXT_LEFT, TEXT_RIGHT).rstrip()
            self.assertEqual(text, option_row(TITLES[k - 1], DEFAULT).rstrip())
        self.term.send("Escape")
        self.back_to_new_main_menu()
        self.assertEqual(self.read_config(), b"-ram 4 \r\n")
        self.quit()

    def test_a_file_in_any_case_with_tabs_and_stray_bytes_is_read_and_saved_canonically(self):
        # Upper case, CR LF, tabs, bytes from 128 up, a second occurrence that
        # is ignored, a value not in the table and text no option knows.
        self.write_config(b"-RAM\t16\r\n\xe9-Msx2+ hello -ram 4 -vram 7\x80-Sound\r\n2\r\n")
        self.start()
        screen = self.open_setup()
        self.assertEqual(self.shown_row(screen, 1), option_row("EMULATION MODEL", "MSX 2+"))
        self.assertEqual(self.shown_row(screen, 3), option_row("RAM", "256k"))
        self.assertEqual(self.shown_row(screen, 4), option_row("VRAM", DEFAULT).rstrip())
        self.assertEqual(self.shown_row(screen, 8), option_row("AUDIO MODE", "adlib"))
        self.term.send("End")
        self.term.send("Enter")
        self.back_to_new_main_menu()
        self.assertEqual(self.read_config(), b"-msx2+  \r\n-ram 16  \r\n-sound 2 \r\n")
        self.quit()

    def test_changed_option_is_saved_as_the_canonical_bytes(self):
        self.start()
        self.open_setup()
        self.choose(1, "EMULATION MODEL", 3)
        self.wait_for_row(1, option_row("EMULATION MODEL", "MSX 2+"))
        self.choose(RAM_ROW, "RAM", 6)
        self.wait_for_row(RAM_ROW, option_row("RAM", "512k"))
        self.assertFalse(os.path.exists(self.config))
        self.term.send("End")
        self.term.send("Enter")
        self.back_to_new_main_menu()
        self.assertEqual(self.read_config(), b"-msx2+  \r\n-ram 32  \r\n")
        # The next visit reads the new file.
        screen = self.open_setup()
        self.assertEqual(self.shown_row(screen, RAM_ROW), option_row("RAM", "512k"))
        self.term.send("Escape")
        self.back_to_new_main_menu()
        self.quit()

    def test_esc_in_an_option_menu_keeps_the_old_choice(self):
        self.write_config(b"-ram 4 \r\n")
        self.start()
        self.open_setup()
        self.select_row(RAM_ROW)
        self.term.send("Enter")
        self.term.wait_for("║ RAM           ║")
        self.term.send("Down")
        self.term.send("Down")
        self.term.send("Escape")
        self.term.wait_until(lambda s: "║ RAM           ║" not in "".join(s), what="RAM menu closed")
        self.wait_for_row(RAM_ROW, option_row("RAM", "64k"))
        # The selection stays on the RAM row, the only one highlighted.
        highlighted = [r + 1 for r, line in enumerate(self.term.cells()) if line[TEXT_LEFT - 1].bg == HIGHLIGHT]
        self.assertEqual(highlighted, [FIRST_ROW + RAM_ROW - 1])
        # Saved straight away, the file holds the old choice.
        self.term.send("End")
        self.term.send("Enter")
        self.back_to_new_main_menu()
        self.assertEqual(self.read_config(), b"-ram 4  \r\n")
        self.quit()

    def test_esc_and_f10_close_without_writing(self):
        original = b"-RAM 2\r\njunk\r\n"
        cases = [
            ("Esc", ["Escape"]),
            ("F10", ["F10"]),
            ("F10 in an option menu", ["Enter", "Down", "F10"]),
        ]
        for name, closing in cases:
            with self.subTest(name):
                self.write_config(original)
                self.start()
                self.open_setup()
                self.choose(RAM_ROW, "RAM", 6)
                self.wait_for_row(RAM_ROW, option_row("RAM", "512k"))
                for key in closing:
                    self.term.send(key)
                    time.sleep(0.05)
                # F10 here leads back to a new main menu; the program goes on.
                self.back_to_new_main_menu()
                self.assertEqual(self.read_config(), original)
                self.assertEqual(harness.read_launches(self.record), [])
                self.quit()
                self.term.close()
                self.term = None

    def test_a_read_only_file_is_left_as_it_is_whoever_saves(self):
        original = b"-RAM 2\r\njunk\r\n"
        self.write_config(original)
        os.chmod(self.config, 0o444)
        self.start()
        self.open_setup()
        self.choose(RAM_ROW, "RAM", 6)
        self.wait_for_row(RAM_ROW, option_row("RAM", "512k"))
        self.term.send("End")
        self.term.send("Enter")
        self.back_to_new_main_menu()
        self.assertEqual(self.read_config(), original)
        self.assertEqual(os.stat(self.config).st_mode & 0o7777, 0o444)
        self.quit()

    @unittest.skipIf(UNDER_SANITIZER or harness.WRAPPER, "the sanitizers and valgrind take more address space than "
                                                           "the limit leaves")
    def test_a_huge_file_with_a_second_name_is_saved_in_a_small_address_space(self):
        self.write_config(b"-ram 4 \r\n")
        with open(self.config, "r+b") as f:
            f.truncate(HUGE_CONFIG)
        second = os.path.join(self.tree, "saved.cfg")
        os.link(self.config, second)
        self.start()
        lumo = next(pid for pid in harness.descendants(self.term.pane_pid())
                    if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(LUMO))
        resource.prlimit(lumo, resource.RLIMIT_AS, (SMALL_ADDRESS_SPACE, SMALL_ADDRESS_SPACE))
        screen = self.open_setup()
        self.assertEqual(self.shown_row(screen, RAM_ROW), option_row("RAM", "64k"))
        self.term.send("End")
        self.term.send("Enter")
        self.back_to_new_main_menu()
        self.assertEqual(self.read_config(), b"-ram 4  \r\n")
        self.assertTrue(os.path.samefile(self.config, second))
        self.assertEqual(os.stat(self.config).st_nlink, 2)
        self.quit()


if __name__ == "__main__":
    unittest.main()
