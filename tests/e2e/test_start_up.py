"""The launcher's start-up, in its order: the command line answered with or
without a terminal, then a terminal that cannot show the screen refused with
the terminal untouched, then the start directory; and memory running out at
any point of it ending as every other out-of-memory end."""

import os
import re
import resource
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

LUMO = harness.binary("lumo")
with open(LUMO, "rb") as _f:
    UNDER_SANITIZER = b"__asan_init" in _f.read()

OUT_OF_MEMORY = b"Virtual memory exceeded in `new'\n"
FULL_SCREEN_ON, FULL_SCREEN_OFF = b"\x1b[?1049h", b"\x1b[?1049l"
# The loader's own status when it cannot map the program's libraries, in an
# address space too small for the program to run at all.
LOADER_FAILED = 127
# Entries beside a start directory, enough that listing them takes more
# memory than the rest of start-up.
CROWD = 20000


def project_version():
    with open(os.path.join(harness.BUILD_DIR, "CMakeCache.txt")) as cache:
        return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", cache.read(), re.M).group(1)


def unexpected(argument):
    return (f"lumo: unexpected argument '{argument}': give at most one directory to start in, after -- where "
            "it begins with - (lumo --help tells more)\n").encode()


def cannot_enter(directory, reason):
    return f"lumo: cannot enter the directory '{directory}': {reason}\n".encode()


NOBODY = 65534


def as_ordinary_user(command):
    """`command` run as nobody where the tests run as root, who enters every
    directory; as it stands otherwise."""
    if os.geteuid() != 0:
        return command
    return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", *command]


# Command lines that are answered without starting: arguments, what goes to
# standard output, what goes to standard error, the exit status. None for
# the help text, checked apart.
ANSWERS = [
    (["--version"], f"lumo {project_version()}\n".encode(), b"", 0),
    (["--help"], None, b"", 0),
    (["--versio"], b"", unexpected("--versio"), 2),
    (["-h"], b"", unexpected("-h"), 2),
    (["-"], b"", unexpected("-"), 2),
    (["--help", "--version"], b"", unexpected("--version"), 2),
    (["--version", "."], b"", unexpected("."), 2),
    # At most one directory, refused before it is entered.
    (["games", "more games"], b"", unexpected("more games"), 2),
    (["--", "-games", "-x"], b"", unexpected("-x"), 2),
    ([".", "--"], b"", unexpected("--"), 2),
    # A directory that cannot be entered, before the terminal is looked at.
    (["~/games"], b"", cannot_enter("~/games", "No such file or directory"), 1),
    ([""], b"", cannot_enter("", "No such file or directory"), 1),
    (["--", "-games"], b"", cannot_enter("-games", "No such file or directory"), 1),
    (["launches.txt"], b"", cannot_enter("launches.txt", "Not a directory"), 1),
    (["\x1b[2J"], b"", cannot_enter("?[2J", "No such file or directory"), 1),
]


