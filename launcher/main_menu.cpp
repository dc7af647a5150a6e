#include "launcher/main_menu.h"

#include <array>
#include <cstring>
#include <memory>

#include "browser/game_picker.h"
#include "emulator/process.h"
#include "setup/setup_menu.h"

namespace launcher {
namespace {

constexpr const char* kTitle = "MAIN MENU";
constexpr const char* kRows[] = {
    "Load game (default)[*.rom,*.dsk]",
    "Load game (setup)  [*.rom,*.dsk]",
    "Start MSX1",
    "Start MSX2",
    "Setup",
    "Quit",
};
constexpr const char* kMsx1Command = "-msx1";
// "Start MSX2" starts the MSX2+ model.
constexpr const char* kMsx2Command = "-msx2+";

// argv entries are char*, as the child-process call takes them; the name is
// never written through.
std::array<char, sizeof dos::kEmulatorName> emulatorName = std::to_array(dos::kEmulatorName);

}  // namespace

void buildArguments(int result, const char* commandString, char* argv[kArgumentVectorSize],
                    char wordBuffer[kWordBufferSize]) {
  argv[0] = emulatorName.data();
  int entry = 1;
  if (result == ui::kResultAccept) {
    // Every word takes its bytes and one NUL, and every NUL but the last
    // stands for at least one space, so the words of a command string of
    // kCommandStringSize - 1 bytes always fit; the bounds are checked anyway.
    const char* in = commandString;
    const char* const inEnd = commandString + kCommandStringSize;
    char* out = wordBuffer;
    char* const outEnd = wordBuffer + kWordBufferSize;
    while (entry <= kMaxWords) {
      while (in < inEnd && *in == ' ') ++in;
      if (in == inEnd || *in == '\0') break;
      argv[entry++] = out;
      while (in < inEnd && *in != ' ' && *in != '\0' && out < outEnd - 1) *out++ = *in++;
      *out++ = '\0';
      if (out == outEnd) break;
    }
  }
  argv[entry] = nullptr;
}

MainMenu::MainMenu() : ui::Menu(kTitle) {
  for (const char* row : kRows) append(ui::ItemString(row));
  autoSize();
}

void MainMenu::buildArguments(char* argv[kArgumentVectorSize], char wordBuffer[kWordBufferSize]) const {
  launcher::buildArguments(result(), commandString_, argv, wordBuffer);
}

void MainMenu::accept() {
  switch (selection()) {
    case kRowLoadGame:
    case kRowLoadGameSetup: {
      std::unique_ptr<browser::GamePicker> picker;
      if (selection() == kRowLoadGame) {
        picker = std::make_unique<browser::GamePicker>();
      } else {
        picker = std::make_unique<browser::SetupGamePicker>();
      }
      int pickResult = runChild(picker.get());
      picker->writeCommandArgument(commandString_);
      picker.reset();
      if (pickResult == ui::kResultAccept) ui::Menu::accept();
      break;
    }
    case kRowStartMsx1:
      std::strcpy(commandString_, kMsx1Command);
      ui::Menu::accept();
      break;
    case kRowStartMsx2:
      std::strcpy(commandString_, kMsx2Command);
      ui::Menu::accept();
      break;
    case kRowSetup: {
      auto setupScreen = std::make_unique<setup::SetupMenu>();
      runChild(setupScreen.get());
      setupScreen.reset();
      // F10 on the setup screen leads back to a fresh main menu, not out.
      back();
      break;
    }
    case kRowQuit:
      quit();
      break;
    default:
      break;
  }
}

}  // namespace launcher
