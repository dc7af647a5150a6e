"""What a DOS emulator does to its game's files on drive D: in DOSBox is done
to the user's files afterwards, and nothing is lost: attacks on that, each by
a DOS korb-dos.exe that carries out a script of file operations
(emulator/tests/dos_file_ops.asm), some as an ordinary user, since root writes
through any mode."""

import hashlib
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

LUMO = harness.binary("lumo")
CONFIG = b"-ram 4\r\n"
# DOSBox starts in under a second, more on a loaded machine.
DOSBOX_SECONDS = 30
USER = 65534
OTHER_USER = 65533
SCRIPT = "OPS.TXT"
LOG = "OPS.LOG"


def as_user(uid, command):
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", "--"] + command


class PrivateDirectoryTest(unittest.TestCase):
    def setUp(self):
        self.tree = os.path.realpath(harness.temp_tree())
        os.chmod(self.tree, 0o755)
        self.start_dir = os.path.join(self.tree, "start")
        self.games = os.path.join(self.start_dir, "games")
        self.temporary = os.path.join(self.tree, "tmp")
        self.home = os.path.join(self.tree, "home")
        for directory in (self.games, self.temporary, self.home):
            os.makedirs(directory)
        program = os.path.join(self.start_dir, "korb-dos.exe")
        with open(os.path.join(harness.BUILD_DIR, "dos_file_ops.exe"), "rb") as f, open(program, "wb") as out:
            out.write(f.read())
        self.write(os.path.join(self.start_dir, "KORB-DOS.CFG"), CONFIG)
        self.env = dict(harness.dosbox_environment(self.home), TMPDIR=self.temporary)
        self.mounts = []
        self.term = None
        self.user = None
        # Private directories under /tmp newer than this are the test's.
        self.began = time.time() - 1

    def tearDown(self):
        if self.term:
            self.term.close()
        for mounted in reversed(self.mounts):
            subprocess.run(["umount", "-l", mounted], check=False)
        for root, dirs, _ in os.walk(self.tree):
            for name in dirs:
                path = os.path.join(root, name)
                if not os.path.islink(path):
                    os.chmod(path, 0o755)
        harness.shutil.rmtree(self.tree, ignore_errors=True)

    @staticmethod
    def write(path, data):
        with open(path, "wb") as f:
            f.write(data)

    @staticmethod
    def read(path):
        with open(path, "rb") as f:
            return f.read()

    def small_file_system(self, path, size, mode="1777"):
        os.makedirs(path, exist_ok=True)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode={mode}", "tmpfs", path],
                          capture_output=True).returncode != 0:
            self.skipTest("a small file system of its own wants root")
        self.mounts.append(path)

    def data(self, part, path):
        """Where Lumo's data directory keeps `part` (previous, saves) for the
        host path `path`."""
        return os.path.join(self.home, ".local", "share", "lumo", part) + path

    def shared_start_directory(self):
        """Others may write in the start directory, above the games: D: is
        then under TMPDIR, while the games' directory is the user's alone."""
        os.chmod(self.start_dir, 0o775)

    def run_as_user(self):
        """From now on Lumo runs as USER, who owns the tree."""
        if os.geteuid() != 0:
            return
        self.user = USER
        for root, dirs, files in os.walk(self.tree):
            for name in dirs + files:
                os.lchown(os.path.join(root, name), USER, USER)
        os.lchown(self.tree, USER, USER)

    def script(self, *operations):
        self.write(os.path.join(self.start_dir, SCRIPT), b"".join(op + b"\r\n" for op in operations))

    def start(self, unwrapped=False):
        """Starts Lumo; `unwrapped`: never under valgrind, for a run that is
        killed and so leaves valgrind no summary."""
        command = [LUMO] if self.user is None else as_user(self.user, [LUMO])
        if unwrapped:
            command = ["env"] + command
        self.term = harness.Terminal(command, cwd=self.start_dir, env=self.env)
        self.term.wait_for("MAIN MENU")

    def pick_game(self):
        """Opens the game picker, enters games/ and picks its last row."""
        self.term.send("Enter")
        self.term.wait_for("GAMES          <SUB-DIR>")
        self.term.send_text(" g")
        self.term.send("Enter")
        self.term.wait_until(lambda s: not any("GAMES          <SUB-DIR>" in r for r in s), what="the games listing")
        self.term.send("End", "Enter")

    def launch(self, unwrapped=False):
        """Starts Lumo, runs the game's script in DOSBox and waits for the
        main menu after it; returns the DOS program's log."""
        log = os.path.join(self.start_dir, LOG)
        if os.path.exists(log):
            os.unlink(log)
        self.start(unwrapped)
        self.pick_game()
        self.term.wait_until(lambda s: os.path.exists(log), timeout=DOSBOX_SECONDS, what="the DOS program's log")
        # The menu stays on the screen while DOSBox runs: the run is over
        # when its private directory has gone.
        self.term.wait_until(lambda s: not self.private_directories(), timeout=DOSBOX_SECONDS,
                             what="the end of the run")
        self.term.wait_for("MAIN MENU", timeout=DOSBOX_SECONDS)
        return self.read(log).decode().split()

    def lumo_pid(self):
        """The process that runs Lumo itself in the terminal."""
        for pid in harness.descendants(self.term.pane_pid()):
            try:
                if os.fsencode(LUMO) in self.read(f"/proc/{pid}/cmdline").split(b"\0"):
                    return pid
            except OSError:
                pass
        raise AssertionError("Lumo is not running")

    def quit(self):
        self.term.send("F10")
        self.assertEqual(self.term.exit_status(), 0)
        self.term.close()
        self.term = None

    def contents(self, directory):
        """{relative path: bytes, or "/" for a directory} of the tree at
        `directory`; the log and the script of the start directory aside."""
        found = {}
        for root, dirs, files in os.walk(directory):
            for name in dirs + files:
                path = os.path.join(root, name)
                relative = os.path.relpath(path, directory)
                if relative in (LOG, SCRIPT, "korb-dos.exe", "KORB-DOS.CFG", "games"):
                    continue
                found[relative] = "/" if os.path.isdir(path) and not os.path.islink(path) else self.read(path)
        return found

    def private_directories(self):
        """The private directories in the tree, and those of the test's user
        in /tmp."""
        left = []
        for root, dirs, _ in os.walk(self.tree):
            left += [os.path.join(root, name) for name in dirs if name.startswith(".lumo-")]
        uid = self.user if self.user is not None else os.geteuid()
        for name in os.listdir("/tmp"):
            path = os.path.join("/tmp", name)
            try:
                st = os.lstat(path)
            except OSError:
                continue
            if name.startswith(".lumo-") and st.st_uid == uid and st.st_mtime > self.began:
                left.append(path)
        return left

    def links_and_private_directories(self):
        """Every symbolic link and private directory left."""
        links = []
        for root, dirs, files in os.walk(self.tree):
            links += [os.path.join(root, name) for name in dirs + files if os.path.islink(os.path.join(root, name))]
        return links + self.private_directories()

    def check_games(self, expected, start=None, saves=None):
        self.assertEqual(self.contents(self.games), expected)
        self.assertEqual({k: v for k, v in self.contents(self.start_dir).items() if not k.startswith("games")},
                         start or {})
        saved = self.data("saves", self.games)
        self.assertEqual(self.contents(saved) if os.path.isdir(saved) else {}, saves or {})
        self.assertEqual(self.links_and_private_directories(), [])


