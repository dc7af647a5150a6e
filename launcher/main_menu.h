// The main menu: load a game (with the emulator's settings or with a model
// and mapper for this run), start a bare MSX1 or MSX2+, setup, quit. What the
// user chose ends up in the command string, which the main loop turns into
// the emulator's argument vector.
#pragma once

#include "browser/game_picker.h"
#include "ui/menu.h"

namespace launcher {

// The game pickers write into the command string.
using browser::kCommandStringSize;
inline constexpr int kWordBufferSize = 256;
// Entry 0 is the emulator's name and a null entry ends the vector, so the
// vector of 16 entries has room for 14 words.
inline constexpr int kArgumentVectorSize = 16;
inline constexpr int kMaxWords = kArgumentVectorSize - 2;

// Rows of the main menu, counted from 1.
enum MainMenuRow {
  kRowLoadGame = 1,
  kRowLoadGameSetup,
  kRowStartMsx1,
  kRowStartMsx2,
  kRowSetup,
  kRowQuit,
};

// Splits `commandString` at runs of spaces into words copied back to back
// into `wordBuffer`, each followed by a NUL, and points the entries of
// `argv` after the emulator's name at them; a null entry follows the last.
// When `result` is not 0 the command string is not read. A command string of
// more than kMaxWords words keeps its first kMaxWords.
void buildArguments(int result, const char* commandString, char* argv[kArgumentVectorSize],
                    char wordBuffer[kWordBufferSize]);

class MainMenu : public ui::Menu {
 public:
  MainMenu();

  void accept() override;

  void buildArguments(char* argv[kArgumentVectorSize], char wordBuffer[kWordBufferSize]) const;

 private:
  char commandString_[kCommandStringSize] = {};
};

}  // namespace launcher
