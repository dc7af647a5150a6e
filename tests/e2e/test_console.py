"""The terminal console on real terminals, through its test screen
(terminal_probe): glyphs and colours in place at every terminal size, keys
arriving as their DOS codes, Ctrl+L repainting every cell, and the terminal
given back at every end."""

import os
import resource
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

PROBE = harness.binary("terminal_probe")
with open(PROBE, "rb") as _f:
    UNDER_SANITIZER = b"__asan_init" in _f.read()

COLUMNS, ROWS = 80, 25
TITLE = " Terminal probe: every glyph, every attribute"
OUT_OF_MEMORY = b"Virtual memory exceeded in `new'\n"

# Every byte's code page 437 glyph, as the screen must show it.
GLYPHS = (" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼" + bytes(range(32, 127)).decode("ascii") + "⌂"
          + bytes(range(128, 256)).decode("cp437"))
# Terminal colour of each CGA colour: bits 0 and 2 swapped, bright as 8-15.
CGA_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15]

# Where the probe draws, in screen coordinates counted from 1.
GLYPH_LEFT, GLYPH_TOP = 3, 3
GRID_LEFT, GRID_TOP = 41, 3
FRAME_TOP, FRAME_LEFT, FRAME_WIDTH = 12, 3, 32
HIGHLIGHT_ROW, HIGHLIGHT_LEFT, HIGHLIGHT_TEXT = 14, 5, " Bright white on cyan "
KEY_ROW, COUNT_ROW, STATUS_ROW = 21, 22, 25

# The xterm sequences that say the cursor is hidden or shown, and that the
# full-screen view is entered or left.
CURSOR_HIDE, CURSOR_SHOW = b"\x1b[?25l", b"\x1b[?25h"
FULL_SCREEN_ON, FULL_SCREEN_OFF = b"\x1b[?1049h", b"\x1b[?1049l"