class AttackTest(PrivateDirectoryTest):
    def test_a_backup_moved_into_a_subdirectory_keeps_the_old_bytes_and_leaves_no_link(self):
        self.write(os.path.join(self.games, "game.dsk"), b"OLD DISK")
        self.script(b"M D:\\BAK", b"R D:\\GAME.DSK D:\\BAK\\GAME.DSK", b"W D:\\GAME.DSK NEW DISK")
        self.assertEqual(self.launch(), ["ok"] * 3)
        self.quit()
        self.check_games({"game.dsk": b"NEW DISK", "BAK": "/", "BAK/GAME.DSK": b"OLD DISK"})

    def test_the_usual_backup_while_tmpdir_is_short_of_room_keeps_the_game(self):
        # Others may write in the game's directory, so D: is under TMPDIR.
        old = b"o" * 40 * 1024
        self.write(os.path.join(self.games, "game.dsk"), old)
        self.shared_start_directory()
        self.small_file_system(self.temporary, "64k")
        self.script(b"R D:\\GAME.DSK D:\\GAME.BAK", b"F D:\\GAME.DSK 30")
        self.assertEqual(self.launch(), ["ok"] * 2)
        self.quit()
        self.check_games({"game.dsk": old, "game-2.dsk": b"n" * 30 * 1024})

    def test_a_read_only_game_deleted_and_written_anew_keeps_its_bytes(self):
        game = os.path.join(self.games, "game.dsk")
        self.write(game, b"OLD DISK")
        self.run_as_user()
        os.chmod(game, 0o444)
        self.script(b"D D:\\GAME.DSK", b"W D:\\GAME.DSK NEW DISK")
        self.assertEqual(self.launch(), ["ok"] * 2)
        self.quit()
        self.check_games({"game.dsk": b"OLD DISK", "game-2.dsk": b"NEW DISK"})

    def test_a_tmpdir_that_another_user_may_write_is_passed_over(self):
        self.write(os.path.join(self.games, "game.dsk"), b"DISK")
        self.run_as_user()
        os.chmod(self.games, 0o775)
        os.chmod(self.temporary, 0o777)
        # The other user swaps whatever appears in it for his own.
        attacker = subprocess.Popen(as_user(OTHER_USER, [sys.executable, "-c", f"""
import os, sys, time
swapped = []
end = time.time() + {DOSBOX_SECONDS}
while time.time() < end and not os.path.exists("stop"):
    for name in os.listdir("."):
        if name.startswith(".") or name.startswith("lumo"):
            try:
                os.rename(name, "aside-" + name)
                os.makedirs(name + "/d")
                open(name + "/d/GAME.DSK", "w").write("HIS")
                swapped.append(name)
            except OSError:
                pass
    time.sleep(0.01)
print(" ".join(swapped))
"""]), cwd=self.temporary, stdout=subprocess.PIPE, text=True)
        self.script(b"W D:\\GAME.SAV SAVE")
        try:
            self.assertEqual(self.launch(), ["ok"])
        finally:
            self.write(os.path.join(self.temporary, "stop"), b"")
            swapped = attacker.communicate(timeout=DOSBOX_SECONDS)[0].split()
            os.unlink(os.path.join(self.temporary, "stop"))
        self.quit()
        self.assertEqual(swapped, [])
        self.assertEqual(os.listdir(self.temporary), [])
        self.check_games({"game.dsk": b"DISK", "game.sav": b"SAVE"})

    def test_a_game_rewritten_larger_than_the_room_of_tmpdir(self):
        cases = [
            # D: under TMPDIR: the new image is cut short and replaces nothing.
            (0o775, lambda written: {"game.dsk": b"OLD DISK", "game-2.dsk": written}),
            # D: in the game's directory: its room is the game's.
            (0o755, lambda written: {"game.dsk": b"n" * 128 * 1024}),
        ]
        # The mode of the start directory, above the games.
        for mode, expected in cases:
            with self.subTest(mode=oct(mode)):
                for name in os.listdir(self.games):
                    os.unlink(os.path.join(self.games, name))
                self.write(os.path.join(self.games, "game.dsk"), b"OLD DISK")
                os.chmod(self.start_dir, mode)
                if not self.mounts:
                    self.small_file_system(self.temporary, "64k")
                self.script(b"D D:\\GAME.DSK", b"F D:\\GAME.DSK 128")
                log = self.launch()
                self.quit()
                written = self.read(os.path.join(self.games, "game-2.dsk")) if mode == 0o775 else b""
                if mode == 0o775:
                    self.assertTrue(0 < len(written) < 128 * 1024, len(written))
                    self.assertEqual(written, b"n" * len(written))
                    self.assertEqual(log[0], "ok")
                self.check_games(expected(written))

    def test_a_writable_game_in_a_read_only_directory_takes_its_new_bytes(self):
        self.write(os.path.join(self.games, "game.dsk"), b"OLD DISK")
        self.run_as_user()
        os.chmod(self.games, 0o555)
        self.script(b"D D:\\GAME.DSK", b"W D:\\GAME.DSK NEW DISK")
        self.assertEqual(self.launch(), ["ok"] * 2)
        self.quit()
        self.check_games({"game.dsk": b"NEW DISK"})

    def test_a_251_byte_name_written_anew_from_another_file_system(self):
        name = "g" * 247 + ".dsk"
        self.write(os.path.join(self.games, name), b"OLD DISK")
        self.shared_start_directory()
        self.small_file_system(self.temporary, "1m")
        self.script(b"D D:\\GGGGGG~1.DSK", b"W D:\\GGGGGG~1.DSK NEW DISK")
        self.assertEqual(self.launch(), ["ok"] * 2)
        self.quit()
        self.check_games({name: b"NEW DISK"})

    def test_an_unusable_tmpdir_falls_back_to_tmp(self):
        self.write(os.path.join(self.games, "game.dsk"), b"DISK")
        self.write(os.path.join(self.tree, "a file"), b"")
        self.shared_start_directory()
        for temporary in (os.path.join(self.tree, "missing"), os.path.join(self.tree, "a file"), "/proc/self"):
            with self.subTest(temporary=temporary):
                self.env["TMPDIR"] = temporary
                self.script(b"A D:\\GAME.DSK +")
                # Valgrind itself wants a usable TMPDIR.
                self.assertEqual(self.launch(unwrapped=True), ["ok"])
                self.quit()
        self.check_games({"game.dsk": b"DISK+++"})


