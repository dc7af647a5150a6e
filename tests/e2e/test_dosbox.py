"""A DOS korb-dos.exe in a real terminal: it runs in DOSBox (with no window
and no sound), sees the start directory as C: and its game on D:, and what it
writes there stays with the user's files."""

import os
import shutil
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

LUMO = harness.binary("lumo")
CONFIG = b"-ram 4\r\n-vram 2\r\n"
# DOSBox starts in under a second, more on a loaded machine.
DOSBOX_SECONDS = 30
# The CPU-bound stand-in's loop turns in a second at DOSBox's fixed 1,000
# cycles a millisecond: about five cycles a turn.
FIXED_1000_TURNS = 197566


class DosboxTest(unittest.TestCase):
    def setUp(self):
        self.tree = os.path.realpath(harness.temp_tree())
        self.start_dir = os.path.join(self.tree, "start")
        self.games = os.path.join(self.start_dir, "games")
        # The private directory is made under TMPDIR, so that a test sees
        # whether it is gone again.
        self.temporary = os.path.join(self.tree, "tmp")
        home = os.path.join(self.tree, "home")
        for directory in (self.games, self.temporary, home):
            os.makedirs(directory)
        harness.write_dos_stand_in(self.start_dir)
        self.write("KORB-DOS.CFG", CONFIG)
        self.env = dict(harness.dosbox_environment(home), TMPDIR=self.temporary)
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        shutil.rmtree(self.tree, ignore_errors=True)

    def write(self, relative, data):
        with open(os.path.join(self.start_dir, relative), "wb") as f:
            f.write(data)

    def start(self, command=None):
        self.term = harness.Terminal(command or [LUMO], cwd=self.start_dir, env=self.env)
        self.term.wait_for("MAIN MENU")

    def quit(self):
        self.term.send("F10")
        self.assertEqual(self.term.exit_status(), 0)
        self.term.close()
        self.term = None

    def pick_game(self, setup=False, from_start=True, above_last=0):
        """Opens a game picker, enters games/ and picks the last row, or the
        row `above_last` rows above it; the picker opens in games/ itself
        after the first pick (`from_start` False). Returns the screen of the
        games' listing."""
        if setup:
            self.term.send("Down")
        self.term.send("Enter")
        if not from_start:
            listing = self.term.wait_for("<UP--DIR>")
            self.term.send("End", *["Up"] * above_last, "Enter")
            return listing
        self.term.wait_for("GAMES          <SUB-DIR>")
        self.term.send_text(" g")
        self.term.send("Enter")
        listing = self.term.wait_until(lambda s: not any("GAMES          <SUB-DIR>" in r for r in s),
                                       what="the games listing")
        self.term.send("End", *["Up"] * above_last, "Enter")
        return listing

    def wait_for_record(self):
        """Waits until the DOS stand-in has written its record."""
        self.term.wait_until(lambda s: harness.read_dos_record(self.start_dir) is not None,
                             timeout=DOSBOX_SECONDS, what="the DOS stand-in's record")

    def run_record(self):
        """Waits for the DOS stand-in's record and the main menu after it;
        returns the record, which it removes for the next run."""
        self.wait_for_record()
        self.term.wait_for("MAIN MENU", timeout=DOSBOX_SECONDS)
        record = harness.read_dos_record(self.start_dir)
        os.unlink(os.path.join(self.start_dir, harness.DOS_RECORD))
        self.assertEqual(self.private_directories(), [], "the private directory is gone")
        return record

    def private_directories(self, temporary=None):
        """The launcher's private directories in `temporary` (the test's
        TMPDIR), where a wrapper may keep files of its own too."""
        temporary = temporary or self.temporary
        return [os.path.join(temporary, n) for n in os.listdir(temporary) if n.startswith("lumo-")]

    def lumo_pid(self):
        """The first process that runs the launcher itself, a wrapper's included."""
        pid = self.process_running(lambda argv: os.fsencode(LUMO) in argv)
        if pid is None:
            raise AssertionError("the launcher is not running")
        return pid

    def dosbox_pid(self):
        """The DOSBox that the launcher runs, or None."""
        return self.process_running(lambda argv: os.path.basename(argv[0]) == b"dosbox")

    def process_running(self, chosen):
        """The first process in the terminal whose argument vector `chosen`
        takes, or None."""
        for pid in harness.descendants(self.term.pane_pid()):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if chosen(f.read().split(b"\0")) and harness.is_running(pid):
                        return pid
            except OSError:
                pass
        return None

    def read(self, *relative):
        with open(os.path.join(self.games, *relative), "rb") as f:
            return f.read()

    def make_games(self, names):
        for name in names:
            with open(os.path.join(self.games, name), "wb") as f:
                f.write(name.encode())

    def check_record(self, record, tail, game=b""):
        self.assertEqual(record["tail"], tail)
        self.assertEqual(record["cwd"], b"C:\\")
        self.assertEqual(record["cfg"], CONFIG)
        self.assertEqual(record["game"], game)