class StartUpTest(unittest.TestCase):
    def setUp(self):
        self.tree = harness.temp_tree()
        harness.write_stand_in(self.tree, os.path.join(self.tree, "launches.txt"))

    def tearDown(self):
        shutil.rmtree(self.tree, ignore_errors=True)

    def check_help(self, text):
        lines = text.splitlines()
        self.assertEqual(lines[0], b"Usage: lumo [DIRECTORY]")
        self.assertEqual(lines[1], b"       lumo --help | --version")
        for needed in (b"korb-dos.exe", b"KORB-DOS.CFG", b"F10", b"Esc", b"Enter", b"man lumo"):
            self.assertIn(needed, text)
        self.assertLessEqual(max(len(line) for line in lines), 80)

    def test_answers_without_a_terminal(self):
        open(os.path.join(self.tree, "launches.txt"), "w").close()
        for arguments, stdout, stderr, status in ANSWERS:
            with self.subTest(arguments=arguments):
                done = subprocess.run(harness.wrapped([LUMO] + arguments), stdin=subprocess.DEVNULL,
                                      capture_output=True, cwd=self.tree, timeout=10 * harness.SLOWDOWN,
                                      env=dict(os.environ, TERM="dumb", LUMO_E2E_RUN=harness.run_name()))
                self.assertEqual(done.returncode, status)
                self.assertEqual(done.stderr, stderr)
                if stdout is None:
                    self.check_help(done.stdout)
                else:
                    self.assertEqual(done.stdout, stdout)

    def test_answers_on_a_terminal_leave_it_as_it_was(self):
        open(os.path.join(self.tree, "launches.txt"), "w").close()
        for arguments, stdout, stderr, status in ANSWERS:
            with self.subTest(arguments=arguments), \
                    harness.PtyProgram([LUMO] + arguments, cwd=self.tree) as program:
                self.assertEqual(program.wait(), (status, stderr))
                # The terminal turns each line end into CR LF.
                written = program.output.replace(b"\r\n", b"\n")
                if stdout is None:
                    self.check_help(written)
                else:
                    self.assertEqual(written, stdout)
                self.assertEqual(program.modes(), program.modes_before)

    def test_refusals_come_in_order_with_the_terminal_untouched(self):
        # A terminal that cannot show the screen is refused first, then a
        # start directory that the program cannot run in.
        deep = os.path.join(self.tree, *(["long directory name"] * 14))
        gone = os.path.join(self.tree, "gone")
        cases = [
            ("TERM unset", self.tree, None, b"TERM is not set"),
            ("TERM empty", self.tree, "", b"TERM is not set"),
            ("TERM unknown", self.tree, "no-such-terminal", b"not known"),
            ("TERM dumb", self.tree, "dumb", b"cannot place the cursor"),
            ("directory removed", gone, "xterm-256color", b"cannot read the current directory"),
            ("directory removed, TERM dumb", gone, "dumb", b"cannot place the cursor"),
            ("directory too long, TERM dumb", deep, "dumb", b"cannot place the cursor"),
        ]
        for name, directory, term, reason in cases:
            os.makedirs(directory, exist_ok=True)
            # Removed once it is the program's current directory, before the
            # program runs.
            remove = (lambda: os.rmdir(gone)) if directory == gone else None
            with self.subTest(name):
                if remove and harness.WRAPPER:
                    self.skipTest("valgrind's own start-up complains of the removed directory")
                with harness.PtyProgram([LUMO], term=term, cwd=directory, preexec_fn=remove) as program:
                    status, stderr = program.wait()
                    self.assertEqual(status, 1)
                    self.assertEqual(stderr.count(b"\n"), 1)
                    self.assertIn(reason, stderr)
                    self.assertEqual(program.output, b"")
                    self.assertEqual(program.modes(), program.modes_before)

    def test_a_directory_its_user_may_not_enter(self):
        # Root enters every directory, so the program runs as nobody.
        os.chmod(self.tree, 0o755)
        closed = os.path.join(self.tree, "closed")
        os.mkdir(closed, 0o700)
        with harness.PtyProgram(as_ordinary_user([LUMO, closed]), cwd=self.tree) as program:
            self.assertEqual(program.wait(), (1, cannot_enter(closed, "Permission denied")))
            self.assertEqual(program.output, b"")
            self.assertEqual(program.modes(), program.modes_before)

    @unittest.skipIf(UNDER_SANITIZER, "the sanitizers reserve more address space than the limit allows")
    @unittest.skipIf(harness.WRAPPER, "memcheck needs more address space than the limit allows")
    def test_memory_running_out_anywhere_in_start_up(self):
        # The address space is limited so that memory runs out at points
        # spread over all of start-up, from where the loader can just map the
        # libraries up to where the main menu just shows: every run ends with
        # the message and 255, and gives the terminal back as it was.
        # A start directory among thousands of entries runs out while its
        # parent is listed, after the terminal's checks.
        # Below that limit a start may still show the menu and end as usual:
        # where there is no room for the thread that reads a large directory
        # beside it, the program reads it alone, in less memory; and a parent
        # that another test changes meanwhile (/tmp) is read again, in more.
        # The run with the least room always runs out.
        crowd = os.path.join(self.tree, "crowd")
        os.makedirs(os.path.join(crowd, "START"))
        for i in range(CROWD):
            open(os.path.join(crowd, f"game number {i}.rom"), "w").close()
        points = 40
        for cols, rows, directory in ((80, 25, self.tree), (240, 80, self.tree),
                                      (80, 25, os.path.join(crowd, "START"))):
            with self.subTest(size=f"{cols}x{rows}", directory=directory):
                loads = self.smallest_limit(lambda run: run[0] != LOADER_FAILED, cols, rows, directory)
                starts = self.smallest_limit(lambda run: run[3], cols, rows, directory)
                for point in range(points):
                    limit = loads + (starts - loads) * point // points
                    status, stderr, output, shown = self.start_in(limit, cols, rows, directory)
                    if point == 0 or not shown or (status, stderr) != (0, b""):
                        self.assertEqual((status, stderr), (255, OUT_OF_MEMORY), f"limit {limit}")
                    self.assertGreaterEqual(output.rfind(FULL_SCREEN_OFF), output.rfind(FULL_SCREEN_ON))

    def smallest_limit(self, holds, cols, rows, directory):
        """The smallest address space, to a page, in which a start's outcome
        satisfies `holds`."""
        page = resource.getpagesize()
        low, high = 1 << 20, 1 << 28
        self.assertTrue(holds(self.start_in(high, cols, rows, directory)))
        while high - low > page:
            middle = (low + high) // 2 // page * page
            if holds(self.start_in(middle, cols, rows, directory)):
                high = middle
            else:
                low = middle
        return high

    def start_in(self, limit, cols, rows, directory):
        """Starts lumo in `directory` with `limit` bytes of address space;
        ends it with F10 if it shows the main menu. Returns the exit status, standard error,
        what it wrote, and whether the menu showed."""
        def small_address_space():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        with harness.PtyProgram([LUMO], cols=cols, rows=rows, cwd=directory,
                                preexec_fn=small_address_space) as program:
            deadline = time.monotonic() + 10 * harness.SLOWDOWN
            shown = False
            while program.process.poll() is None and not shown and time.monotonic() < deadline:
                shown = b"MAIN MENU" in program.settle(0.05)
            if shown:
                program.send(b"\x1b[21~")
            status, stderr = program.wait()
            self.assertEqual(program.modes(), program.modes_before, f"limit {limit}")
            return status, stderr, program.output, shown


