"""The game pickers in a real terminal: browsing real trees, launches, the setup questions."""

import os
import re
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

LUMO = harness.binary("lumo")

# The picker's box: columns 25 to 52, rows 3 to 23; its rows show from
# column 27, 24 columns of them, from screen row 6 (all counted from 1).
BOX_LEFT, BOX_RIGHT, BOX_TOP, BOX_BOTTOM = 25, 52, 3, 23
ROW_LEFT, ROW_WIDTH, FIRST_ROW = 27, 24, 6

UP = "..             <UP--DIR>"


def sub_dir(name):
    return name.ljust(15) + "<SUB-DIR>"


def file_row(name, size):
    return name.ljust(15) + str(size).rjust(9)


def cols(text, left, right):
    return text[left - 1:right]


def shown_rows(screen):
    """The picker's list as shown, blank rows dropped from the end."""
    rows = [cols(screen[r - 1], ROW_LEFT, ROW_LEFT + ROW_WIDTH - 1) for r in range(FIRST_ROW, BOX_BOTTOM)]
    while rows and not rows[-1].strip():
        rows.pop()
    return rows


# Attribute 63, bright white on cyan, as tmux reports the cells' colours.
CYAN_BACKGROUND = re.compile(r"\x1b\[[0-9;]*(?<![0-9])(46|48;5;6)(;[0-9;]*)?m")


def highlighted_row(term):
    """Text of the list row drawn on a cyan background, or None."""
    lines = term.screen_with_escapes().split("\n")
    plain = term.screen()
    for r in range(FIRST_ROW, BOX_BOTTOM):
        if CYAN_BACKGROUND.search(lines[r - 1]):
            return cols(plain[r - 1], ROW_LEFT, ROW_LEFT + ROW_WIDTH - 1)
    return None


class BrowserTest(unittest.TestCase):
    """A start directory holding the stand-in emulator and a games tree."""

    def setUp(self):
        self.tree = os.path.realpath(harness.temp_tree())
        self.start_dir = os.path.join(self.tree, "start")
        self.games = os.path.join(self.start_dir, "games")
        os.makedirs(os.path.join(self.games, "msx"))
        os.makedirs(os.path.join(self.games, "zeta"))
        self.record = os.path.join(self.tree, "launches.txt")
        harness.write_stand_in(self.start_dir, self.record)
        self.make("games/Metal Gear.rom", 131072)
        self.make("games/knight.rom", 32768)
        self.make("games/Aleste 2 (disk 1).dsk", 737280)
        self.make("games/readme.txt", 10)
        self.make("games/msx/deep.rom", 16384)
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        shutil.rmtree(self.tree, ignore_errors=True)

    def make(self, relative, size):
        with open(os.path.join(self.start_dir, relative), "wb") as f:
            f.truncate(size)

    def start(self):
        self.term = harness.Terminal([LUMO], cwd=self.start_dir)
        self.term.wait_for("MAIN MENU")

    def open_picker(self, setup=False):
        if setup:
            self.term.send("Down")
        self.term.send("Enter")
        return self.term.wait_for("<UP--DIR>")

    def type_ahead(self, text):
        """Selects the first row beginning with `text`. Type-ahead text stays
        in force across listings; a space clears it first."""
        self.term.send_text(" " + text)

    def enter_games(self):
        self.type_ahead("g")
        self.term.send("Enter")
        return self.term.wait_for("knight.rom")

    def enter_msx(self):
        self.type_ahead("ms")
        self.term.send("Enter")
        return self.term.wait_for("deep.rom")

    def launches(self):
        return harness.read_launches(self.record)

    def wait_for_launch(self):
        self.term.wait_until(lambda s: len(self.launches()) >= 1, what="a launch")
        self.term.wait_for("MAIN MENU")
        return self.launches()[-1]

    def quit(self):
        self.term.send("F10")
        self.assertEqual(self.term.exit_status(), 0)

    def host(self, relative):
        return os.fsencode(os.path.join(self.start_dir, relative))


