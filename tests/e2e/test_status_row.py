"""The status row in a real terminal: the host path of the picker's highlighted row."""

import json
import os
import shutil
import subprocess
import sys
import unicodedata
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

LUMO = harness.binary("lumo")
PTYMETER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench", "ptymeter.py")

# The status row: the path from column 2, at most 67 cells of it, then one
# blank before "F10 = Quit".
ROOM = 67
DESKTOP_STATUS = " " * 69 + "F10 = Quit "


def status(shown):
    return " " + shown.ljust(ROOM) + " F10 = Quit "


def changed_cells(before, after):
    """How many cells of the status row differ between two ASCII paths."""
    width = max(len(before), len(after))
    return sum(a != b for a, b in zip(before.ljust(width), after.ljust(width)))


class StatusRowTest(unittest.TestCase):
    """A start directory with the stand-in emulator, beside a games tree."""

    def setUp(self):
        self.tree = os.path.realpath(harness.temp_tree())
        self.start_dir = os.path.join(self.tree, "start")
        self.games = os.path.join(self.start_dir, "MSX Games")
        os.makedirs(os.path.join(self.games, "odd"))
        self.record = os.path.join(self.tree, "launches.txt")
        harness.write_stand_in(self.start_dir, self.record)
        for n in (1, 10):
            self.make(f"Game number {n} (Europe).rom")
        self.make(b"odd/\xc3\x85\xc3\xa9\xff.rom")
        self.make(b"odd/esc\x1b[2J\x1b[31m.rom")
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        shutil.rmtree(self.tree, ignore_errors=True)

    def make(self, relative):
        path = os.path.join(os.fsencode(self.games), os.fsencode(relative))
        with open(path, "wb") as f:
            f.write(b"x")

    def start(self, cols=80, rows=25):
        # No software database: what the setup questions show is the same
        # wherever the tests run.
        self.term = harness.Terminal([LUMO], cwd=self.start_dir, cols=cols, rows=rows,
                                     env={"LUMO_SOFTWARE_DB": os.path.join(self.tree, "missing.xml")})
        self.term.wait_for("MAIN MENU")

    def wait_for_status(self, shown):
        return self.term.wait_until(lambda s: s[24] == status(shown), what=f"status row {shown!r}")

    def wait_for_desktop_status(self):
        return self.term.wait_until(lambda s: s[24] == DESKTOP_STATUS, what="the desktop's status row")

    def open_picker(self, setup=False):
        if setup:
            self.term.send("Down")
        self.term.send("Enter")
        self.term.wait_for("<UP--DIR>")

    def enter(self, prefix, shows):
        """Selects the directory row beginning with `prefix` and enters it."""
        self.term.send_text(" " + prefix)
        self.term.send("Enter")
        self.term.wait_for(shows)

    def quit(self):
        self.term.send("F10")
        self.assertEqual(self.term.exit_status(), 0)

    def test_each_kind_of_row(self):
        self.start()
        self.open_picker()
        # The picker opens on the first directory row: the parent's.
        self.wait_for_status(self.tree)
        self.term.send("Down")
        self.wait_for_status(self.games)
        # The drive row: C:'s current directory, where the picker was opened.
        self.term.send("Home")
        self.term.send("Home")
        self.wait_for_status(self.start_dir)
        self.enter("msxgam", "gamenu~2.rom")
        # Game number 1 is gamenu~1.rom, and game number 10 the next row.
        self.term.send_text(" gamenu")
        self.wait_for_status(os.path.join(self.games, "Game number 1 (Europe).rom"))
        self.term.send("Down")
        self.wait_for_status(os.path.join(self.games, "Game number 10 (Europe).rom"))
        self.term.send("Escape")
        self.wait_for_desktop_status()
        self.quit()

    def test_smaller_terminals_keep_the_status_row_on_their_last_row(self):
        # The screen is centred in the columns of a wider terminal, cut at
        # the right of a narrower one, and loses rows at the top of a shorter
        # one: on 80x24 the banner row alone.
        pictures = {}
        for cols, rows in ((80, 25), (80, 24), (80, 20), (100, 24)):
            margin = " " * ((cols - 80) // 2)
            self.start(cols, rows)
            self.open_picker()
            self.term.send("Down")
            pictures[cols, rows] = self.term.wait_until(lambda s: s[-1] == margin + status(self.games) + margin,
                                                        what=f"the host path on the last row at {cols}x{rows}")
            self.quit()
            self.term.close()
            self.term = None
        full = pictures.pop((80, 25))
        for (cols, rows), screen in pictures.items():
            margin = " " * ((cols - 80) // 2)
            self.assertEqual(screen, [margin + line + margin for line in full[25 - rows:]], f"{cols}x{rows}")

    def test_names_that_are_no_plain_text(self):
        self.start()
        self.open_picker()
        self.enter("msxgam", "gamenu~2.rom")
        self.enter("odd", "esc__2~1.rom")
        odd = os.path.join(self.games, "odd")
        self.term.send("End")
        # The escape sequence shows as text, and the screen stays as it was.
        screen = self.wait_for_status(odd + "/esc?[2J?[31m.rom")
        self.assertEqual(screen[1], "▒" * 80)
        self.term.send("Up")
        self.wait_for_status(odd + "/Åé?.rom")
        self.quit()

    def test_a_long_path_keeps_its_end(self):
        # The directory and file names make a host path of 200 bytes.
        name = "d" * (200 - len(self.games) - len("/x.rom") - 1)
        os.makedirs(os.path.join(self.games, name))
        path = os.path.join(self.games, name, "x.rom")
        self.assertEqual(len(path), 200)
        with open(path, "wb") as f:
            f.write(b"x")
        self.start()
        self.open_picker()
        self.enter("msxgam", "gamenu~2.rom")
        self.enter("ddd", "x.rom")
        self.term.send("End")
        self.wait_for_status("..." + path[-(ROOM - 3):])
        self.quit()

    def test_the_desktops_row_comes_back_after_a_launch(self):
        self.start()
        self.open_picker()
        self.enter("msxgam", "gamenu~2.rom")
        self.term.send_text(" gamenu")
        self.wait_for_status(os.path.join(self.games, "Game number 1 (Europe).rom"))
        self.term.send("Enter")
        self.term.wait_until(lambda s: len(harness.read_launches(self.record)) == 1, what="a launch")
        screen = self.term.wait_for("MAIN MENU")
        self.assertEqual(screen[24], DESKTOP_STATUS)
        self.quit()

    def test_the_setup_pickers_questions_say_what_is_known_of_the_chosen_file(self):
        # What the software database says is tested in test_software_db.py;
        # here, that the listing's row comes back after the questions.
        self.start()
        self.open_picker(setup=True)
        self.enter("msxgam", "gamenu~2.rom")
        self.term.send("End")
        chosen = os.path.join(self.games, "Game number 10 (Europe).rom")
        self.wait_for_status(chosen)
        self.term.send("Enter")
        screen = self.term.wait_for("EMULATION MODEL")
        self.assertEqual(screen[24], status("no MSX software database at " + os.path.join(self.tree, "missing.xml")))
        self.term.send("Enter")
        screen = self.term.wait_for("MEGAROM MAPPER TYPE")
        self.assertEqual(screen[24], status("no MSX software database"))
        self.term.send("Escape")
        self.term.wait_until(lambda s: not any("MEGAROM" in r for r in s), what="the mapper menu gone")
        self.wait_for_status(chosen)
        self.term.send("Escape")
        self.wait_for_desktop_status()
        self.quit()
        self.assertEqual(harness.read_launches(self.record), [])


def cells_of(text):
    """Cells a text takes on a UTF-8 terminal: two for a wide character."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def cut(shown):
    """The row's text for a path: a longer one keeps its end after "...",
    never half of a wide character."""
    if cells_of(shown) <= ROOM:
        return shown
    kept = ""
    for c in reversed(shown):
        if cells_of(c + kept) > ROOM - 3:
            break
        kept = c + kept
    return "..." + kept


def status_in_cells(shown):
    """The status row as tmux captures it: a wide character once for its two
    cells, the blanks at the end left off."""
    return (" " + shown + " " * (ROOM - cells_of(shown)) + " F10 = Quit").rstrip()


def in_c_locale(name):
    """How a name of these tests shows where the locale is not UTF-8: code
    page 437's letters as the nearest ASCII, every other character "?"."""
    nearest = {"Å": "A", "é": "e"}
    return "".join(c if " " <= c <= "~" else nearest.get(c, "?") for c in name)


# (what, host name) of the games; the last name makes a path too long for
# the row, cut where it would halve a wide character.
HOST_NAMES = [
    ("Japanese", "ドラゴンクエスト (Japan).rom"),
    ("accented", "Ère.rom"),
    ("code page 437's letters", "Åland é.rom"),
    ("full-width letters", "ＭＳＸ Ｇａｍｅ.rom"),
    ("a long path", "ド" * 50 + "a.rom"),
]


class HostCharactersTest(unittest.TestCase):
    """The status row's characters, by the locale's character set."""

    def setUp(self):
        self.tree = os.path.realpath(harness.temp_tree())
        self.games = os.path.join(self.tree, "games")
        os.makedirs(self.games)
        harness.write_stand_in(self.tree, os.path.join(self.tree, "launches.txt"))
        for _, name in HOST_NAMES:
            with open(os.path.join(self.games, name), "wb") as f:
                f.write(b"x")

    def tearDown(self):
        shutil.rmtree(self.tree, ignore_errors=True)

    def test_names_by_locale(self):
        for lang, shown_as in (("C.UTF-8", lambda name: name), ("C", in_c_locale)):
            with self.subTest(lang=lang):
                expected = {what: status_in_cells(cut(shown_as(os.path.join(self.games, name))))
                            for what, name in HOST_NAMES}
                with harness.Terminal([LUMO], cwd=self.tree, env={"LANG": lang, "LC_ALL": lang}) as term:
                    term.wait_for("MAIN MENU")
                    desktop_row = term.screen()[24]
                    term.send("Enter")
                    term.wait_for("<UP--DIR>")
                    term.send_text(" games")
                    term.send("Enter")
                    term.wait_for("__re~1.rom")
                    # The picker opens on the parent's row; each Down shows
                    # one game's path, in the order of the listing.
                    seen = set()
                    for _ in HOST_NAMES:
                        term.send("Down")
                        screen = term.wait_until(
                            lambda s: s[24].rstrip() in set(expected.values()) - seen,
                            what=f"one more game's path among {expected}")
                        seen.add(screen[24].rstrip())
                    self.assertEqual(seen, set(expected.values()))
                    # The picker's rows are still the picker's.
                    self.assertIn("[C:]", "".join(screen))
                    term.send("Escape")
                    term.wait_until(lambda s: s[24] == desktop_row, what="the desktop's status row back")
                    term.send("F10")
                    self.assertEqual(term.exit_status(), 0)


class StatusRowBytesTest(unittest.TestCase):
    """What a Down sends, measured with ptymeter: on a terminal of 24 rows,
    where the status row is clipped off, it is what the highlight costs; on
    one of 25, at most that and the status row's changed cells."""

    # A cursor address and a change of colour, which a run of changed cells
    # of the status row takes before its characters.
    RUN_OVERHEAD = len(b"\x1b[25;80H") + len(b"\x1b[97m\x1b[44m")

    def setUp(self):
        self.tree = os.path.realpath(harness.temp_tree())
        for n in (1, 2):
            with open(os.path.join(self.tree, f"game{n}.rom"), "wb") as f:
                f.write(b"x")

    def tearDown(self):
        shutil.rmtree(self.tree, ignore_errors=True)

    def downs(self, rows):
        """Bytes of the two Downs: from the parent's row to game1.rom, then to game2.rom."""
        # Generous waits: bytes are counted, not time, and a loaded machine
        # must not split one answer in two.
        settle = str(300 * harness.SLOWDOWN)
        response = str(5000 * harness.SLOWDOWN)
        done = subprocess.run(
            [sys.executable, PTYMETER, "--rows", str(rows), "--settle", settle, "--response-timeout", response,
             "--exit-timeout", str(5 * harness.SLOWDOWN), "--env", "LANG=C.UTF-8", "--env", "LC_ALL=C.UTF-8",
             "--env", f"LUMO_E2E_RUN=test_status_row.bytes{rows}", "--cwd", self.tree,
             "-k", "enter down down f10", "--", *harness.wrapped([LUMO])],
            check=True, capture_output=True, text=True, timeout=120 * harness.SLOWDOWN)
        keys = json.loads(done.stdout)["runs"][0]["keys"]
        self.assertEqual([k["key"] for k in keys], ["enter", "down", "down", "f10"])
        return keys[1]["bytes"], keys[2]["bytes"]

    def test_a_down_sends_only_the_status_rows_changed_cells(self):
        clipped = self.downs(24)
        shown = self.downs(25)
        # The parent's path grows into game1.rom's, then one character of it
        # changes: one run of changed cells each time.
        parent, first, second = (os.path.dirname(self.tree), os.path.join(self.tree, "game1.rom"),
                                 os.path.join(self.tree, "game2.rom"))
        changed = (changed_cells(parent, first), changed_cells(first, second))
        for without, withit, cells in zip(clipped, shown, changed):
            self.assertLessEqual(withit, without + self.RUN_OVERHEAD + cells)


if __name__ == "__main__":
    unittest.main()
