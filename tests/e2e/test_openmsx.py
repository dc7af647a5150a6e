"""No korb-dos.exe, and openMSX on PATH: every launch runs openMSX with the
same choices, here a stand-in that records its arguments and the settings it
was handed. The game, the model and the mapper, and the options of
KORB-DOS.CFG become its arguments; the user's settings take back what
changed in the run, but for what was set for it."""

import json
import os
import shutil
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

LUMO = harness.binary("lumo")
TITLE = "EMULATOR NOT STARTED"
SETTINGS_START = "<!DOCTYPE settings SYSTEM 'settings.dtd'>\n"
ONE_LINE = "openMSX is running in its own window; close it to come back."
# A name that a shell or Tcl would take apart.
HOSTILE = "Knight's \"Quest\"; $HOME [exit].rom"


def machine(model, manufacturer):
    return (f"<?xml version=\"1.0\" ?>\n<!DOCTYPE msxconfig SYSTEM 'msxconfig2.dtd'>\n<msxconfig><info>"
            f"<manufacturer>{manufacturer}</manufacturer><type>{model}</type></info></msxconfig>\n")


def window_rows(screen):
    """The rows of the framed window on the screen, its title first."""
    return [r[r.index("║") + 1:r.rindex("║")].strip() for r in screen
            if r.count("║") >= 2 and r[r.index("║") + 1:r.rindex("║")].strip("─")]


def settings(values, bindings="<bindings/>"):
    rows = "".join(f'<setting id="{k}">{v}</setting>' for k, v in values.items())
    return f"{SETTINGS_START}<settings><settings>{rows}</settings>{bindings}</settings>\n"


class OpenmsxFixture(unittest.TestCase):
    """A start directory without korb-dos.exe, games/ in it, openMSX's data."""

    def setUp(self):
        self.tree = os.path.realpath(harness.temp_tree())
        join = lambda *p: os.path.join(self.tree, *p)  # noqa: E731
        self.start_dir, self.games, self.bin = join("start"), join("start", "games"), join("bin")
        self.system, self.user = join("system"), join("user")
        for directory in (self.games, self.bin, join("tmp"), join("home"), join("state"),
                          join("system", "machines"), join("user", "machines", "Philips_NMS_8250")):
            os.makedirs(directory)
        self.record = harness.write_openmsx_stand_in(self.bin)
        self.control = join("bin", "openmsx.control")
        for name, model in (("C-BIOS_MSX1", "MSX"), ("C-BIOS_MSX2", "MSX2"), ("C-BIOS_MSX2+", "MSX2+")):
            self.write(join("system", "machines", name + ".xml"), machine(model, "C-BIOS"))
        self.write(join("system", "machines", "Sony_HB-F1XV.xml"), machine("MSX2+", "Sony"))
        self.write(join("user", "machines", "Philips_NMS_8250", "hardwareconfig.xml"), machine("MSX2", "Philips"))
        for name in ("game.rom", "disk.dsk", HOSTILE):
            self.write(os.path.join(self.games, name), "")
        self.log = join("state", "lumo", "openmsx.log")
        self.env = {"PATH": harness.path_of(self.bin), "DISPLAY": ":99", "OPENMSX_USER_DATA": self.user,
                    "OPENMSX_SYSTEM_DATA": self.system, "XDG_STATE_HOME": join("state"), "TMPDIR": join("tmp"),
                    "HOME": join("home")}
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        shutil.rmtree(self.tree, ignore_errors=True)

    def write(self, path, text):
        with open(path, "w") as f:
            f.write(text)

    def read(self, path):
        with open(path) as f:
            return f.read()

    def config(self, text):
        self.write(os.path.join(self.start_dir, "KORB-DOS.CFG"), text.replace("\n", " \r\n"))

    def start(self, unwrapped=False, **env):
        """Starts Lumo; `unwrapped`: never under valgrind, for a run that is
        killed and so leaves valgrind no summary."""
        self.term = harness.Terminal(([shutil.which("env")] if unwrapped else []) + [LUMO], cwd=self.start_dir,
                                     env=dict(self.env, **env))
        self.term.wait_for("MAIN MENU")
        # The first picker opens in the start directory.
        self.picked = False

    def launch(self, how, name="game.rom", model=0, mapper=0):
        """Launches through the menus: "msx1", "msx2", or a pick of the file
        `name` in games/ with the default picker ("default") or the setup
        picker ("setup"), choosing the model and mapper rows below the
        default ones."""
        self.term.send("Home")
        if how in ("msx1", "msx2"):
            self.term.send(*["Down"] * (2 if how == "msx1" else 3), "Enter")
            return
        self.term.send(*(["Down"] if how == "setup" else []), "Enter")
        self.term.wait_for("<UP--DIR>" if self.picked else "GAMES          <SUB-DIR>")
        if not self.picked:
            self.term.send_text(" g")
            self.term.send("Enter")
            self.term.wait_until(lambda s: not any("GAMES          <SUB-DIR>" in r for r in s), what="games/")
            self.picked = True
        self.term.send_text(" " + name[:5].lower())
        self.term.send("Enter")
        if how == "setup":
            for rows, title in ((model, "EMULATION MODEL"), (mapper, "MEGAROM MAPPER TYPE")):
                self.term.wait_for(title)
                self.term.send(*["Down"] * rows, "Enter")

    picked = False

    def launched(self, how, **choices):
        """The arguments openMSX got for a launch, after -setting and its
        file."""
        before = len(harness.read_openmsx_launches(self.record))
        self.launch(how, **choices)
        self.term.wait_until(lambda s: len(harness.read_openmsx_launches(self.record)) > before,
                             what="openMSX started")
        self.term.wait_for("MAIN MENU")
        run = harness.read_openmsx_launches(self.record)[-1]
        self.assertEqual(run["argv"][0], "-setting")
        self.last_run = run
        return run["argv"][2:]

    def refused(self, how, **choices):
        """The rows of the window that a launch shows, which it closes."""
        before = len(harness.read_openmsx_launches(self.record))
        self.launch(how, **choices)
        screen = self.term.wait_for(TITLE)
        self.term.send("Enter")
        self.term.wait_until(lambda s: TITLE not in "".join(s), what="the window closed")
        self.assertEqual(len(harness.read_openmsx_launches(self.record)) - before, 0 if not self.fatal else 1)
        return window_rows(screen)[1:]

    fatal = False

    def game(self, name="game.rom"):
        return os.path.join(self.games, name)


