#include "setup/option_menu.h"

#include <cstring>

#include "dos/dos_string.h"

namespace setup {

namespace {

// An entry holds its title and switch, then a label and a value per choice.
constexpr int kTitleIndex = 0;
constexpr int kSwitchIndex = 1;
constexpr int kFirstLabelIndex = 2;
constexpr int kDefaultRow = 1;

// Counts the entry's texts up to its null terminator.
int textCount(OptionEntry entry) {
  int n = 0;
  while (entry[n] != nullptr) ++n;
  return n;
}

// Row 1 is the default; row k >= 2 is choice k - 1.
int labelIndex(int row) { return kFirstLabelIndex + 2 * (row - 2); }

}  // namespace

OptionMenu::OptionMenu(OptionEntry entry)
    : ui::Menu(entry[kTitleIndex]), entry_(entry), rowCount_(textCount(entry) / 2) {
  append(ui::ItemString(kDefaultLabel));
  for (int row = 2; row <= rowCount_; ++row) append(ui::ItemString(entry_[labelIndex(row)]));
}

int OptionMenu::run() {
  autoSize();
  return ui::Window::run();
}

char* OptionMenu::optionString(char* buffer) const {
  buffer[0] = '\0';
  int row = selection();
  if (row < 2 || row > rowCount_) return buffer;
  std::strcpy(buffer, entry_[kSwitchIndex]);
  std::strcat(buffer, entry_[labelIndex(row) + 1]);
  return buffer;
}

const char* OptionMenu::selectFromText(const char* text) {
  // The text is lower case and so are the switches; a switch's own trailing
  // space keeps "-sound " from matching inside "-soundquality ".
  const char* found = std::strstr(text, entry_[kSwitchIndex]);
  if (found != nullptr) {
    const char* candidate = found + std::strlen(entry_[kSwitchIndex]);
    // No value of an entry begins a later one, so the first that fits is it.
    for (int row = 2; row <= rowCount_; ++row) {
      const char* value = entry_[labelIndex(row) + 1];
      if (dos::strnicmp(candidate, value, std::strlen(value)) == 0) {
        setSelection(row);
        return entry_[labelIndex(row)];
      }
    }
  }
  setSelection(kDefaultRow);
  return kDefaultLabel;
}

}  // namespace setup
