// The game pickers: file selectors on the current directory showing disk and
// cartridge images, which turn the chosen file into the emulator's game
// argument. The setup picker also asks for the emulation model and mapper.
#pragma once

#include "browser/file_selector.h"
#include "setup/option_menu.h"

namespace browser {

inline constexpr const char* kGamePatterns = "*.dsk,*.rom";
// The main menu's command string that writeCommandArgument writes into.
inline constexpr int kCommandStringSize = 256;

class GamePicker : public FileSelector {
 public:
  GamePicker();
  // Writes the game argument into the caller's kCommandStringSize-byte
  // command string when the pick was accepted, nothing otherwise.
  virtual void writeCommandArgument(char* commandString);
};

class SetupGamePicker : public GamePicker {
 public:
  SetupGamePicker();
  void accept() override;
  void writeCommandArgument(char* commandString) override;

 private:
  char modelOption_[setup::kOptionStringSize] = {};
  char mapperOption_[setup::kOptionStringSize] = {};
};

}  // namespace browser
