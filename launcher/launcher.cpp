#include "launcher/launcher.h"

#include <cstring>
#include <memory>

#include "console/console.h"
#include "console/process.h"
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
  // The start directory, one backslash and the file name, as they stand:
  // at a drive's root this gives the slash followed by the backslash.
  std::size_t needed = std::strlen(startDirectory_) + 1 + std::strlen(setup::kConfigFileName) + 1;
  if (needed > sizeof setup::configFilePath) {
    error = std::string("lumo: the path of ") + setup::kConfigFileName + " in " + startDirectory_ +
            " is longer than " + std::to_string(dos::kPathSize - 1) +
            " characters; start lumo from a shorter path";
    return false;
  }
  std::strcpy(setup::configFilePath, startDirectory_);
  std::strcat(setup::configFilePath, "\\");
  std::strcat(setup::configFilePath, setup::kConfigFileName);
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
    if (result == ui::kResultAccept) launch();
    if (result == ui::kResultQuit) break;
  }
  end();
  return 0;
}

void Launcher::launch() {
  // No attribute is set first: the screen is blanked in the one found at
  // start-up.
  dos::clrscr();
  // The file selector never browses into a path longer than its buffer, so
  // this holds; should it fail, the next picker opens in the start directory.
  if (dos::getcwd(savedDirectory_, dos::kPathSize) == nullptr) {
    std::strcpy(savedDirectory_, startDirectory_);
  }
  dos::chdir(startDirectory_);
  // The emulator's exit status, or its failure to start, changes nothing.
  dos::spawnv(dos::P_WAIT, kEmulatorName, arguments_);
  dos::chdir(savedDirectory_);
}

void Launcher::end() {
  dos::chdir(startDirectory_);
  dos::textattr(dos::kStartupAttribute);
  dos::clrscr();
  dos::_setcursortype(dos::_NORMALCURSOR);
}

}  // namespace launcher