def expected_screen():
    """The probe's 25 rows of 80 characters, before any key."""
    rows = [[" "] * COLUMNS for _ in range(ROWS)]

    def put(column, row, text):
        for i, ch in enumerate(text):
            rows[row - 1][column - 1 + i] = ch

    put(1, 1, TITLE)
    for i in range(8):
        put(GLYPH_LEFT, GLYPH_TOP + i, GLYPHS[32 * i:32 * i + 32])
    for attribute in range(256):
        text = f"{attribute:02X}" if attribute & 15 != attribute >> 4 else "  "
        put(GRID_LEFT + 2 * (attribute % 16), GRID_TOP + attribute // 16, text)
    inside = FRAME_WIDTH - 2
    put(FRAME_LEFT, FRAME_TOP, "╔" + "═" * inside + "╗")
    for row in range(FRAME_TOP + 1, FRAME_TOP + 4):
        put(FRAME_LEFT, row, "║" + " " * inside + "║")
    put(FRAME_LEFT, FRAME_TOP + 4, "╚" + "═" * inside + "╝")
    put(HIGHLIGHT_LEFT, HIGHLIGHT_ROW, HIGHLIGHT_TEXT)
    put(1, STATUS_ROW, STATUS.ljust(COLUMNS - 1) + "█")
    return ["".join(r) for r in rows]


# The probe's status row, which stays on the terminal's last row.
STATUS = " F10 ends the probe"
# Terminal sizes: as large as the screen, larger (centred), and smaller (cut
# at the right, and at the top so that the status row stays on the last row),
# in each dimension alone and in both.
SIZES = ((80, 25), (100, 30), (70, 20), (80, 24), (100, 24))


def origin(cols, rows):
    """Terminal column and row (from 0) of screen cell (1, 1); the row is
    negative where rows are left off at the top."""
    return max(0, (cols - COLUMNS) // 2), (rows - ROWS) // 2 if rows >= ROWS else rows - ROWS


class ProbeTest(unittest.TestCase):
    def setUp(self):
        self.term = None
        self.tree = harness.temp_tree()

    def tearDown(self):
        if self.term:
            self.term.close()
        harness.shutil.rmtree(self.tree, ignore_errors=True)

    def start(self, cols=COLUMNS, rows=ROWS, term="xterm-256color", env=None, command=None):
        self.term = harness.Terminal(command or [PROBE], cwd=self.tree, cols=cols, rows=rows, env=env, term=term)
        self.term.wait_for(STATUS.strip())
        return self.term

    def restart(self, **kwargs):
        if self.term:
            self.term.close()
        return self.start(**kwargs)

    def cell(self, cells, column, row, cols, rows):
        """The terminal cell that shows screen cell (column, row)."""
        x, y = origin(cols, rows)
        return cells[y + row - 1][x + column - 1]

    def keys_read(self):
        for line in self.term.screen():
            if "keys read: " in line:
                return int(line.split("keys read: ")[1].split()[0])
        return 0

    def press(self, send, *keys):
        """Sends keys and waits until the probe has read one more key; gives
        the codes it shows."""
        before = self.keys_read()
        for key in keys:
            send(key)
        self.term.wait_until(lambda s: self.keys_read() == before + 1, timeout=5, what="one more key read")
        for line in self.term.screen():
            if line.lstrip().startswith("key: "):
                return line.split("key: ")[1].strip()
        raise AssertionError("no key row")


class ScreenTest(ProbeTest):
    def test_glyphs_in_place_centred_or_clipped(self):
        expected = expected_screen()
        for cols, rows in SIZES:
            with self.subTest(size=f"{cols}x{rows}"):
                self.restart(cols=cols, rows=rows)
                x, y = origin(cols, rows)
                screen = self.term.screen()
                self.assertEqual(len(screen), rows)
                for r in range(rows):
                    line = screen[r]
                    if y <= r < y + ROWS:
                        want = (" " * x + expected[r - y])[:cols].ljust(cols)
                    else:
                        want = " " * cols
                    self.assertEqual(line, want, f"terminal row {r + 1}")

    def test_colours_of_every_attribute_and_the_margin(self):
        for cols, rows in SIZES:
            with self.subTest(size=f"{cols}x{rows}"):
                self.restart(cols=cols, rows=rows)
                cells = self.term.cells()
                x, y = origin(cols, rows)
                for attribute in range(256):
                    column = GRID_LEFT + 2 * (attribute % 16)
                    row = GRID_TOP + attribute // 16
                    if x + column > cols or not 0 < y + row <= rows:
                        continue
                    blank = attribute & 15 == attribute >> 4
                    # Blanks that end a terminal row go out as an erase to the
                    # end of the line in their colour, which a capture omits.
                    if blank and x + column + 1 >= cols:
                        continue
                    c = self.cell(cells, column, row, cols, rows)
                    self.assertEqual(c.bg, CGA_TO_ANSI[attribute >> 4], f"background of {attribute:02X}")
                    if not blank:
                        self.assertEqual(c.fg, CGA_TO_ANSI[attribute & 15], f"foreground of {attribute:02X}")
                        self.assertFalse(c.bold)
                highlight = self.cell(cells, HIGHLIGHT_LEFT + 1, HIGHLIGHT_ROW, cols, rows)
                self.assertEqual((highlight.char, highlight.fg, highlight.bg), ("B", 15, 6))
                frame = self.cell(cells, FRAME_LEFT, FRAME_TOP, cols, rows)
                self.assertEqual((frame.char, frame.fg, frame.bg), ("╔", 15, 4))
                margin = [c for r, line in enumerate(cells) for i, c in enumerate(line)
                          if not (y <= r < y + ROWS and x <= i < x + COLUMNS)]
                self.assertEqual(len(margin), cols * rows - min(cols, COLUMNS) * min(rows, ROWS))
                for c in margin:
                    self.assertEqual((c.char, c.fg, c.bg, c.bold), (" ", None, None, False))

    def test_colours_on_terminals_of_8_and_16_colours(self):
        # attribute: (8 colours: fg, bold, bg), (16 colours: fg, bold, bg)
        cases = {
            0x3F: ((7, True, 6), (15, False, 6)),   # the highlight: bright white on cyan
            0x1E: ((3, True, 4), (11, False, 4)),   # the desktop: yellow on blue
            0x17: ((7, False, 4), (7, False, 4)),   # inactive window
            0xC7: ((7, False, 1), (7, False, 9)),   # bright red background only with 16
        }
        for term, which in (("xterm", 0), ("xterm-16color", 1)):
            with self.subTest(term=term):
                self.restart(term=term)
                cells = self.term.cells()
                for attribute, looks in cases.items():
                    c = self.cell(cells, GRID_LEFT + 2 * (attribute % 16), GRID_TOP + attribute // 16, 80, 25)
                    self.assertEqual((c.fg, c.bold, c.bg), looks[which], f"{attribute:02X} on {term}")
                    self.assertEqual(c.char, f"{attribute:02X}"[0])

    def test_line_drawing_and_ascii_outside_utf8(self):
        self.start(env={"LANG": "C", "LC_ALL": "C"}, term="xterm")
        cells = self.term.cells()
        top = cells[FRAME_TOP - 1][FRAME_LEFT - 1:FRAME_LEFT - 1 + FRAME_WIDTH]
        self.assertEqual("".join(c.char for c in top), "l" + "q" * (FRAME_WIDTH - 2) + "k")
        self.assertTrue(all(c.line_drawing for c in top))
        side = cells[FRAME_TOP][FRAME_LEFT - 1]
        self.assertEqual((side.char, side.line_drawing), ("x", True))
        # é, ü and Ä as their base letters; nothing but ASCII on the screen.
        accented = cells[GLYPH_TOP + 3][GLYPH_LEFT - 1:GLYPH_LEFT - 1 + 3]
        self.assertEqual("".join(c.char for c in accented), "Cue")
        self.assertTrue(all(c.char.isascii() for line in cells for c in line))

    def test_resize_repaints_at_once_and_reads_no_key(self):
        self.start()
        for cols, rows in SIZES[1:] + SIZES[:1]:
            self.term.resize(cols, rows)
            x, y = origin(cols, rows)
            self.term.wait_until(lambda s: len(s) == rows and s[y + STATUS_ROW - 1][x:x + len(STATUS)] == STATUS,
                                 timeout=5, what=f"status row in place at {cols}x{rows}")
            self.assertEqual(self.keys_read(), 0)
        self.assertEqual(self.press(self.term.send, "Up"), "0 72")


class KeyTest(ProbeTest):
    def test_keys_arrive_as_their_dos_codes(self):
        self.start()
        cases = [
            ("Enter", "13"), ("Escape", "27"), ("Tab", "9"), ("BSpace", "8"), ("C-h", "8"),
            ("C-a", "1"), ("C-z", "26"), ("a", "97"), ("Z", "90"), ("5", "53"), (".", "46"),
            ("Up", "0 72"), ("Down", "0 80"), ("Left", "0 75"), ("Right", "0 77"),
            ("Home", "0 71"), ("End", "0 79"), ("PPage", "0 73"), ("NPage", "0 81"),
            ("IC", "0 82"), ("DC", "0 83"),
            ("F1", "0 59"), ("F2", "0 60"), ("F3", "0 61"), ("F4", "0 62"), ("F5", "0 63"),
            ("F6", "0 64"), ("F7", "0 65"), ("F8", "0 66"), ("F9", "0 67"),
            ("F11", "0 133"), ("F12", "0 134"),
        ]
        for key, codes in cases:
            self.assertEqual(self.press(self.term.send, key), codes, key)

    def test_sequences_of_other_terminals(self):
        self.start()
        cases = [
            (b"\n", "13"),                 # Enter as line feed
            (b"\x1bOA", "0 72"),           # Up in application mode
            (b"\x1b[1~", "0 71"),          # Home, Linux console and screen
            (b"\x1b[7~", "0 71"),          # Home, rxvt
            (b"\x1b[[A", "0 59"),          # F1, Linux console
            (b"\x1b[[E", "0 63"),          # F5, Linux console
            (b"\x1b[11~", "0 59"),         # F1, rxvt
        ]
        for data, codes in cases:
            self.assertEqual(self.press(self.term.send_bytes, data), codes, data)

    def test_keys_without_a_dos_code_leave_nothing_behind(self):
        self.start()
        for dropped in (b"\x1b[1;5A", b"\x1b[Z", "é".encode(), b"\x1bx"):
            with self.subTest(dropped=dropped):
                self.assertEqual(self.press(self.term.send_bytes, dropped, b"x"), "120")

    def test_ctrl_l_repaints_every_cell_and_is_no_key(self):
        self.start()
        with open(self.term.pane_format("pane_tty"), "wb", buffering=0) as pane:
            pane.write(b"\x1b[5;5Hwritten by another")
        self.term.wait_for("written by another")
        self.term.send("C-l")
        self.term.wait_until(lambda s: s == expected_screen(), timeout=5, what="every cell repainted")
        self.assertEqual(self.press(self.term.send, "x"), "120")
        self.assertEqual(self.keys_read(), 1)

    def test_esc_is_answered_without_a_noticeable_wait(self):
        # Timed on a pseudo-terminal of its own: tmux's round trips would
        # hide what is measured.
        with harness.PtyProgram([PROBE]) as probe:
            probe.read_until(TITLE.encode())
            probe.settle()
            waits = []
            for _ in range(5):
                started = time.monotonic()
                probe.send(b"\x1b")
                probe.read_more()
                waits.append(time.monotonic() - started)
                answer = probe.settle()
            self.assertIn(b"key: 27", answer)
            self.assertLess(sorted(waits)[len(waits) // 2], 0.1, waits)


class EndTest(ProbeTest):
    def start_in_shell(self):
        """The probe between two looks at the terminal's modes."""
        self.before = os.path.join(self.tree, "before")
        self.after = os.path.join(self.tree, "after")
        script = (f"stty -a > {self.before}; {harness.shell_quote(PROBE)}; s=$?; "
                  f"stty -a > {self.after}; exit $s")
        return self.start(command=["sh", "-c", script])

    def probe_pid(self):
        for pid in harness.descendants(self.term.pane_pid()):
            try:
                with open(f"/proc/{pid}/comm") as f:
                    if f.read().strip() == "terminal_probe":
                        return pid
            except OSError:
                pass
        raise AssertionError("probe not running")

    def test_every_end_leaves_the_terminal_as_it_was(self):
        ends = [
            ("F10", lambda: self.term.send("F10"), 0),
            ("Ctrl+C", lambda: self.term.send("C-c"), 130),
            ("SIGINT", lambda: os.kill(self.probe_pid(), signal.SIGINT), 130),
            ("SIGTERM", lambda: os.kill(self.probe_pid(), signal.SIGTERM), 143),
            ("SIGHUP", lambda: os.kill(self.probe_pid(), signal.SIGHUP), 129),
        ]
        for name, end, status in ends:
            with self.subTest(end=name):
                if self.term:
                    self.term.close()
                self.start_in_shell()
                self.press(self.term.send, "Up")
                end()
                self.assertEqual(self.term.exit_status(), status)
                with open(self.before) as b, open(self.after) as a:
                    self.assertEqual(a.read(), b.read())
                self.assertEqual(self.term.pane_format("alternate_on"), "0")

    def test_every_end_shows_the_cursor_and_leaves_the_full_screen_view(self):
        ends = [
            ("F10", lambda p: p.send(b"\x1b[21~"), 0),
            ("Ctrl+C", lambda p: p.send(b"\x03"), 130),
            ("SIGTERM", lambda p: p.process.send_signal(signal.SIGTERM), 143),
        ]
        for name, end, status in ends:
            with self.subTest(end=name), harness.PtyProgram([PROBE]) as probe:
                probe.read_until(TITLE.encode())
                end(probe)
                self.assertEqual(probe.wait()[0], status)
                out = probe.output
                self.assertGreater(out.rfind(CURSOR_SHOW), out.rfind(CURSOR_HIDE))
                self.assertGreater(out.rfind(FULL_SCREEN_OFF), out.rfind(FULL_SCREEN_ON))
                self.assertEqual(probe.modes(), probe.modes_before)

    def test_no_terminal_is_refused_with_one_line(self):
        cases = [
            ("input not a terminal", {"stdin": subprocess.DEVNULL}),
            ("output not a terminal", {"stdout": subprocess.PIPE}),
        ]
        for name, streams in cases:
            with self.subTest(name):
                master, slave = os.openpty()
                try:
                    kwargs = {"stdin": slave, "stdout": slave, "stderr": subprocess.PIPE}
                    kwargs.update(streams)
                    # With a TERM, so that what refuses it is the missing terminal.
                    done = subprocess.run([PROBE], timeout=10, env=dict(os.environ, TERM="xterm-256color"),
                                          **kwargs)
                finally:
                    os.close(master)
                    os.close(slave)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr.count(b"\n"), 1)
                self.assertIn(b"terminal", done.stderr)

    def test_unknown_terminal_type_is_refused_and_the_terminal_untouched(self):
        with harness.PtyProgram([PROBE], term="no-such-terminal") as probe:
            status, stderr = probe.wait()
            self.assertEqual(status, 1)
            self.assertEqual(stderr.count(b"\n"), 1)
            self.assertEqual(probe.output, b"")
            self.assertEqual(probe.modes(), probe.modes_before)

    @unittest.skipIf(UNDER_SANITIZER, "the sanitizers reserve more address space than the limit allows")
    def test_out_of_memory_gives_the_message_and_255(self):
        limit = 512 << 20

        def small_address_space():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        with harness.PtyProgram([PROBE, "--exhaust-memory"], preexec_fn=small_address_space) as probe:
            probe.read_until(TITLE.encode())
            probe.send(b"x")
            status, stderr = probe.wait()
            self.assertEqual(status, 255)
            self.assertEqual(stderr, OUT_OF_MEMORY)
            out = probe.output
            self.assertGreater(out.rfind(CURSOR_SHOW), out.rfind(CURSOR_HIDE))
            self.assertGreater(out.rfind(FULL_SCREEN_OFF), out.rfind(FULL_SCREEN_ON))
            self.assertEqual(probe.modes(), probe.modes_before)


if __name__ == "__main__":
    unittest.main()
