/*
 * Ties menu rows to an entry's choices: row 1 is the default and has no text in the table, so
 * choices run from row 2 to rowCount_.
 */
#include "setup/option_menu.h"

#include <cstring>

namespace setup {

OptionMenu::OptionMenu(OptionEntry entry)
    : ui::Menu(optionTitle(entry)), entry_(entry), rowCount_(optionRowCount(entry)) {
  append(ui::ItemString(kDefaultLabel));
  for (int row = 2; row <= rowCount_; ++row) append(ui::ItemString(optionRowLabel(entry_, row)));
}

int OptionMenu::run() {
  autoSize();
  return ui::Window::run();
}

char* OptionMenu::optionString(char* buffer) const {
  buffer[0] = '\0';
  int row = selection();
  // Row 1 would index the entry's title and switch as if they were a choice, so it must stop here.
  if (row < 2 || row > rowCount_) return buffer;
  std::strcpy(buffer, optionSwitch(entry_));
  std::strcat(buffer, optionRowValue(entry_, row));
  return buffer;
}

const char* OptionMenu::selectFromText(const char* text) {
  int row = optionRowInText(entry_, text);
  setSelection(row);
  return row == kDefaultRow ? kDefaultLabel : optionRowLabel(entry_, row);
}

}  // namespace setup