class LaunchTest(DosboxTest):
    def test_start_msx1_and_msx2_with_and_without_the_execute_bit(self):
        for mode in (0o644, 0o755):
            os.chmod(os.path.join(self.start_dir, "korb-dos.exe"), mode)
            self.start()
            self.term.send_text("s")
            self.term.send("Enter")
            self.check_record(self.run_record(), b" -msx1")
            self.term.send_text("s")
            self.term.send("Down", "Enter")
            self.check_record(self.run_record(), b" -msx2+")
            self.quit()

    def test_the_emulator_runs_at_full_speed_unless_the_start_directorys_settings_say_otherwise(self):
        # A CPU-bound emulator counts its loop's turns for a second. At a
        # fixed 1,000 cycles a millisecond, which the user's dosbox.conf
        # asks for, the count is the same at every run; all that the host
        # has gives many times more.
        harness.write_dos_stand_in(self.start_dir, program="dos_loop_turns.exe")
        counts = {}
        for name, settings in (("full speed", None), ("the user's", b"[CPU]\r\n Cycles = fixed 1000\r\n")):
            with self.subTest(name):
                if settings:
                    self.write("dosbox.conf", settings)
                self.start()
                self.term.send_text("s")
                self.term.send("Enter")
                deadline = time.monotonic() + DOSBOX_SECONDS * harness.SLOWDOWN
                while (dosbox := self.dosbox_pid()) is None:
                    self.assertLess(time.monotonic(), deadline, "DOSBox never ran")
                    time.sleep(0.02)
                with open(f"/proc/{dosbox}/cmdline", "rb") as f:
                    commands = f.read().split(b"\0")
                self.assertEqual(b"CONFIG -set cpu cycles=max" in commands, settings is None)
                self.term.wait_until(lambda s: harness.read_dos_turns(self.start_dir) is not None,
                                     timeout=DOSBOX_SECONDS, what="the loop's count")
                counts[name] = harness.read_dos_turns(self.start_dir)
                os.unlink(os.path.join(self.start_dir, harness.DOS_TURNS))
                self.term.wait_for("MAIN MENU", timeout=DOSBOX_SECONDS)
                self.quit()
        self.assertAlmostEqual(counts["the user's"], FIXED_1000_TURNS, delta=FIXED_1000_TURNS // 10)
        self.assertGreater(counts["full speed"], 2 * counts["the user's"])

    def test_dosboxs_start_up_messages_do_not_stay_on_the_screen(self):
        self.start(["sh", "-c", f"echo before; {harness.shell_command([LUMO])}; echo after; read line"])
        self.term.send_text("s")
        self.term.send("Enter")
        self.run_record()
        self.term.send("F10")
        screen = self.term.wait_for("after")
        self.assertEqual([r.rstrip() for r in screen if r.strip()], ["before", "after"])
        self.term.send("Enter")
        self.assertEqual(self.term.exit_status(), 0)

    def test_a_cartridge_with_a_long_name_with_spaces(self):
        with open(os.path.join(self.games, "Metal Gear 2 - Solid Snake.rom"), "wb") as f:
            f.write(b"AB-METAL-GEAR-2-CARTRIDGE")
        self.start()
        self.pick_game()
        self.check_record(self.run_record(), b" D:\\METALG~1.ROM", b"AB-METAL-GEAR-2-")
        self.quit()

    def test_a_disk_image_through_the_setup_picker_with_model_and_mapper(self):
        with open(os.path.join(self.games, "Aleste 2 (disk 1).dsk"), "wb") as f:
            f.write(b"DISK-IMAGE-ALESTE-2")
        self.start()
        self.pick_game(setup=True)
        self.term.wait_for("EMULATION MODEL")
        self.term.send("Down", "Down", "Enter")
        self.term.wait_for("MEGAROM MAPPER TYPE")
        self.term.send("Down", "Down", "Enter")
        self.check_record(self.run_record(), b" -diska D:\\ALESTE~1.DSK -msx2 -rom 1", b"DISK-IMAGE-ALEST")
        self.quit()

    def test_names_that_a_dos_command_would_read_as_more_than_a_name(self):
        # Each would change what a DOSBox command does, were it spliced into
        # one as it stands: %PATH% is expanded, quotes, & and ; are syntax,
        # control bytes and bytes outside ASCII are read in DOSBox's code
        # page. The program gets the DOS name the picker lists, and the file.
        cases = [  # (the host names in games/, the game among them, its DOS name)
            (["%PATH%.rom"], "%PATH%.rom", "%PATH%.ROM"),
            (["100%.rom"], "100%.rom", "100%.ROM"),
            (["it's \"q\".rom"], "it's \"q\".rom", "IT'S_Q~1.ROM"),
            (["a&b.rom"], "a&b.rom", "A&B.ROM"),
            (["a;b.rom"], "a;b.rom", "A_B~1.ROM"),
            (["line\nbreak.rom"], "line\nbreak.rom", "LINE_B~1.ROM"),
            (["\x1b[31mred.rom"], "\x1b[31mred.rom", "__31MR~1.ROM"),
            (["caf\u00e9 \u00fcber.rom"], "caf\u00e9 \u00fcber.rom", "CAF___~1.ROM"),
            (["TWIN.ROM", "Twin.rom"], "Twin.rom", "TWIN~1.ROM"),
            (["Space.rom "], "Space.rom ", "SPACE~1.ROM"),
            (["Game.rom", "Game.romx"], "Game.romx", "GAME~1.ROM"),
        ]
        for names, game, dos_name in cases:
            with self.subTest(game=game):
                for name in names:
                    with open(os.path.join(self.games, name), "wb") as f:
                        f.write(b"GAME " + name.encode()[:11])
                self.start()
                listing = self.pick_game()
                self.assertTrue(any(dos_name.lower() in row for row in listing), "\n".join(listing))
                self.check_record(self.run_record(), b" D:\\" + dos_name.encode(), (b"GAME " + game.encode())[:16])
                self.quit()
                for name in names:
                    os.unlink(os.path.join(self.games, name))

    def test_the_users_settings_apply_but_their_autoexec_cannot_mount_over_drive_c(self):
        elsewhere = os.path.join(self.tree, "elsewhere")
        os.makedirs(elsewhere)
        harness.write_dos_stand_in(elsewhere)
        with open(os.path.join(elsewhere, "KORB-DOS.CFG"), "wb") as f:
            f.write(b"-elsewhere\r\n")
        # The Sound Blaster's port shows in the BLASTER variable of the
        # program's environment.
        self.write("dosbox.conf", f"[sblaster]\nsbbase=240\n[autoexec]\nmount c {elsewhere}\nmount d {elsewhere}\n"
                                  "c:\n".encode())
        self.start()
        self.term.send_text("s")
        self.term.send("Enter")
        record = self.run_record()
        self.check_record(record, b" -msx1")
        self.assertIn(b"BLASTER=A240 I7 D1 H5 T6", record["env"].split(b"\0"))
        self.assertIsNone(harness.read_dos_record(elsewhere))
        self.quit()

    def test_a_temporary_directory_whose_path_a_command_cannot_hold_is_passed_over(self):
        self.env["TMPDIR"] = os.path.join(self.tree, "tmp %PATH% dir")
        os.makedirs(self.env["TMPDIR"])
        self.start()
        self.term.send_text("s")
        self.term.send("Enter")
        self.check_record(self.run_record(), b" -msx1")
        self.assertEqual(self.private_directories(self.env["TMPDIR"]), [])
        self.quit()


class WrittenFilesTest(DosboxTest):
    def setUp(self):
        super().setUp()
        self.game = os.path.join(self.games, "Knight Lore.rom")
        with open(self.game, "wb") as f:
            f.write(b"KNIGHT-LORE-CARTRIDGE")

    def test_a_new_file_on_d_moves_beside_the_game_and_is_on_d_the_next_time(self):
        self.write("NEWFILE.TXT", b"saved position")
        self.start()
        for first in (True, False):
            self.pick_game(from_start=first)
            self.run_record()
            self.assertEqual(sorted(os.listdir(self.games)), ["Knight Lore.rom", "NEW.SAV"])
            with open(os.path.join(self.games, "NEW.SAV"), "rb") as f:
                self.assertEqual(f.read(), b"saved position")
        self.quit()
        with open(self.game, "rb") as f:
            self.assertEqual(f.read(), b"KNIGHT-LORE-CARTRIDGE")

    def test_a_game_file_rewritten_by_delete_and_rename_takes_the_games_place(self):
        self.write("REWRITE.TXT", b"REWRITTEN BY THE EMULATOR")
        os.chmod(self.game, 0o640)
        self.start()
        self.pick_game()
        self.check_record(self.run_record(), b" D:\\KNIGHT~1.ROM", b"KNIGHT-LORE-CART")
        self.quit()
        self.assertEqual(sorted(os.listdir(self.games)), ["Knight Lore.rom"])
        with open(self.game, "rb") as f:
            self.assertEqual(f.read(), b"REWRITTEN BY THE EMULATOR")
        self.assertEqual(os.stat(self.game).st_mode & 0o777, 0o640)

    def test_a_signal_while_dosbox_runs_leaves_its_files_in_place(self):
        self.write("NEWFILE.TXT", b"saved position")
        self.write("WAIT.TXT", b"")
        # A DOSBox stopped from outside is continued to end on the signal.
        for ending, stopped in ((signal.SIGTERM, False), (signal.SIGHUP, False), (signal.SIGTERM, True)):
            with self.subTest(signal=ending.name, stopped=stopped):
                self.start()
                self.pick_game()
                self.wait_for_record()
                private = [os.path.join(d, "d", "NEW.SAV") for d in self.private_directories()]
                self.assertEqual(len(private), 1)
                self.term.wait_until(lambda s: os.path.exists(private[0]), timeout=DOSBOX_SECONDS,
                                     what="the new file on D:")
                dosbox = self.dosbox_pid()
                if stopped:
                    os.kill(dosbox, signal.SIGSTOP)
                    harness.wait_until_stopped(dosbox)
                os.kill(self.lumo_pid(), ending)
                self.assertEqual(self.term.exit_status(timeout=DOSBOX_SECONDS), 128 + ending)
                self.assertFalse(harness.is_running(dosbox), "DOSBox still running")
                self.term.close()
                self.term = None
                self.assertEqual(self.private_directories(), [])
                # The second time, the first one's file is on D: and is written.
                self.assertEqual(sorted(os.listdir(self.games)), ["Knight Lore.rom", "NEW.SAV"])
                with open(os.path.join(self.games, "NEW.SAV"), "rb") as f:
                    self.assertEqual(f.read(), b"saved position")
                os.unlink(os.path.join(self.start_dir, harness.DOS_RECORD))


class SavesTest(DosboxTest):
    """The DOS stand-in keeps its game's save as an emulator keeps a
    cartridge's battery-backed memory: on each run it reads D:\\, its game's
    DOS base and .SAV, and appends one byte to it."""

    def setUp(self):
        super().setUp()
        self.write("SAVE.TXT", b"")

    def launch(self, first=False, above_last=0):
        """One run of the game `above_last` rows above the picker's last;
        returns the record."""
        self.pick_game(from_start=first, above_last=above_last)
        return self.run_record()

    def test_a_save_comes_back_to_its_game_run_after_run(self):
        self.make_games(["Hydlide 2.rom"])
        self.start()
        for run, before in enumerate([b"", b"+", b"++"]):
            record = self.launch(first=run == 0)
            self.assertEqual(record["tail"], b" D:\\HYDLID~1.ROM")
            self.assertEqual(record["save"], before)
        self.quit()
        self.assertEqual(sorted(os.listdir(self.games)), ["Hydlide 2.rom", "Hydlide 2.sav"])
        self.assertEqual(self.read("Hydlide 2.sav"), b"+++")

    def test_two_games_in_one_directory_keep_two_saves(self):
        self.make_games(["Hydlide 2.rom", "Knightmare.rom"])
        self.start()
        # (rows above the last, the DOS name, the save the run finds)
        runs = [(1, b"HYDLID~1.ROM", b""), (0, b"KNIGHT~1.ROM", b""), (1, b"HYDLID~1.ROM", b"+"),
                (0, b"KNIGHT~1.ROM", b"+")]
        for run, (above_last, name, before) in enumerate(runs):
            record = self.launch(first=run == 0, above_last=above_last)
            self.assertEqual((record["tail"], record["save"]), (b" D:\\" + name, before))
        self.quit()
        self.assertEqual(sorted(os.listdir(self.games)),
                         ["Hydlide 2.rom", "Hydlide 2.sav", "Knightmare.rom", "Knightmare.sav"])
        self.assertEqual((self.read("Hydlide 2.sav"), self.read("Knightmare.sav")), (b"++", b"++"))

    def test_a_neighbour_that_renumbers_the_aliases_takes_no_save_of_the_games(self):
        self.make_games(["Knightmare.rom"])
        self.start()
        self.assertEqual(self.launch(first=True)["tail"], b" D:\\KNIGHT~1.ROM")
        self.quit()
        # Sorted before it, the newcomer is KNIGHT~1.ROM in a new Lumo, and
        # the game's save, Knightmare.sav, is KNIGHT~1.SAV by its own name.
        self.make_games(["Knightmare (alt).rom"])
        self.start()
        record = self.launch(first=True)
        self.assertEqual((record["tail"], record["save"]), (b" D:\\KNIGHT~2.ROM", b"+"))
        record = self.launch(above_last=1)
        self.assertEqual((record["tail"], record["save"]), (b" D:\\KNIGHT~1.ROM", b""))
        self.quit()
        self.assertEqual(sorted(os.listdir(self.games)),
                         ["Knightmare (alt).rom", "Knightmare (alt).sav", "Knightmare.rom", "Knightmare.sav"])
        self.assertEqual((self.read("Knightmare.sav"), self.read("Knightmare (alt).sav")), (b"++", b"+"))

    def test_a_save_in_a_subdirectory_beside_the_game_lands_in_it(self):
        self.make_games(["Hydlide 2.rom"])
        os.makedirs(os.path.join(self.games, "SAVES"))
        self.write("SAVE.TXT", b"SAVES\\")
        self.start()
        for run, before in enumerate([b"", b"+"]):
            self.assertEqual(self.launch(first=run == 0)["save"], before)
        self.quit()
        self.assertEqual(sorted(os.listdir(self.games)), ["Hydlide 2.rom", "SAVES"])
        self.assertEqual(self.read("SAVES", "HYDLID~1.SAV"), b"++")


class DiskSetTest(DosboxTest):
    def test_every_disk_of_a_set_is_on_d_under_the_names_the_picker_lists(self):
        disks = [f"Aleste 2 [Disk {n} of 3].dsk" for n in (1, 2, 3)]
        self.make_games(disks + ["Aleste 2 manual.txt"])
        self.write("FIND.TXT", b"D:\\*.DSK")
        self.write("WRITE.TXT", b"D:\\ALESTE~2.DSK")
        self.start()
        listing = self.pick_game(above_last=2)
        names = [b"ALESTE~1.DSK", b"ALESTE~2.DSK", b"ALESTE~3.DSK"]
        for name in names:
            self.assertTrue(any(name.decode().lower() in row for row in listing), "\n".join(listing))
        record = self.run_record()
        self.assertEqual(record["game"], disks[0].encode()[:16])
        self.assertEqual(record["found"].split(), names)
        self.quit()
        self.assertEqual(self.read(disks[1]), b"WRITTEN" + disks[1].encode()[len(b"WRITTEN"):])
        self.assertEqual([self.read(d) for d in (disks[0], disks[2])], [disks[0].encode(), disks[2].encode()])
        self.assertEqual(sorted(os.listdir(self.games)), sorted(disks + ["Aleste 2 manual.txt"]))


class DisplayTest(DosboxTest):
    def test_with_a_display_dosboxs_text_goes_to_its_log_and_typed_keys_go_nowhere(self):
        state = os.path.join(self.tree, "state")
        log = os.path.join(state, "lumo", "dosbox.log")
        self.write("WAIT.TXT", b"")
        self.make_games(["Knightmare.rom"])
        # (the environment added, keys typed while DOSBox runs, DOSBox's text
        # on the terminal)
        cases = [({"DISPLAY": ":99"}, ["F10", "C-c", "x"], False),
                 ({"WAYLAND_DISPLAY": "wayland-9"}, ["F10", "C-c"], False),
                 ({}, ["F10"], True)]
        for added, keys, on_terminal in cases:
            with self.subTest(display=added):
                if os.path.exists(log):
                    os.unlink(log)
                self.env = dict(harness.dosbox_environment(os.path.join(self.tree, "home")), TMPDIR=self.temporary,
                                XDG_STATE_HOME=state, **added)
                self.start()
                self.pick_game()
                self.wait_for_record()
                if on_terminal:
                    self.term.wait_for("DOSBox version", timeout=DOSBOX_SECONDS)
                else:
                    screen = self.term.wait_until(lambda s: True)
                    self.assertEqual([r for r in screen if r.strip()], [], "the terminal stays blank")
                self.term.send(*keys)
                time.sleep(0.3)
                self.assertIsNotNone(self.dosbox_pid(), "the keys reach no one")
                # DOSBox writes out its text to a file as it ends.
                os.kill(self.dosbox_pid(), signal.SIGTERM)
                self.term.wait_for("MAIN MENU", timeout=DOSBOX_SECONDS)
                if on_terminal:
                    self.assertFalse(os.path.exists(log))
                else:
                    with open(log, "rb") as f:
                        self.assertIn(b"DOSBox version", f.read())
                    self.assertEqual(os.stat(log).st_mode & 0o777, 0o600)
                time.sleep(0.3)
                self.assertFalse(os.path.exists(self.term.status_file), "the typed keys were dropped")
                os.unlink(os.path.join(self.start_dir, harness.DOS_RECORD))
                self.quit()


if __name__ == "__main__":
    unittest.main()
