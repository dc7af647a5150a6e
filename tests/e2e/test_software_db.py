"""The status row of the setup picker's questions in a real terminal: what the
MSX software database (a fixture that each test writes) says of the chosen
file, or what the cartridge's own bank writes suggest."""

import hashlib
import os
import shutil
import subprocess
import sys
import unicodedata
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

LUMO = harness.binary("lumo")

# The status row: the text from column 2 in at most 67 cells, then one blank
# before "F10 = Quit".
ROOM = 67
NO_DATABASE = "no MSX software database"
# Where the database is read from when LUMO_SOFTWARE_DB names no other file.
DEFAULT_DATABASE = "/usr/share/openmsx/softwaredb.xml"
# A cartridge's bank writes that suggest a mapper, and its row.
ASCII8_WRITES = [(0x6000, 5), (0x6800, 3), (0x7800, 3), (0x5000, 1)]
ASCII8_GUESS = "; its bank writes suggest ascii 8kb"
NOT_IN_DATABASE = "not in the database"
PLAIN_ROW = "a plain cartridge: -default-"

KB = 1024
# The highlight's background, attribute 63's, as the terminal's colour number.
CYAN = 6


def cells(text):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def status(shown):
    """Row 25 as the capture gives it: a wide character is one character of
    the capture in two cells, and the row is padded to 80 characters."""
    return (" " + shown + " " * (ROOM - cells(shown)) + " F10 = Quit ").ljust(80)


def bank_writes(size, writes):
    """A cartridge of `size` bytes with LD (nnnn),A to each (address, times)."""
    data = bytearray(size)
    at = 0x100
    for address, times in writes:
        for _ in range(times):
            data[at:at + 3] = bytes([0x32, address & 0xFF, address >> 8])
            at += 0x777
    return bytes(data)


