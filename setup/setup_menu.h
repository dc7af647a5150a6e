// The setup screen: the 23 options with the choice in force, and a save row
// that writes the emulator's configuration file.
#pragma once

#include <array>
#include <memory>

#include "setup/option_menu.h"
#include "ui/menu.h"

namespace setup {

// Only the first 512 bytes of the configuration file are read.
inline constexpr int kConfigTextLimit = 512;
// What the screen writes back always fits where the file's text is kept.
static_assert(kLongestConfigText <= kConfigTextLimit);
// Slots 1-23 hold the option menus; 24 (the save row) and 25 stay empty.
inline constexpr int kOptionSlots = 25;

// Turns every run of bytes 0-31 and 128-255 (line ends, tabs, end-of-file
// marks) into one space and the letters into lower case, in place, and ends
// the result with a NUL: it is never longer than the `length` bytes it came
// from, so text needs room for length + 1 bytes.
void normaliseConfiguration(char* text, int length);

class SetupMenu : public ui::Menu {
 public:
  SetupMenu();
  ~SetupMenu() override;

  void accept() override;

  const char* configurationText() const { return configText_; }

 private:
  void readConfiguration();
  void writeConfiguration();
  void rebuildText();
  void rebuildRows();

  char configText_[kConfigTextLimit + 1] = {};
  // Index 0 is unused so that row k finds its menu in slot k.
  std::array<std::unique_ptr<OptionMenu>, kOptionSlots + 1> optionMenus_;
};

}  // namespace setup
