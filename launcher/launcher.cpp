#include "launcher/launcher.h"

#include <cstring>
#include <memory>

#include "console/console.h"
#include "emulator/process.h"
#include "launcher/files_kept.h"
#include "launcher/launch_failure.h"
#include "launcher/putting_back.h"
#include "setup/config_path.h"
#include "ui/text_block.h"

namespace launcher {

bool Launcher::startUp(std::string& error) {
  // The emulator, its configuration file and every launch live here; the
  // name must keep leading here whatever comes and goes beside it.
  if (dos::getcwd(startDirectory_, dos::kPathSize) == nullptr) {
    error = "lumo: the current directory's DOS path is longer than " +
            std::to_string(dos::kPathSize - 1) + " characters; start lumo from a shorter path";
    return false;
  }
  if (!setup::formConfigFilePath(startDirectory_)) {
    error = std::string("lumo: the path of ") + setup::kConfigFileName + " in " + startDirectory_ +
            " is longer than " + std::to_string(dos::kPathSize - 1) +
            " characters; start lumo from a shorter path";
    return false;
  }
  return true;
}

int Launcher::run() {
  for (;;) {
    dos::_setcursortype(dos::_NOCURSOR);
    ui::paintDesktop(kBanner);
    auto menu = std::make_unique<MainMenu>();
    int result = menu->run();
    menu->buildArguments(arguments_, wordBuffer_);
    menu.reset();
    // F10 in the window of a launch that failed ends the program, as it
    // does in every window.
    if (result == ui::kResultAccept && launch() == ui::kResultQuit) break;
    if (result == ui::kResultQuit) break;
  }
  end();
  return 0;
}

int Launcher::launch() {
  // No attribute is set first: the screen is blanked in the one found at
  // start-up. The desktop is kept, so that a launch that fails shows its
  // reason over it; the terminal is sent nothing before the next key is
  // read, so the blank never shows when the emulator does not start.
  dos::ScreenCells desktop;
  dos::gettext(1, 1, dos::kScreenColumns, dos::kScreenRows, desktop.data());
  dos::clrscr();
  // The file selector never browses into a path longer than its buffer, so
  // this holds; should it fail, the next picker opens in the start directory.
  if (dos::getcwd(savedDirectory_, dos::kPathSize) == nullptr) {
    std::strcpy(savedDirectory_, startDirectory_);
  }
  // The emulator's exit status, and the signal that ended it, change
  // nothing; only a failure to start it is reported. Where the start
  // directory cannot be entered, its emulator cannot be found: none other
  // may run in its place.
  dos::SpawnReport report;
  report.failure = dos::SpawnFailure::kNotFound;
  if (dos::chdir(startDirectory_) == 0) {
    PuttingBackView puttingBack(desktop);
    dos::spawnv(dos::P_WAIT, dos::kEmulatorName, arguments_);
    report = dos::lastSpawnReport();
  }
  dos::chdir(savedDirectory_);
  if (report.failure == dos::SpawnFailure::kNone) return reportKeptFiles(desktop);
  dos::puttext(1, 1, dos::kScreenColumns, dos::kScreenRows, desktop.data());
  auto window = std::make_unique<LaunchFailureWindow>(report, startDirectory_);
  return window->run();
}

void Launcher::end() {
  dos::chdir(startDirectory_);
  dos::textattr(dos::kStartupAttribute);
  dos::clrscr();
  dos::_setcursortype(dos::_NORMALCURSOR);
}

}  // namespace launcher