def distinct(name, size):
    """`size` bytes that no other fixture file holds."""
    seed = hashlib.sha256(name.encode()).digest()
    return (seed * (size // len(seed) + 1))[:size]


# Known megaroms: file, the dump's element and <type> (None: no <type>),
# title, company, year, and the mapper menu's text after the credit.
KNOWN = [
    ("scc.rom", "megarom", "KonamiSCC", "Metal Gear 2 - Solid Snake", "Konami", "1990", "konami5 8kb"),
    ("konami.rom", "megarom", "Konami", "Nemesis", "Konami", "1986", "konami4 8kb"),
    ("ascii8.rom", "megarom", "ASCII8", "Xanadu", "Falcom", "1987", "ascii 8kb"),
    ("ascii16.rom", "megarom", "ASCII16", "Ikari", "SNK", "1987", "ascii 16kb"),
    ("generic.rom", "megarom", "GenericKonami", "Generic One", "Someone", "1988", "konami 8kb"),
    ("k16.rom", "megarom", "16kb", "Sixteen", "Someone", "1985", "konami 16kb"),
    ("a8sram2.rom", "megarom", "ASCII8SRAM2", "Eight Two", "ASCII", "1988", "ascii 8kb with SRAM"),
    ("a8sram8.rom", "megarom", "ASCII8SRAM8", "Eight Eight", "ASCII", "1988", "ascii 8kb with SRAM"),
    ("a16sram2.rom", "megarom", "ASCII16SRAM2", "Sixteen Two", "ASCII", "1989", "ascii 16kb with SRAM"),
    ("a16sram8.rom", "megarom", "ASCII16SRAM8", "Sixteen Eight", "ASCII", "1989", "ascii 16kb with SRAM"),
    ("normal.rom", "megarom", "Normal", "Normal One", "Someone", "1984", PLAIN_ROW),
    ("mirror.rom", "megarom", "Mirrored4000", "Mirrored One", "Someone", "1984", PLAIN_ROW),
    ("page12.rom", "megarom", "Page12", "Paged One", "Someone", "1984", PLAIN_ROW),
    ("page23.rom", "rom", "page23", "Paged Two", "Someone", "1984", PLAIN_ROW),
    ("plain.rom", "rom", None, "Plain One", "Someone", "1984", PLAIN_ROW),
    ("koei.rom", "megarom", "KoeiSRAM32", "Nobunaga", "Koei", "1989", "KoeiSRAM32, no menu row"),
    # A year of other than four digits is left out.
    ("undated.rom", "megarom", "Konami", "Undated", "Someone", "198x", "konami4 8kb"),
]

# A title too long for the row, and one of wide, accented and control
# characters (a tab, a line break, C1 CSI): each control shows as "?".
LONG_TITLE = "The Very Long Title of a Cartridge That Goes On and On Beyond the Row"
ODD_TITLE = "Café 王家\tX\u009b2J\nY"
ODD_SHOWN = "Café 王家?X?2J?Y"


def credit(company, year):
    return f" ({company}, {year})" if len(year) == 4 and year.isdigit() else f" ({company})"


def cut(title, rest):
    """The row's text: the title cut to leave room for "..." and the rest."""
    if cells(title + rest) <= ROOM:
        return title + rest
    return title[:ROOM - cells(rest) - 3].rstrip() + "..." + rest


def xml_text(text):
    """`text` as XML character data; the C1 controls as character references."""
    escaped = text.replace("&", "&amp;").replace("<", "&lt;")
    return "".join(f"&#x{ord(c):x};" if 0x80 <= ord(c) <= 0x9F else c for c in escaped)


def software(title, system, company, year, element, type_, data):
    type_xml = f"<type>{type_}</type>" if type_ else ""
    return (f"<software>\n\t<title>{xml_text(title)}</title>\n\t<genmsxid>1</genmsxid>\n\t<system>{system}</system>"
            f"\n\t<company>{company}</company>\n\t<year>{year}</year>\n\t<country>JP</country>\n"
            f"\t\t<dump><original value=\"true\">GoodMSX</original><{element}>{type_xml}"
            f"<hash>{hashlib.sha1(data).hexdigest()}</hash><remark>r</remark></{element}></dump>\n</software>\n")


def database(entries):
    return ('<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE softwaredb SYSTEM "softwaredb1.dtd">\n'
            '<softwaredb timestamp="1">\n<!-- Credits -->\n<![CDATA[ notes ]]>\n' + "".join(entries) +
            "</softwaredb>\n")


class SoftwareDatabaseTest(unittest.TestCase):
    """A start directory holding the stand-in emulator and the games."""

    def setUp(self):
        self.tree = os.path.realpath(harness.temp_tree())
        self.start_dir = os.path.join(self.tree, "start")
        os.makedirs(self.start_dir)
        self.record = os.path.join(self.tree, "launches.txt")
        harness.write_stand_in(self.start_dir, self.record)
        self.database = os.path.join(self.tree, "softwaredb.xml")
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        shutil.rmtree(self.tree, ignore_errors=True)

    def make(self, name, data=None, size=None):
        path = os.path.join(self.start_dir, name)
        with open(path, "wb") as f:
            if data is not None:
                f.write(data)
            else:
                f.truncate(size)
        return data

    def start(self):
        self.term = harness.Terminal([LUMO], cwd=self.start_dir, env={"LUMO_SOFTWARE_DB": self.database})
        self.term.wait_for("MAIN MENU")

    def highlighted(self):
        """The text of the highlighted row: the cells on a cyan background."""
        for row in self.term.cells()[:24]:
            shown = "".join(cell.char for cell in row if cell.bg == CYAN)
            if shown:
                return shown.strip()
        return None

    def open_question(self, title, row):
        """Waits for the question and its status row; it opens on its default row."""
        screen = self.term.wait_until(lambda s: any(title in r for r in s) and s[24] == status(row),
                                      what=f"{title} with the status row {row!r}")
        self.term.wait_until(lambda s: self.highlighted() == "-default-", what=f"{title} on its default row")
        return screen

    def pick(self, name, model_row, mapper_row):
        """Chooses the file in the setup picker, checks both questions' status
        rows, answers MSX 1 and konami 16kb, and checks the launch."""
        launches = len(harness.read_launches(self.record))
        self.term.send("Down", "Enter")
        self.term.wait_for("<UP--DIR>")
        self.term.send_text(" " + name)
        self.term.send("Enter")
        self.open_question("EMULATION MODEL", model_row)
        self.term.send("Down", "Enter")
        self.open_question("MEGAROM MAPPER TYPE", mapper_row)
        self.term.send("Down", "Down", "Enter")
        self.term.wait_until(lambda s: len(harness.read_launches(self.record)) > launches, what="a launch")
        self.term.wait_for("MAIN MENU")
        argv, cwd = harness.read_launches(self.record)[-1]
        path = os.fsencode(os.path.join(self.start_dir, name))
        game = [b"-diska", path] if name.endswith(".dsk") else [path]
        self.assertEqual(argv, [b"korb-dos.exe"] + game + [b"-msx1", b"-rom", b"1"], name)
        self.assertEqual(cwd, os.fsencode(self.start_dir))

    def quit(self):
        self.term.send("F10")
        self.assertEqual(self.term.exit_status(), 0)

    def test_what_the_database_and_the_bank_writes_say(self):
        entries = []
        cases = []  # (file, model row, mapper row)
        for name, element, type_, title, company, year, row in KNOWN:
            data = self.make(name, distinct(name, 128 * KB))
            entries.append(software(title, "MSX", company, year, element, type_, data))
            rest = credit(company, year)
            cases.append((name, title + rest, title + rest + ": " + row))
        data = self.make("long.rom", distinct("long.rom", 128 * KB))
        entries.append(software(LONG_TITLE, "MSX", "Konami", "1990", "megarom", "KonamiSCC", data))
        cases.append(("long.rom", cut(LONG_TITLE, " (Konami, 1990)"), cut(LONG_TITLE, " (Konami, 1990): konami5 8kb")))
        data = self.make("odd.rom", distinct("odd.rom", 32 * KB))
        entries.append(software(ODD_TITLE, "MSX", "Falcom", "1988", "megarom", "ASCII8", data))
        cases.append(("odd.rom", ODD_SHOWN + " (Falcom, 1988)", ODD_SHOWN + " (Falcom, 1988): ascii 8kb"))
        data = self.make("frogger.rom", distinct("frogger.rom", 16 * KB))
        entries.append(software("Frogger", "COLECOVISION", "Parker", "1983", "rom", None, data))
        cases.append(("frogger.rom", "Frogger: not an MSX cartridge", "Frogger: not an MSX cartridge"))
        # A disk image is looked up like a cartridge.
        data = self.make("known.dsk", distinct("known.dsk", 720 * KB))
        entries.append(software("Disk Game", "MSX", "Someone", "1989", "rom", None, data))
        cases.append(("known.dsk", "Disk Game (Someone, 1989)", "Disk Game (Someone, 1989): " + PLAIN_ROW))

        # Unknown cartridges above 64 KB: the row with the most bank writes.
        for name, writes, guess in [
            ("guessk4.rom", [(0x4000, 2), (0x8000, 2), (0xA000, 2), (0x6800, 1)], "konami4 8kb"),
            ("guessk5.rom", [(0x5000, 3), (0x9000, 3), (0xB000, 3), (0x77FF, 2)], "konami5 8kb"),
            ("guessa8.rom", ASCII8_WRITES, "ascii 8kb"),
            ("guessa16.rom", [(0x6000, 4), (0x77FF, 4), (0x7000, 4)], "ascii 16kb"),
        ]:
            self.make(name, bank_writes(128 * KB, writes))
            cases.append((name, NOT_IN_DATABASE, NOT_IN_DATABASE + "; its bank writes suggest " + guess))
        self.make("tie.rom", bank_writes(128 * KB, [(0x4000, 2), (0x77FF, 2)]))
        cases.append(("tie.rom", NOT_IN_DATABASE, NOT_IN_DATABASE))
        self.make("small.rom", bank_writes(32 * KB, [(0x77FF, 3)]))
        cases.append(("small.rom", NOT_IN_DATABASE, NOT_IN_DATABASE + "; a plain cartridge needs no mapper"))
        # A disk image is never guessed from.
        self.make("unknown.dsk", bank_writes(720 * KB, [(0x77FF, 3)]))
        cases.append(("unknown.dsk", NOT_IN_DATABASE, NOT_IN_DATABASE))
        self.make("huge.rom", size=20 * KB * KB)
        cases.append(("huge.rom", "too large to look up", "too large to look up"))

        with open(self.database, "w", encoding="utf-8") as f:
            f.write(database(entries))
        self.start()
        for name, model_row, mapper_row in cases:
            with self.subTest(name):
                self.pick(name, model_row, mapper_row)
        self.quit()

    def test_a_file_that_is_no_database(self):
        # The model's row names the file, which may be all there is to put
        # right; the cartridge's bank writes still suggest its mapper.
        game = self.make("game.rom", bank_writes(128 * KB, ASCII8_WRITES))
        good = database([software("A", "MSX", "B", "1990", "megarom", "Konami", game)])
        cases = [
            ("missing", None),
            ("empty", ""),
            ("malformed", good.replace("</title>", "</titel>")),
            ("truncated", good[:len(good) // 2]),
            # XML has no escape character: one in a title breaks the file.
            ("a control byte", good.replace("<title>A", "<title>A\x1b[2J")),
            ("a directory", os.makedirs),
        ]
        for what, contents in cases:
            with self.subTest(what):
                if os.path.isdir(self.database):
                    os.rmdir(self.database)
                elif os.path.exists(self.database):
                    os.unlink(self.database)
                if contents is os.makedirs:
                    os.makedirs(self.database)
                elif contents is not None:
                    with open(self.database, "w") as f:
                        f.write(contents)
                self.start()
                self.pick("game.rom", NO_DATABASE + " at " + self.database, NO_DATABASE + ASCII8_GUESS)
                self.quit()
                self.term.close()
                self.term = None

    def test_without_the_package_the_row_says_to_install_it(self):
        # The package's file is hidden, where it is there, by an empty file
        # system over its directory, in a mount namespace of the launcher's
        # own: where one can be made (by root, and not in a chroot, whose
        # root is no mount of its own).
        self.make("game.rom", bank_writes(128 * KB, ASCII8_WRITES))
        self.make("plain.rom", distinct("plain.rom", 128 * KB))
        command = [LUMO]
        if os.path.exists(DEFAULT_DATABASE):
            private = ["unshare", "--mount", "--propagation", "private"]
            if subprocess.run(private + ["true"], capture_output=True).returncode != 0:
                self.skipTest(f"{DEFAULT_DATABASE} is there, and no mount namespace can hide it here")
            command = private + ["sh", "-c", f'mount -t tmpfs none {os.path.dirname(DEFAULT_DATABASE)} && exec "$0"',
                                 LUMO]
        self.term = harness.Terminal(command, cwd=self.start_dir, env={"LUMO_SOFTWARE_DB": ""})
        self.term.wait_for("MAIN MENU")
        for name, mapper_row in (("game.rom", NO_DATABASE + ASCII8_GUESS), ("plain.rom", NO_DATABASE)):
            with self.subTest(name):
                self.pick(name, NO_DATABASE + " (install openmsx-data)", mapper_row)
        self.quit()

    def test_the_database_is_read_at_the_first_question_and_only_then(self):
        first = self.make("first.rom", distinct("first.rom", 128 * KB))
        second = self.make("second.rom", distinct("second.rom", 128 * KB))
        self.start()
        # Written after the start: what the first question finds.
        with open(self.database, "w") as f:
            f.write(database([software("First", "MSX", "Konami", "1988", "megarom", "Konami", first)]))
        self.pick("first.rom", "First (Konami, 1988)", "First (Konami, 1988): konami4 8kb")
        # Written after the first question: never read.
        with open(self.database, "w") as f:
            f.write(database([software("Second", "MSX", "Konami", "1989", "megarom", "Konami", second)]))
        self.pick("second.rom", NOT_IN_DATABASE, NOT_IN_DATABASE)
        self.quit()

    def test_esc_and_enter_again_answer_the_same(self):
        data = self.make("scc.rom", distinct("scc.rom", 128 * KB))
        with open(self.database, "w") as f:
            f.write(database([software("Snatcher", "MSX", "Konami", "1988", "megarom", "KonamiSCC", data)]))
        self.start()
        self.term.send("Down", "Enter")
        self.term.wait_for("<UP--DIR>")
        self.term.send_text(" scc.rom")
        self.term.send("Enter")
        model, mapper = "Snatcher (Konami, 1988)", "Snatcher (Konami, 1988): konami5 8kb"
        path = os.path.join(self.start_dir, "scc.rom")
        self.open_question("EMULATION MODEL", model)
        # Esc in either question goes back to the listing, whose row shows the
        # file's path again; Enter on it asks again, with the same answer.
        for question in ("EMULATION MODEL", "MEGAROM MAPPER TYPE"):
            if question == "MEGAROM MAPPER TYPE":
                self.term.send("Enter")
                self.open_question(question, mapper)
            self.term.send("Escape")
            self.term.wait_until(lambda s: s[24] == status(path), what="the chosen file's path")
            self.term.send("Enter")
            self.open_question("EMULATION MODEL", model)
        self.term.send("Enter")
        self.open_question("MEGAROM MAPPER TYPE", mapper)
        self.term.send("Enter")
        self.term.wait_until(lambda s: len(harness.read_launches(self.record)) == 1, what="a launch")
        self.term.wait_for("MAIN MENU")
        argv, _ = harness.read_launches(self.record)[0]
        self.assertEqual(argv, [b"korb-dos.exe", os.fsencode(path)])
        self.quit()


if __name__ == "__main__":
    unittest.main()