class ReproductionTest(PrivateDirectoryTest):
    """Attacks that once worked, each with its sound outcome told by the
    bytes (sha256 before and after), by the symbolic links in the user's
    folders, by the room used and by the exit status."""

    GAME = b"GAME DISK"

    @staticmethod
    def sha256(path):
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()

    def links_in(self, *directories):
        """`find -type l` in the directories: the user's own folders, apart."""
        found = subprocess.run(["find", *directories, "-type", "l"], capture_output=True, text=True, check=True)
        return sorted(found.stdout.split("\n")[:-1])

    @staticmethod
    def disk_use(path):
        """KiB that `du` counts for the tree."""
        return int(subprocess.run(["du", "-sk", path], capture_output=True, text=True, check=True).stdout.split()[0])

    def setUp(self):
        super().setUp()
        self.game = os.path.join(self.games, "game.dsk")
        self.write(self.game, self.GAME)

    def wait_on_drive(self, name, size):
        """Waits until the file `name` of D: is the emulator's own, `size`
        bytes; its private directory's path."""
        def written():
            for place in (self.games, self.temporary):
                for entry in os.listdir(place):
                    path = os.path.join(place, entry, "d", name)
                    if entry.startswith(".lumo-") and not os.path.islink(path) and os.path.exists(path) and \
                            os.path.getsize(path) == size:
                        return True
            return False
        self.term.wait_until(lambda s: written(), timeout=DOSBOX_SECONDS, what=f"{name} written on D:")

    def end_dosbox(self):
        """Ends the DOSBox of a script that stays, and waits for the menu."""
        for pid in harness.descendants(self.lumo_pid()):
            try:
                if os.path.basename(self.read(f"/proc/{pid}/cmdline").split(b"\0")[0]) == b"dosbox":
                    os.kill(pid, signal.SIGTERM)
            except OSError:
                pass
        self.term.wait_until(lambda s: not self.private_directories(), timeout=DOSBOX_SECONDS,
                             what="the end of the run")
        self.term.wait_for("MAIN MENU", timeout=DOSBOX_SECONDS)

    def test_a_subdirectory_and_a_read_only_game_are_put_back_by_the_rules(self):
        level = os.path.join(self.games, "sub", "level2.dsk")
        cases = [
            # A delete in a subdirectory deletes nothing.
            ([b"D D:\\SUB\\LEVEL2.DSK"], {}),
            # Moved into a subdirectory that is then renamed: a copy there,
            # no link left behind.
            ([b"R D:\\GAME.DSK D:\\SUB\\GAME.DSK", b"R D:\\SUB D:\\SUB2"],
             {"SUB2": "/", "SUB2/GAME.DSK": self.GAME, "SUB2/LEVEL2.DSK": b"LEVEL 2"}),
            # A game its owner may not write, written through on D:, even
            # by root: a private copy, its new bytes beside.
            ([b"A D:\\GAME.DSK +"], {"game-2.dsk": self.GAME + b"+"}),
        ]
        for script, added in cases:
            with self.subTest(script=script):
                harness.shutil.rmtree(self.games)
                os.makedirs(os.path.dirname(level))
                self.write(self.game, self.GAME)
                self.write(level, b"LEVEL 2")
                for path in (self.game, level):
                    os.chmod(path, 0o444)
                before = {path: self.sha256(path) for path in (self.game, level)}
                self.script(*script)
                self.assertEqual(self.launch(), ["ok"] * len(script))
                self.quit()
                self.assertEqual({path: self.sha256(path) for path in before}, before)
                self.assertEqual(self.links_in(self.start_dir), [])
                self.check_games(dict({"game.dsk": self.GAME, "sub": "/", "sub/level2.dsk": b"LEVEL 2"}, **added))

    def test_another_user_who_swaps_the_games_for_links_while_dosbox_runs_redirects_nothing(self):
        if os.geteuid() != 0:
            self.skipTest("another user wants root")
        other = os.path.join(self.games, "other.dsk")
        self.write(other, b"OTHER DISK")
        secret = os.path.join(self.home, "secret")
        self.write(secret, b"THE VICTIM'S")
        os.chmod(secret, 0o600)
        self.run_as_user()
        os.chmod(self.games, 0o777)
        before = self.sha256(secret)
        self.script(b"D D:\\GAME.DSK", b"W D:\\GAME.DSK EMULATOR", b"R D:\\OTHER.DSK D:\\OTHER.BAK", b"S")
        self.start()
        self.pick_game()
        self.wait_on_drive("OTHER.BAK", len(b"OTHER DISK"))
        self.wait_on_drive("GAME.DSK", len(b"EMULATOR"))
        swap = f"import os\nfor n in ('game.dsk', 'other.dsk'):\n os.unlink(n)\n os.symlink({secret!r}, n)\n"
        subprocess.run(as_user(OTHER_USER, [sys.executable, "-c", swap]), cwd=self.games, check=True)
        self.end_dosbox()
        self.quit()
        self.assertEqual(self.sha256(secret), before)
        self.assertEqual(self.links_in(self.start_dir), [self.game, other])
        for link in (self.game, other):
            os.unlink(link)
        self.check_games({"game-2.dsk": b"EMULATOR", "other.bak": b"OTHER DISK"})

    def test_in_a_sticky_shared_folder_what_another_user_planted_takes_nothing(self):
        if os.geteuid() != 0:
            self.skipTest("another user wants root")
        profile = os.path.join(self.home, ".profile")
        self.write(profile, b"PATH=$HOME/bin:$PATH\n")
        self.run_as_user()
        os.chmod(self.games, 0o1777)
        planted = os.path.join(self.games, "game.sav")
        self.write(planted, b"HIS")
        os.lchown(planted, OTHER_USER, OTHER_USER)
        os.symlink(profile, os.path.join(self.games, "game.srm"))
        os.lchown(os.path.join(self.games, "game.srm"), OTHER_USER, OTHER_USER)
        before = {path: self.sha256(path) for path in (planted, profile)}
        self.script(b"W D:\\GAME.SAV MINE", b"W D:\\GAME.SRM SRAM")
        self.assertEqual(self.launch(), ["ok"] * 2)
        self.quit()
        self.assertEqual({path: self.sha256(path) for path in before}, before)
        self.assertEqual(self.links_in(self.start_dir), [os.path.join(self.games, "game.srm")])
        os.unlink(os.path.join(self.games, "game.srm"))
        self.check_games({"game.dsk": self.GAME, "game.sav": b"HIS", "game-2.sav": b"MINE", "game-2.srm": b"SRAM"})
        self.assertEqual(os.stat(os.path.join(self.games, "game-2.sav")).st_uid, USER)

    def test_root_in_another_users_folder_leaves_what_it_writes_to_that_user(self):
        if os.geteuid() != 0:
            self.skipTest("another user wants root")
        for root, dirs, files in os.walk(self.games):
            for name in dirs + files:
                os.lchown(os.path.join(root, name), USER, USER)
        os.lchown(self.games, USER, USER)
        before = self.sha256(self.game)
        self.script(b"A D:\\GAME.DSK +", b"W D:\\GAME.SAV SAVE")
        self.assertEqual(self.launch(), ["ok"] * 2)
        self.quit()
        self.assertEqual(self.sha256(self.game), before)
        self.check_games({"game.dsk": self.GAME, "game-2.dsk": self.GAME + b"+", "game.sav": b"SAVE"})
        for name in ("game.dsk", "game-2.dsk", "game.sav"):
            st = os.stat(os.path.join(self.games, name))
            self.assertEqual((st.st_uid, st.st_gid), (USER, USER), name)

    def test_a_read_only_collection_keeps_the_players_saves_run_after_run(self):
        os.unlink(self.game)
        knightmare = os.path.join(self.games, "Knightmare (1986)(Konami)(JP).rom")
        self.write(knightmare, b"AB-KNIGHTMARE")
        self.run_as_user()
        os.chmod(self.games, 0o555)
        for script, log in (([b"W D:\\KNIGHT~1.SAV SAVE"], ["ok"]), ([b"A D:\\KNIGHT~1.SAV +"], ["ok"])):
            self.script(*script)
            self.assertEqual(self.launch(), log)
            self.quit()
        self.assertEqual(self.links_in(self.start_dir), [])
        self.check_games({"Knightmare (1986)(Konami)(JP).rom": b"AB-KNIGHTMARE"},
                         saves={"Knightmare (1986)(Konami)(JP).sav": b"SAVE+"})

    def test_a_large_sparse_image_renamed_on_d_takes_no_new_room(self):
        with open(self.game, "r+b") as f:
            f.truncate(1 << 30)
        before = self.disk_use(self.games)
        self.script(b"R D:\\GAME.DSK D:\\GAME.BAK")
        self.assertEqual(self.launch(), ["ok"])
        self.quit()
        self.assertLess(self.disk_use(self.games) - before, 1024)
        for name in ("game.dsk", "game.bak"):
            path = os.path.join(self.games, name)
            self.assertEqual(os.path.getsize(path), 1 << 30)
            with open(path, "rb") as f:
                self.assertEqual(f.read(len(self.GAME)), self.GAME)
        self.assertEqual(self.links_in(self.start_dir), [])

    def test_a_write_cut_short_for_want_of_room_never_loses_the_game(self):
        # The start directory and the games share a small file system, full
        # while the emulator writes and with room again at its end.
        self.small_file_system(self.start_dir, "256k", mode="0755")
        program = os.path.join(self.start_dir, "korb-dos.exe")
        with open(os.path.join(harness.BUILD_DIR, "dos_file_ops.exe"), "rb") as f:
            self.write(program, f.read())
        self.write(os.path.join(self.start_dir, "KORB-DOS.CFG"), CONFIG)
        os.makedirs(self.games)
        old = b"o" * 8000
        self.write(self.game, old)
        self.write(os.path.join(self.start_dir, "FILLER.BIN"), b"f" * 150 * 1024)
        self.script(b"D D:\\GAME.DSK", b"F D:\\GAME.DSK 212", b"D C:\\FILLER.BIN")
        log = self.launch()
        self.quit()
        self.assertEqual(log[0], "ok")
        self.assertEqual(self.sha256(self.data("previous", self.game)), hashlib.sha256(old).hexdigest())
        self.assertEqual(os.stat(os.path.dirname(self.data("previous", "/"))).st_mode & 0o777, 0o700)
        self.assertEqual(self.links_in(self.start_dir), [])

    def test_a_new_directory_moves_whole_when_the_games_folder_fills_up(self):
        self.small_file_system(self.games, "64k", mode="0755")
        self.write(self.game, self.GAME)
        self.shared_start_directory()
        self.script(b"M D:\\T", b"F D:\\T\\A 24", b"F D:\\T\\B 24", b"F D:\\T\\C 24")
        self.assertEqual(self.launch(), ["ok"] * 4)
        self.quit()
        filled = b"n" * 24 * 1024
        self.check_games({"game.dsk": self.GAME}, saves={"T": "/", "T/A": filled, "T/B": filled, "T/C": filled})


