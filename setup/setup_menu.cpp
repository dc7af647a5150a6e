/*
 * Shows the choices that a configuration text holds and writes them back on request. The text is
 * the one record of what is in force: each option menu selects its row from it to give a label,
 * and an accepted option menu has the text built afresh from the menus' selections. Saving writes
 * that text as it stands and closes the screen.
 */
#include "setup/setup_menu.h"

#include <cstdio>
#include <cstring>

#include "dos/file_io.h"
#include "setup/config_path.h"

namespace setup {

namespace {

constexpr const char* kTitle = "SETUP";
constexpr const char* kSaveRowText = "[** SAVE SETUP **]";
constexpr int kWidth = 45;
constexpr int kHeight = 21;
// Titles are padded to this width, so every label starts one character on.
constexpr int kTitleColumnWidth = 23;
// Room for the longest row: the padded title and "emulate horizontal".
constexpr int kRowTextSize = 64;
}  // namespace

SetupMenu::SetupMenu() : ui::Menu(kTitle) {
  readConfiguration(configFilePath, configText_);
  for (int slot = 1; slot <= kOptionCount; ++slot) {
    optionMenus_[slot] = std::make_unique<OptionMenu>(kSetupOptions[slot - 1]);
  }
  // Rows first: this sets each menu's selection from the file's text, which rebuildText then
  // replaces with the canonical lines of those selections. The other way round, the file's choices
  // would be lost.
  rebuildRows();
  rebuildText();
  setSize(kWidth, kHeight);
}

// The option menus go with the members, before the menu's own rows.
SetupMenu::~SetupMenu() = default;

void SetupMenu::accept() {
  int slot = selection();
  OptionMenu* menu = slot >= 1 && slot <= kOptionSlots ? optionMenus_[slot].get() : nullptr;
  if (menu == nullptr) {
    writeConfiguration();
    back();
    return;
  }
  if (runChild(menu) == ui::kResultAccept) rebuildText();
  // Needed after Esc too: the text is then unchanged, and selecting from it again undoes the moves
  // made in the child.
  rebuildRows();
  invalidate();
}

void SetupMenu::writeConfiguration() {
  dos::FILE* file = dos::fopen(configFilePath, "wt");
  if (file == nullptr) return;
  dos::fwrite(configText_, 1, std::strlen(configText_), file);
  dos::fclose(file);
}

void SetupMenu::rebuildText() {
  configText_[0] = '\0';
  for (int slot = 1; slot <= kOptionSlots && optionMenus_[slot] != nullptr; ++slot) {
    char option[kOptionStringSize];
    optionMenus_[slot]->optionString(option);
    if (option[0] == '\0') continue;
    std::strcat(configText_, option);
    std::strcat(configText_, " \n");
  }
}

void SetupMenu::rebuildRows() {
  clear();
  for (int slot = 1; slot <= kOptionSlots && optionMenus_[slot] != nullptr; ++slot) {
    OptionMenu& menu = *optionMenus_[slot];
    const char* label = menu.selectFromText(configText_);
    char row[kRowTextSize];
    std::snprintf(row, sizeof row, "%-*s%s", kTitleColumnWidth, menu.text(), label);
    append(ui::ItemString(row));
  }
  append(ui::ItemString(kSaveRowText));
}

}  // namespace setup
