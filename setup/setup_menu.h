// The setup screen: the 23 options with the choice in force, and a save row
// that writes the emulator's configuration file.
#pragma once

#include <array>
#include <memory>

#include "setup/option_menu.h"
#include "ui/menu.h"

namespace setup {

// Slots 1-23 hold the option menus; 24 (the save row) and 25 stay empty.
inline constexpr int kOptionSlots = 25;

class SetupMenu : public ui::Menu {
 public:
  SetupMenu();
  ~SetupMenu() override;

  void accept() override;

  const char* configurationText() const { return configText_; }

 private:
  void writeConfiguration();
  void rebuildText();
  void rebuildRows();

  char configText_[kConfigTextLimit + 1] = {};
  // Index 0 is unused so that row k finds its menu in slot k.
  std::array<std::unique_ptr<OptionMenu>, kOptionSlots + 1> optionMenus_;
};

}  // namespace setup
