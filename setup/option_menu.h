// An option menu: a menu of one option's choices after a " -default- " row,
// which turns its selection into the option string and back from a text.
#pragma once

#include "setup/option_table.h"
#include "ui/menu.h"

namespace setup {

// Room for the longest option string ("-soundquality " and a value) and more.
inline constexpr int kOptionStringSize = 32;
static_assert(kLongestOptionString < kOptionStringSize);

inline constexpr const char* kDefaultLabel = " -default- ";

class OptionMenu : public ui::Menu {
 public:
  explicit OptionMenu(OptionEntry entry);

  // autoSize, then the window's own run.
  int run() override;

  // The switch directly followed by the selected value; empty for the
  // default row. Returns buffer.
  char* optionString(char* buffer) const;
  // Sets the selection from a configuration text and returns its label.
  const char* selectFromText(const char* text);

  int rowCount() const { return rowCount_; }

 private:
  OptionEntry entry_;
  int rowCount_;
};

}  // namespace setup
