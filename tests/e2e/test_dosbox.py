"""A DOS korb-dos.exe in a real terminal: it runs in DOSBox (with no window
and no sound), sees the start directory as C: and its game on D:, and what it
writes there stays with the user's files."""

import os
import shutil
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

LUMO = harness.binary("lumo")
CONFIG = b"-ram 4\r\n-vram 2\r\n"
# DOSBox starts in under a second, more on a loaded machine.
DOSBOX_SECONDS = 30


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

    def pick_game(self, setup=False, from_start=True):
        """Opens a game picker, enters games/ and picks the last row; the
        picker opens in games/ itself after the first pick (`from_start`
        False). Returns the screen of the games' listing."""
        if setup:
            self.term.send("Down")
        self.term.send("Enter")
        if not from_start:
            listing = self.term.wait_for("<UP--DIR>")
            self.term.send("End", "Enter")
            return listing
        self.term.wait_for("GAMES          <SUB-DIR>")
        self.term.send_text(" g")
        self.term.send("Enter")
        listing = self.term.wait_until(lambda s: not any("GAMES          <SUB-DIR>" in r for r in s),
                                       what="the games listing")
        self.term.send("End", "Enter")
        return listing

    def run_record(self):
        """Waits for the DOS stand-in's record and the main menu after it;
        returns the record, which it removes for the next run."""
        self.term.wait_until(lambda s: harness.read_dos_record(self.start_dir) is not None,
                             timeout=DOSBOX_SECONDS, what="the DOS stand-in's record")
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
        for pid in harness.descendants(self.term.pane_pid()):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if os.fsencode(LUMO) in f.read().split(b"\0"):
                        return pid
            except OSError:
                pass
        raise AssertionError("the launcher is not running")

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
        for ending in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=ending.name):
                self.start()
                self.pick_game()
                self.term.wait_until(lambda s: harness.read_dos_record(self.start_dir) is not None,
                                     timeout=DOSBOX_SECONDS, what="the DOS stand-in's record")
                private = [os.path.join(d, "d", "NEW.SAV") for d in self.private_directories()]
                self.assertEqual(len(private), 1)
                self.term.wait_until(lambda s: os.path.exists(private[0]), timeout=DOSBOX_SECONDS,
                                     what="the new file on D:")
                os.kill(self.lumo_pid(), ending)
                self.assertEqual(self.term.exit_status(timeout=DOSBOX_SECONDS), 128 + ending)
                self.term.close()
                self.term = None
                self.assertEqual(self.private_directories(), [])
                # The second time, the first one's file is on D: and is written.
                self.assertEqual(sorted(os.listdir(self.games)), ["Knight Lore.rom", "NEW.SAV"])
                with open(os.path.join(self.games, "NEW.SAV"), "rb") as f:
                    self.assertEqual(f.read(), b"saved position")
                os.unlink(os.path.join(self.start_dir, harness.DOS_RECORD))


if __name__ == "__main__":
    unittest.main()