class StandInTest(OpenmsxFixture):
    def test_the_launchs_words_and_the_configuration_file_make_its_arguments(self):
        self.start()
        volume = ["-command", "set master_volume 100"]
        # (KORB-DOS.CFG, the launch, its choices, the arguments)
        cases = [
            ("", "msx1", {}, ["-machine", "C-BIOS_MSX1"]),
            ("", "msx2", {}, ["-machine", "C-BIOS_MSX2+"]),
            ("", "default", {}, ["-cart", self.game()]),
            ("", "default", {"name": HOSTILE}, ["-cart", self.game(HOSTILE)]),
            ("", "setup", {"model": 2, "mapper": 5},
             ["-machine", "C-BIOS_MSX2", "-cart", self.game(), "-romtype", "4"]),
            ("", "setup", {"model": 1, "mapper": 4},
             ["-machine", "C-BIOS_MSX1", "-cart", self.game(), "-romtype", "2"]),
            # The file's model and mapper where the launch gives none; the
            # picker's model over the file's.
            ("-msx1\n-rom 5\n", "default", {}, ["-machine", "C-BIOS_MSX1", "-cart", self.game(), "-romtype", "5"]),
            ("-msx1\n-rom 5\n", "setup", {"model": 3, "mapper": 1},
             ["-machine", "C-BIOS_MSX2+", "-cart", self.game(), "-romtype", "0"]),
            ("-msx2\n-ifreq 60\n", "default", {}, ["-machine", "C-BIOS_MSX2_JP", "-cart", self.game()]),
            # Without a model the 60 Hz line changes nothing.
            ("-ifreq 60\n", "msx1", {}, ["-machine", "C-BIOS_MSX1_JP"]),
            ("-ifreq 60\n-rom 3\n", "default", {}, ["-cart", self.game(), "-romtype", "3"]),
            ("-volume 15\n-sound 0\n-scc 0\n-video 2\n-sync 0\n-cpuspeed 200\n-uperiod 1 \n-joystick 1\n"
             "-swapbuttons 1\n", "msx1", {},
             ["-machine", "C-BIOS_MSX1", "-command", "set scale_factor 2", "-command", "set mute on", *volume,
              "-command", "set SCC_volume 0", "-command", "set vsync off",
              "-command", "set z80_freq_locked false", "-command", "set z80_freq 7159090",
              "-command", "set minframeskip 0", "-command", "plug joyporta keyjoystick1",
              "-command", "apply {{} {set a [set ::keyjoystick1.triga]; set ::keyjoystick1.triga "
              "[set ::keyjoystick1.trigb]; set ::keyjoystick1.trigb $a}}"]),
            ("-ram 8 \n-vram 4 \n-video 0\n-chipset 1\n-modeswitch 1\n-sound 2\n-volume 10\n-scc 1\n-fmpac 1\n"
             "-soundquality 2\n-stereo 10 \n-reverb 10 \n-chorus 10 \n-sync 1\n-adjust 3\n-linedelay 5\n"
             "-cpuspeed 110\n-uperiod 10 \n-joystick 2\n-swapbuttons 0\n", "msx1", {},
             ["-machine", "C-BIOS_MSX1", "-command", "set scale_factor 1", "-command", "set master_volume 67",
              "-command", "set vsync on", "-command", "set z80_freq_locked false",
              "-command", "set z80_freq 3937499", "-command", "set minframeskip 9",
              "-command", "plug joyportb keyjoystick1"]),
            ("-volume 0\n-cpuspeed 50\n-joystick 0\n-video 3\n", "msx1", {},
             ["-machine", "C-BIOS_MSX1", "-command", "set scale_factor 1", "-command", "set master_volume 0",
              "-command", "set z80_freq_locked false", "-command", "set z80_freq 1789772"]),
            # A disk image drops the mapper, and with no model runs on the
            # default machine, which here has a disk drive.
            ("-rom 4\n", "default", {"name": "disk.dsk"}, None),
        ]
        for config, how, choices, arguments in cases:
            with self.subTest(config=config, how=how, **choices):
                self.config(config)
                if arguments is None:
                    self.write(os.path.join(self.user, "settings.xml"),
                               settings({"default_machine": "Philips_NMS_8250"}))
                    arguments = ["-diska", self.game("disk.dsk")]
                self.assertEqual(self.launched(how, **choices), arguments)
        self.assertEqual(self.last_run["mode"], "0o600")
        # (valgrind keeps its pipes there too)
        self.assertEqual([n for n in os.listdir(os.path.join(self.tree, "tmp")) if n.startswith("lumo")], [],
                         "the settings' copy is gone")

    def test_the_users_default_machine_and_the_disk_image_without_a_drive(self):
        self.start()
        no_drive = ["openMSX has no MSX with a disk drive here", "Add the system ROMs of an MSX with a disk drive",
                    "and make it openMSX's default machine."]
        user_settings = os.path.join(self.user, "settings.xml")
        # (the default machine, KORB-DOS.CFG, the launch, its choices, the
        # arguments or the window's rows)
        cases = [
            (None, "", "default", {"name": "disk.dsk"}, no_drive),
            (None, "-msx2\n", "default", {"name": "disk.dsk"}, no_drive),
            ("Philips_NMS_8250", "-msx2\n", "default", {}, ["-machine", "Philips_NMS_8250", "-cart", self.game()]),
            ("Philips_NMS_8250", "", "setup", {"model": 2, "name": "disk.dsk"},
             ["-machine", "Philips_NMS_8250", "-diska", self.game("disk.dsk")]),
            ("Philips_NMS_8250", "", "msx1", {}, ["-machine", "C-BIOS_MSX1"]),
            ("Philips_NMS_8250", "-msx1\n", "default", {"name": "disk.dsk"},
             no_drive + ["or choose no model for this game."]),
            # The system's settings name it where the user's do not.
            ("system:Sony_HB-F1XV", "", "msx2", {}, ["-machine", "Sony_HB-F1XV"]),
        ]
        for default, config, how, choices, expected in cases:
            with self.subTest(default=default, config=config, how=how, **choices):
                for path in (user_settings, os.path.join(self.system, "settings.xml")):
                    if os.path.exists(path):
                        os.unlink(path)
                if default and default.startswith("system:"):
                    self.write(os.path.join(self.system, "settings.xml"),
                               settings({"default_machine": default.split(":")[1]}))
                elif default:
                    self.write(user_settings, settings({"default_machine": default}))
                self.config(config)
                if expected[0].startswith("-"):
                    self.assertEqual(self.launched(how, **choices), expected)
                else:
                    self.assertEqual(self.refused(how, **choices), expected)

    def test_what_changed_in_the_run_goes_back_but_the_runs_own_settings(self):
        self.start()
        user_settings = os.path.join(self.user, "settings.xml")
        bindings = '<bindings><bind key="keyb F12">toggle console</bind></bindings>'
        own = settings({"master_volume": "50", "scanline": "20"}, bindings)
        self.write(user_settings, own)
        self.config("-volume 0\n-video 2\n")
        self.write(self.control, json.dumps({"changes": {"scanline": "35", "master_volume": "80"}}))
        self.launched("msx1")
        # It was handed the user's own file.
        self.assertEqual(self.last_run["settings"], own)
        merged = self.read(user_settings)
        self.assertTrue(merged.startswith(SETTINGS_START), merged)
        for kept in ('<setting id="master_volume">50</setting>', '<setting id="scanline">35</setting>',
                     '<setting id="renderer">SDL</setting>', '<bind key="keyb F12">toggle console</bind>'):
            self.assertIn(kept, merged)
        self.assertNotIn("scale_factor", merged)
        # Once the file holds what openMSX writes of its own, a run that
        # changes nothing else leaves it as it is.
        os.unlink(self.control)
        before = os.stat(user_settings)
        self.launched("msx1")
        after = os.stat(user_settings)
        self.assertEqual((before.st_ino, before.st_mtime_ns), (after.st_ino, after.st_mtime_ns))
        # A link to the file: its target is replaced.
        target = os.path.join(self.tree, "elsewhere.xml")
        shutil.move(user_settings, target)
        os.symlink(target, user_settings)
        self.write(self.control, json.dumps({"changes": {"scanline": "40"}}))
        self.launched("msx1")
        self.assertTrue(os.path.islink(user_settings))
        self.assertIn('<setting id="scanline">40</setting>', self.read(target))

    def test_settings_that_cannot_be_copied_or_written_back(self):
        self.start()
        # A settings file that is a directory cannot be read.
        os.makedirs(os.path.join(self.user, "settings.xml"))
        self.assertEqual(self.refused("msx1"), ["openMSX's settings could not be copied:", "Is a directory"])
        os.rmdir(os.path.join(self.user, "settings.xml"))
        self.write(os.path.join(self.user, "settings.xml"), "<settings><oops></settings>")
        self.assertEqual(self.refused("msx1"),
                         ["openMSX's settings could not be copied:", "mismatched tag in line 1"])
        self.assertEqual(self.read(os.path.join(self.user, "settings.xml")), "<settings><oops></settings>")
        # Where the user's data cannot be made, the merged settings stay.
        os.unlink(os.path.join(self.user, "settings.xml"))
        shutil.rmtree(self.user)
        self.write(self.user, "a file where the directory would be")
        self.write(self.control, json.dumps({"changes": {"scanline": "35"}}))
        self.launch("msx1")
        screen = self.term.wait_for("FILES KEPT")
        rows = window_rows(screen)
        self.assertEqual(rows[:3], ["FILES KEPT", "openMSX's settings could not be written back;", "they are kept in"])
        self.assertIn('<setting id="scanline">35</setting>', self.read(rows[3]))
        self.term.send("Enter")
        self.term.wait_for("MAIN MENU")

    def test_a_fatal_error_is_shown_and_other_ends_show_nothing(self):
        self.start()
        self.fatal = True
        self.write(self.control, json.dumps({"fatal": "Error in \"ROM\" extension: Unknown mappertype: 9"}))
        self.assertEqual(self.refused("msx1"),
                         ["openMSX could not start the game:", "Error in \"ROM\" extension: Unknown mappertype: 9"])
        with open(self.log) as f:
            self.assertIn("Fatal error: Error in", f.read())
        self.assertEqual(os.stat(self.log).st_mode & 0o777, 0o600)
        self.write(self.control, json.dumps({"fatal": "Error in \"Philips_NMS_8250\" machine: Couldn't find ROM "
                                                      "file for \"MSX BIOS\" nms8250_basic-bios2.rom."}))
        self.assertEqual(self.refused("msx1"),
                         ["openMSX could not start the game:",
                          "Error in \"Philips_NMS_8250\" machine: Couldn't find ROM file for \"MSX",
                          "BIOS\" nms8250_basic-bios2.rom.", "Add its system ROMs to",
                          os.path.join(self.user, "systemroms")])
        # Another end of openMSX shows nothing: the menu comes back.
        self.write(self.control, json.dumps({"status": 3}))
        self.assertEqual(self.launched("msx1"), ["-machine", "C-BIOS_MSX1"])
        self.assertNotIn(TITLE, "".join(self.term.screen()))

    def test_the_one_line_while_it_runs_and_no_display(self):
        self.start()
        go = os.path.join(self.tree, "go")
        self.write(self.control, json.dumps({"wait": go}))
        self.launch("msx1")
        screen = self.term.wait_for(ONE_LINE)
        self.assertEqual([r.rstrip() for r in screen if r.strip()], [ONE_LINE])
        self.term.send_text("typed")
        self.write(go, "")
        self.term.wait_for("MAIN MENU")
        self.term.send("F10")
        self.assertEqual(self.term.exit_status(), 0)
        self.term.close()
        # Without a display nothing starts.
        self.start(DISPLAY="", WAYLAND_DISPLAY="")
        self.assertEqual(self.refused("msx1"),
                         ["korb-dos.exe was not found in", self.start_dir, "and openMSX needs a graphical display",
                          "Start lumo in a terminal of your desktop,", "or where korb-dos.exe is."])