class ListingTest(BrowserTest):
    def test_the_listing_on_screen(self):
        self.start()
        screen = self.open_picker()
        self.assertEqual(cols(screen[BOX_TOP - 1], BOX_LEFT, BOX_RIGHT), "╔" + "═" * 26 + "╗")
        # The title is the listed directory in its DOS form.
        self.assertTrue(cols(screen[3], BOX_LEFT + 2, BOX_RIGHT).startswith("C:\\"))
        self.assertIn("\\START\\", screen[3])
        self.assertEqual(shown_rows(screen), ["[C:]".ljust(24), UP, sub_dir("GAMES")])
        self.assertEqual(highlighted_row(self.term), UP)
        self.assertEqual(cols(screen[BOX_BOTTOM - 1], BOX_LEFT, BOX_RIGHT), "╚" + "═" * 26 + "╝")

        screen = self.enter_games()
        self.assertEqual(shown_rows(screen), [
            "[C:]".ljust(24), UP, sub_dir("MSX"), sub_dir("ZETA"),
            file_row("aleste~1.dsk", 737280), file_row("knight.rom", 32768),
            file_row("metalg~1.rom", 131072)])
        self.quit()

    def test_entering_a_subdirectory_and_coming_back_up(self):
        self.start()
        self.open_picker()
        self.enter_games()
        self.enter_msx()
        self.assertEqual(highlighted_row(self.term), UP)
        self.term.send("Enter")
        self.term.wait_for("knight.rom")
        self.term.wait_until(lambda s: highlighted_row(self.term) == sub_dir("MSX"), what="MSX highlighted")
        self.quit()

    def test_home_twice(self):
        self.start()
        self.open_picker()
        self.enter_games()
        self.term.send("End")
        self.term.wait_until(lambda s: highlighted_row(self.term) == file_row("metalg~1.rom", 131072),
                             what="the last row highlighted")
        self.term.send("Home")
        self.term.wait_until(lambda s: highlighted_row(self.term) == UP, what="the first directory row")
        self.term.send("Home")
        self.term.wait_until(lambda s: highlighted_row(self.term) == "[C:]".ljust(24), what="the drive row")
        self.quit()

    def test_esc_keeps_the_main_menu(self):
        self.start()
        self.open_picker()
        self.term.send("Escape")
        screen = self.term.wait_until(lambda s: not any("<UP--DIR>" in r for r in s), what="the picker gone")
        self.assertIn("MAIN MENU", "".join(screen))
        # The main menu stayed open on its row: Enter opens the picker again.
        self.open_picker()
        self.term.send("Escape")
        self.quit()
        self.assertEqual(self.launches(), [])


class LaunchTest(BrowserTest):
    def test_a_disk_image_and_a_cartridge(self):
        cases = [
            ("aleste~1.dsk", [b"-diska", "games/Aleste 2 (disk 1).dsk"]),
            ("knight.rom", ["games/knight.rom"]),
            # A long name with spaces arrives whole, in its real spelling.
            ("metalg~1.rom", ["games/Metal Gear.rom"]),
        ]
        for row, expected in cases:
            with self.subTest(row):
                if os.path.exists(self.record):
                    os.unlink(self.record)
                self.start()
                self.open_picker()
                self.enter_games()
                self.type_ahead(row[:2])
                self.term.send("Enter")
                argv, cwd = self.wait_for_launch()
                words = [w if isinstance(w, bytes) else self.host(w) for w in expected]
                self.assertEqual(argv, [b"korb-dos.exe"] + words)
                self.assertEqual(cwd, os.fsencode(self.start_dir))
                self.quit()
                self.term.close()
                self.term = None

    def test_the_next_picker_opens_where_the_user_browsed(self):
        self.start()
        self.open_picker()
        self.enter_games()
        self.enter_msx()
        self.term.send("End", "Enter")
        argv, cwd = self.wait_for_launch()
        self.assertEqual(argv, [b"korb-dos.exe", self.host("games/msx/deep.rom")])
        self.assertEqual(cwd, os.fsencode(self.start_dir))
        screen = self.open_picker()
        self.assertIn(file_row("deep.rom", 16384), shown_rows(screen))
        self.quit()