class LongPuttingBackTest(PrivateDirectoryTest):
    # What Lumo may run of each period of the scheduler once DOSBox has
    # started: a hundredth. Its 512 MiB of copies then take seconds on any
    # machine, where a fast one does them in little more than the half
    # second before the window shows.
    CPU_SHARE = (b"1000", b"100000")

    def cpu_group(self):
        """A CPU cgroup of the test's own that lets its processes run
        CPU_SHARE of the time, removed at the end; the test is skipped where
        none can be made."""
        quota, period = self.CPU_SHARE
        with open("/proc/mounts") as f:
            mounts = [line.split()[1:4] for line in f]
        for where, kind, options in mounts:
            try:
                if kind == "cgroup2" and "cpu" in self.read(os.path.join(where, "cgroup.controllers")).split():
                    self.write(os.path.join(where, "cgroup.subtree_control"), b"+cpu")
                    limits = {"cpu.max": quota + b" " + period}
                elif kind == "cgroup" and "cpu" in options.split(","):
                    limits = {"cpu.cfs_period_us": period, "cpu.cfs_quota_us": quota}
                else:
                    continue
                group = os.path.join(where, f"lumo-test-{os.getpid()}-{time.monotonic_ns()}")
                os.mkdir(group)
                self.addCleanup(self.remove_cpu_group, where, group)
                for name, value in limits.items():
                    self.write(os.path.join(group, name), value)
                return group
            except OSError:
                continue
        self.skipTest("a slow CPU for Lumo wants a CPU cgroup that root may make")

    def remove_cpu_group(self, parent, group):
        try:
            for pid in self.read(os.path.join(group, "cgroup.procs")).split():
                self.write(os.path.join(parent, "cgroup.procs"), pid)
            os.rmdir(group)
        except OSError:
            pass

    def slow_down_after_dosbox_starts(self, group):
        """Moves Lumo into `group` as soon as it has started DOSBox, which
        runs on at full speed."""
        lumo = self.lumo_pid()

        def dosbox_started():
            for pid in harness.descendants(lumo):
                try:
                    if self.read(f"/proc/{pid}/comm").strip() == b"dosbox":
                        return True
                except OSError:
                    pass
            return False
        self.term.wait_until(lambda s: dosbox_started(), timeout=DOSBOX_SECONDS, what="DOSBox")
        self.write(os.path.join(group, "cgroup.procs"), str(lumo).encode())

    def test_a_long_putting_back_shows_how_far_it_has_come_and_an_end_leaves_the_rest_for_the_next_launch(self):
        # D: under TMPDIR, on a file system in memory with room for the
        # game's copy and for the part of one that an end left: a large game
        # renamed on D: is copied there and back by a Lumo that is given
        # little of the CPU, which takes seconds.
        self.small_file_system(self.temporary, "600m")
        group = self.cpu_group()
        self.shared_start_directory()
        game = os.path.join(self.games, "game.dsk")
        size = 256 << 20
        block = bytes(1 << 20)
        with open(game, "wb") as f:
            for _ in range(size // len(block)):
                f.write(block)
        # (how Lumo is ended while it puts back, its exit status)
        for end, status in (("C-c", 128 + signal.SIGINT), (signal.SIGKILL, None)):
            with self.subTest(end=end):
                for name in os.listdir(self.games):
                    if name != "game.dsk":
                        os.unlink(os.path.join(self.games, name))
                self.script(b"R D:\\GAME.DSK D:\\GAME.BAK")
                self.start(unwrapped=True)
                self.pick_game()
                self.slow_down_after_dosbox_starts(group)
                screen = self.term.wait_for("PUTTING BACK", timeout=DOSBOX_SECONDS)
                rows = [row.strip("║▒ ") for row in screen]
                self.assertIn("Putting back what the emulator wrote:", rows)
                self.assertTrue(any(row.endswith(" of 512 MiB") for row in rows), screen)
                if end == "C-c":
                    self.term.send(end)
                    self.assertEqual(self.term.exit_status(timeout=DOSBOX_SECONDS), status)
                else:
                    os.kill(self.lumo_pid(), end)
                self.term.close()
                self.term = None
                self.assertNotEqual(self.private_directories(), [], "the rest is left for the next launch")
                # The next launch, at full speed, finishes it: the backup
                # whole, none of the putting-back's own files left.
                self.script()
                self.launch()
                self.quit()
                self.assertEqual(sorted(os.listdir(self.games)), ["game.bak", "game.dsk"])
                self.assertEqual(os.path.getsize(os.path.join(self.games, "game.bak")), size)
                self.assertEqual(self.links_and_private_directories(), [])


class WhatStaysTest(PrivateDirectoryTest):
    def test_what_cannot_be_put_back_stays_and_a_window_names_where(self):
        self.write(os.path.join(self.games, "game.dsk"), b"DISK")
        self.script(b"W D:\\NOTES.TXT NOTES")
        saves = os.path.dirname(self.data("saves", "/"))
        os.makedirs(saves)
        self.run_as_user()
        for directory in (self.games, self.start_dir, saves):
            os.chmod(directory, 0o555)
        self.start()
        self.pick_game()
        screen = self.term.wait_for("FILES KEPT", timeout=DOSBOX_SECONDS)
        kept_in = os.path.join(os.path.dirname(saves), "kept")
        kept = os.listdir(kept_in)
        self.assertEqual(len(kept), 1)
        path = os.path.join(kept_in, kept[0])
        for line in ("What the emulator wrote could not all be put back;", "it is kept in", path):
            self.assertTrue(any(f"║ {line} " in row for row in screen), (line, screen))
        # A row for the file: its DOS name and where it is, the path's end.
        self.assertTrue(any(row.startswith("║ NOTES.TXT    ") and f"{kept[0]}/NOTES.TXT ║" in row
                            for row in screen), screen)
        self.term.send("Enter")
        self.term.wait_for("MAIN MENU")
        self.quit()
        self.assertEqual(self.read(os.path.join(path, "NOTES.TXT")), b"NOTES")
        self.assertEqual(self.read(os.path.join(self.games, "game.dsk")), b"DISK")
        self.assertEqual(self.private_directories(), [])

    def test_after_sigkill_dosbox_ends_and_the_next_launch_finishes_the_leftover(self):
        self.write(os.path.join(self.games, "game.dsk"), b"DISK")
        self.script(b"W D:\\GAME.SAV SAVE", b"R D:\\GAME.DSK D:\\GAME.BAK", b"W D:\\GAME.DSK NEW DISK", b"S")
        self.start(unwrapped=True)
        self.pick_game()

        def saved():
            for name in os.listdir(self.games):
                written = os.path.join(self.games, name, "d", "GAME.DSK")
                if name.startswith(".lumo-") and not os.path.islink(written) and os.path.exists(written) and \
                        os.path.getsize(written) == len(b"NEW DISK"):
                    return True
            return False
        self.term.wait_until(lambda s: saved(), timeout=DOSBOX_SECONDS, what="the DOS program's writes")
        lumo = self.lumo_pid()
        processes = harness.descendants(lumo)
        self.assertNotEqual(processes, [], "DOSBox runs")
        os.kill(lumo, signal.SIGKILL)
        deadline = time.time() + 10
        while time.time() < deadline and any(harness.is_running(pid) for pid in processes):
            time.sleep(0.05)
        self.assertEqual([pid for pid in processes if harness.is_running(pid)], [])
        self.term.close()
        self.term = None
        self.assertEqual(self.read(os.path.join(self.games, "game.dsk")), b"DISK")

        self.script()
        self.launch()
        self.quit()
        self.check_games({"game.dsk": b"NEW DISK", "game.bak": b"DISK", "game.sav": b"SAVE"})

    def test_two_lumos_on_one_games_directory_leave_each_others_directories_alone(self):
        self.write(os.path.join(self.games, "game.dsk"), b"DISK")
        self.script(b"W D:\\FIRST.SAV FIRST", b"S")
        self.start()
        first = self.term
        self.pick_game()

        def written(name):
            return [os.path.join(self.games, d) for d in os.listdir(self.games)
                    if d.startswith(".lumo-") and os.path.isfile(os.path.join(self.games, d, "d", name))]
        self.term.wait_until(lambda s: written("FIRST.SAV"), timeout=DOSBOX_SECONDS, what="the first run's save")
        first_directory = written("FIRST.SAV")[0]

        # The second starts elsewhere and reaches the same games through a link.
        self.start_dir = os.path.join(self.tree, "second")
        os.makedirs(self.start_dir)
        for name in ("korb-dos.exe", "KORB-DOS.CFG"):
            harness.shutil.copyfile(os.path.join(self.tree, "start", name), os.path.join(self.start_dir, name))
        os.symlink(self.games, os.path.join(self.start_dir, "games"))
        self.script(b"W D:\\SECOND.SAV SECOND")
        self.term = None
        log = os.path.join(self.start_dir, LOG)
        self.start()
        self.pick_game()
        self.term.wait_until(lambda s: os.path.exists(log), timeout=DOSBOX_SECONDS, what="the second run's log")
        self.term.wait_until(lambda s: os.path.exists(os.path.join(self.games, "SECOND.SAV")), timeout=DOSBOX_SECONDS,
                             what="the second run's save")
        self.term.wait_for("MAIN MENU", timeout=DOSBOX_SECONDS)
        self.quit()
        self.assertEqual(self.read(os.path.join(first_directory, "d", "FIRST.SAV")), b"FIRST")

        # The first ends on SIGTERM, which ends its DOSBox, and finishes its run.
        self.term = first
        os.kill(self.lumo_pid(), signal.SIGTERM)
        self.assertEqual(self.term.exit_status(timeout=DOSBOX_SECONDS), 128 + signal.SIGTERM)
        self.assertEqual(self.contents(self.games), {"game.dsk": b"DISK", "FIRST.SAV": b"FIRST", "SECOND.SAV": b"SECOND"})
        self.assertEqual(self.private_directories(), [])


if __name__ == "__main__":
    unittest.main()
