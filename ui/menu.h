// Menus: windows whose rows can be selected, with the arrow, paging, Home and
// End keys and type-ahead search on the rows' beginnings.
#pragma once

#include "ui/window.h"

namespace ui {

// The type-ahead prefix holds at most this many characters.
inline constexpr int kTypeAheadLimit = 15;

class Menu : public Window {
 public:
  explicit Menu(const char* title);

  void onChar(int key) override;
  void draw() override;
  void lineUp() override;
  void lineDown() override;
  void home() override;
  void end() override;

  // Selects the first row whose text begins with s, ignoring letter case.
  bool selectByPrefix(const char* s);

  int selection() const { return selection_; }
  void setSelection(int row) { selection_ = row; }
  const char* prefix() const { return prefix_; }

 private:
  void clearPrefix();

  int selection_ = 1;
  char prefix_[kTypeAheadLimit + 1] = {};
  int prefixLength_ = 0;
};

}  // namespace ui