class SetupPickerTest(BrowserTest):
    MODEL_ROWS = [" -default- ", "MSX 1", "MSX 2", "MSX 2+"]
    MAPPER_ROWS = [" -default- ", "konami 8kb", "konami 16kb", "konami4 8kb", "konami5 8kb",
                   "ascii 8kb", "ascii 16kb"]

    def choose_knight(self):
        self.open_picker(setup=True)
        self.enter_games()
        self.type_ahead("k")
        self.term.send("Enter")

    def check_menu(self, screen, title, rows, left, top, width):
        """An auto-sized option menu: frame, title and rows at their place."""
        right, bottom = left + width - 1, top + len(rows) + 3
        self.assertEqual(cols(screen[top - 1], left, right), "╔" + "═" * (width - 2) + "╗")
        self.assertEqual(cols(screen[top], left, right), "║ " + title.ljust(width - 3) + "║")
        for i, text in enumerate(rows):
            self.assertEqual(cols(screen[top + 2 + i], left, right), "║ " + text.ljust(width - 3) + "║")
        self.assertEqual(cols(screen[bottom - 1], left, right), "╚" + "═" * (width - 2) + "╝")

    def test_both_menus_and_their_choices(self):
        self.start()
        self.choose_knight()
        screen = self.term.wait_for("EMULATION MODEL")
        # 17-character title: 21 columns; 4 rows and the title: 8 rows high.
        self.check_menu(screen, "EMULATION MODEL  ", self.MODEL_ROWS, 29, 9, 21)
        self.term.send("Down", "Down", "Enter")
        screen = self.term.wait_for("MEGAROM MAPPER TYPE")
        self.check_menu(screen, "MEGAROM MAPPER TYPE  ", self.MAPPER_ROWS, 27, 8, 25)
        self.term.send("Down", "Down", "Enter")
        argv, cwd = self.wait_for_launch()
        self.assertEqual(argv, [b"korb-dos.exe", self.host("games/knight.rom"), b"-msx2", b"-rom", b"1"])
        self.assertEqual(cwd, os.fsencode(self.start_dir))
        self.quit()

    def test_defaults_give_the_bare_argument(self):
        self.start()
        self.choose_knight()
        self.term.wait_for("EMULATION MODEL")
        self.term.send("Enter")
        self.term.wait_for("MEGAROM MAPPER TYPE")
        self.term.send("Enter")
        argv, _ = self.wait_for_launch()
        self.assertEqual(argv, [b"korb-dos.exe", self.host("games/knight.rom")])
        self.quit()

    def test_esc_in_the_mapper_menu_goes_back_to_the_listing(self):
        self.start()
        self.choose_knight()
        self.term.wait_for("EMULATION MODEL")
        self.term.send("Down", "Enter")
        self.term.wait_for("MEGAROM MAPPER TYPE")
        self.term.send("Escape")
        screen = self.term.wait_until(lambda s: not any("MEGAROM" in r for r in s), what="the mapper menu gone")
        self.assertIn(file_row("knight.rom", 32768), shown_rows(screen))
        self.term.wait_until(lambda s: highlighted_row(self.term) == file_row("knight.rom", 32768),
                             what="the listing active again")
        self.term.send("Escape")
        self.term.wait_until(lambda s: not any("<UP--DIR>" in r for r in s), what="the picker gone")
        self.quit()
        self.assertEqual(self.launches(), [])

    def test_f10_in_an_option_menu_ends_the_program(self):
        for menu in ("EMULATION MODEL", "MEGAROM MAPPER TYPE"):
            with self.subTest(menu):
                self.start()
                self.choose_knight()
                self.term.wait_for("EMULATION MODEL")
                if menu != "EMULATION MODEL":
                    self.term.send("Enter")
                    self.term.wait_for(menu)
                self.quit()
                self.assertEqual(self.launches(), [])
                self.term.close()
                self.term = None


if __name__ == "__main__":
    unittest.main()