# The rows below " -default- " of the mapper menu, by the mapper's value.
MAPPER_ROWS = {"0": 1, "1": 2, "3": 3, "2": 4, "4": 5, "5": 6}
MAPPER_NAMES = {"2": "KonamiSCC", "3": "Konami", "4": "ASCII8", "5": "ASCII16"}
EVERY_BANK = {"2": list(range(16)), "3": list(range(16)), "4": list(range(16)), "5": list(range(8))}
# For each cartridge a mapper that switches other addresses, and what the
# cartridge finds under it.
WRONG_MAPPER = {"2": ("4", [0] * 16), "3": ("4", [0] * 16), "4": ("2", [1] * 16), "5": ("3", [0] * 8)}
# Emulated seconds pass at once with the throttle off; starting takes longest.
OPENMSX_SECONDS = 30


class RealOpenmsxTest(OpenmsxFixture):
    """openMSX itself, headless under SDL's dummy driver, on the test
    cartridges: a Tcl script of the test's own in its OPENMSX_HOME reads what
    the machine shows and runs, into the file that LUMO_PROBE names."""

    def setUp(self):
        super().setUp()
        roms = os.path.join(harness.BUILD_DIR, "roms")
        for name in ["text.rom"] + [f"bank{n}.rom" for n in MAPPER_NAMES]:
            shutil.copyfile(os.path.join(roms, name), os.path.join(self.games, name))
        self.home = os.path.join(self.tree, "openmsx")
        scripts = os.path.join(self.home, "share", "scripts")
        os.makedirs(scripts)
        shutil.copyfile(os.path.join(os.path.dirname(os.path.abspath(__file__)), "openmsx_probe.tcl"),
                        os.path.join(scripts, "probe.tcl"))
        self.probe = os.path.join(self.tree, "probe.txt")
        # The real one in the stand-in's place.
        os.unlink(os.path.join(self.bin, "openmsx"))
        os.symlink(shutil.which("openmsx"), os.path.join(self.bin, "openmsx"))
        self.env.update({"OPENMSX_HOME": self.home, "OPENMSX_USER_DATA": os.path.join(self.home, "share"),
                         "OPENMSX_SYSTEM_DATA": "/usr/share/openmsx", "SDL_VIDEODRIVER": "dummy",
                         "SDL_AUDIODRIVER": "dummy", "LUMO_PROBE": self.probe})

    def tearDown(self):
        # A terminal that goes away takes openMSX with it only through a
        # shell that passes its hang-up on; this one does not.
        if self.term:
            for pid in harness.descendants(self.term.pane_pid()):
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        super().tearDown()

    def probed(self, how, **choices):
        """What the script saw in the run of a launch, once the menu is back."""
        if os.path.exists(self.probe):
            os.unlink(self.probe)
        self.launch(how, **choices)
        self.term.wait_until(lambda s: os.path.exists(self.probe) and "MAIN MENU" in "".join(s),
                             timeout=OPENMSX_SECONDS, what="openMSX's run and the menu back")
        seen = {}
        for line in self.read(self.probe).splitlines():
            key, _, value = line.partition(" ")
            seen[key.rstrip(":")] = value
        return seen

    def test_the_cartridges_run_on_the_chosen_machine_and_mapper(self):
        self.start()
        seen = self.probed("setup", name="text.rom", model=1)
        self.assertEqual((seen["machine"], seen["text"]), ("C-BIOS_MSX1", "LUMO TEST CARTRIDGE"))
        for mapper, banks in EVERY_BANK.items():
            wrong, other = WRONG_MAPPER[mapper]
            for romtype, numbers in ((mapper, banks), (wrong, other)):
                with self.subTest(cartridge=f"bank{mapper}.rom", mapper=MAPPER_NAMES[romtype]):
                    seen = self.probed("setup", name=f"bank{mapper}.rom", model=3, mapper=MAPPER_ROWS[romtype])
                    self.assertEqual(seen["machine"], "C-BIOS_MSX2+")
                    self.assertEqual(seen["mapper"], MAPPER_NAMES[romtype])
                    self.assertEqual(seen["text"].split(), ["BANKS"] + [f"{n:02X}" for n in numbers])

    def test_the_configuration_files_options_and_the_users_settings(self):
        self.start()
        user_settings = os.path.join(self.home, "share", "settings.xml")
        self.write(user_settings, settings({"master_volume": "50", "scanline": "35"}))
        self.config("-volume 10\n-joystick 2\n-cpuspeed 50\n")
        seen = self.probed("default", name="text.rom")
        self.assertEqual((seen["master_volume"], seen["z80_freq"], seen["joyportb"], seen["joyporta"]),
                         ("67", "1789772", "keyjoystick1", ""))
        merged = self.read(user_settings)
        for kept in ('<setting id="master_volume">50</setting>', '<setting id="scanline">35</setting>',
                     '<setting id="pause_on_lost_focus">true</setting>'):
            self.assertIn(kept, merged)
        self.assertNotIn("z80_freq", merged)
        # The file now holds what openMSX writes of its own: the same run
        # again changes nothing, and the file is not written.
        before = os.stat(user_settings)
        self.probed("default", name="text.rom")
        after = os.stat(user_settings)
        self.assertEqual((before.st_ino, before.st_mtime_ns), (after.st_ino, after.st_mtime_ns))

    def test_every_ending_signal_reaches_openmsx_as_sigterm(self):
        sram = os.path.join(self.home, "persistent", "C-BIOS_MSX2+", "untitled1", "cbios-msx2+.cmos")
        user_settings = os.path.join(self.home, "share", "settings.xml")
        # ("stopped": openMSX stopped from outside, then SIGTERM to lumo.)
        for how in (signal.SIGTERM, signal.SIGHUP, "stopped", "C-c", signal.SIGKILL):
            with self.subTest(how=how):
                for path in (sram, user_settings, self.probe):
                    if os.path.exists(path):
                        os.unlink(path)
                self.start(unwrapped=how == signal.SIGKILL, LUMO_PROBE_STAY="1")
                self.launch("msx2")
                self.term.wait_until(lambda s: os.path.exists(self.probe), timeout=OPENMSX_SECONDS,
                                     what="openMSX running")
                openmsx = next(pid for pid in harness.descendants(self.term.pane_pid()) if comm(pid) == "openmsx")
                lumo = parent(openmsx)
                if how == "C-c":
                    self.term.send("C-c")
                elif how == "stopped":
                    os.kill(openmsx, signal.SIGSTOP)
                    harness.wait_until_stopped(openmsx)
                    os.kill(lumo, signal.SIGTERM)
                else:
                    os.kill(lumo, how)
                if how in (signal.SIGKILL, "C-c"):
                    # Ctrl+C ends the pane's shell too, before it can tell
                    # the status.
                    deadline = time.monotonic() + OPENMSX_SECONDS
                    while (harness.is_running(openmsx) or harness.is_running(lumo)) and time.monotonic() < deadline:
                        time.sleep(0.02)
                    self.assertFalse(harness.is_running(openmsx), "openMSX ended with lumo")
                else:
                    number = signal.SIGTERM if how == "stopped" else how
                    self.assertEqual(self.term.exit_status(timeout=OPENMSX_SECONDS), 128 + number)
                    self.assertEqual(self.term.pane_format("alternate_on"), "0", "the terminal given back")
                if how != signal.SIGKILL:
                    self.assertTrue(os.path.exists(sram), "the machine's SRAM written")
                    self.assertIn('<setting id="pause_on_lost_focus">true</setting>', self.read(user_settings))
                self.term.close()
                self.term = None


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def parent(pid):
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


if __name__ == "__main__":
    unittest.main()