class StartDirectoryArgumentTest(unittest.TestCase):
    """lumo DIRECTORY starts as if it had been started in DIRECTORY: the
    emulator runs there and the setup screen reads and writes the
    configuration file there."""

    def setUp(self):
        self.tree = os.path.realpath(harness.temp_tree())
        self.elsewhere = os.path.join(self.tree, "elsewhere")
        os.mkdir(self.elsewhere)
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        shutil.rmtree(self.tree, ignore_errors=True)

    def test_relative_absolute_and_after_double_dash(self):
        # what, the directory's name in the tree, the arguments, where lumo starts.
        cases = [
            ("relative", "My MSX", ["My MSX"], self.tree),
            ("absolute", "abs", [os.path.join(self.tree, "abs")], self.elsewhere),
            ("a name that begins with -", "-msx", ["--", "-msx"], self.tree),
        ]
        for what, name, arguments, cwd in cases:
            with self.subTest(what):
                start = os.path.join(self.tree, name)
                os.mkdir(start)
                record = os.path.join(start, "launches.txt")
                harness.write_stand_in(start, record)
                config = os.path.join(start, "KORB-DOS.CFG")
                with open(config, "wb") as f:
                    f.write(b"-RAM 4\r\n")
                self.term = harness.Terminal([LUMO, *arguments], cwd=cwd)
                self.term.wait_for("MAIN MENU")
                # Start MSX1: the emulator runs in the directory named.
                self.term.send_text("s")
                self.term.send("Enter")
                self.term.wait_until(lambda s: len(harness.read_launches(record)) == 1, what="a launch")
                self.assertEqual(harness.read_launches(record)[0], ([b"korb-dos.exe", b"-msx1"], os.fsencode(start)))
                # The setup screen reads its configuration file, and a save
                # writes it there.
                self.term.wait_for("MAIN MENU")
                self.term.send_text("se")
                self.term.send("Enter")
                self.term.wait_for("64k")
                self.term.send("End")
                self.term.send("Enter")
                self.term.wait_until(lambda s: "║ SETUP " not in "".join(s), what="the setup screen saved")
                with open(config, "rb") as f:
                    self.assertEqual(f.read(), b"-ram 4  \r\n")
                self.assertNotIn("KORB-DOS.CFG", [n.upper() for n in os.listdir(cwd)])
                self.term.send("F10")
                self.assertEqual(self.term.exit_status(), 0)
                self.term.close()
                self.term = None


if __name__ == "__main__":
    unittest.main()
