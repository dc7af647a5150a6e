// The memory backend: the console for tests. The screen is the layer's cell
// buffer, read back row by row; keys come from a script that the test writes.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"

namespace dos {

class MemoryConsole : public ConsoleBackend {
 public:
  void cellsChanged(const ScreenCells& cells, int top, int bottom) override;
  void hostTextChanged(const HostLine* line) override;
  void cursorChanged(bool visible, int column, int row) override;
  // Takes the next code of the script. A script that runs dry is a broken
  // test: it says so on standard error and aborts, so that it never hangs.
  int readKey() override;
  void suspend() override;
  void resume() override;

  // Appends codes to the key script.
  void pushKeys(std::initializer_list<int> codes);
  // Appends the characters of `text` as keys.
  void pushText(std::string_view text);
  // Appends an extended key (0, then the scan code).
  void pushExtended(int scanCode);
  std::size_t keysLeft() const { return keys_.size(); }
  // Calls `check` each time the program asks for a key, when the screen
  // shows what the program means the user to see.
  void checkBeforeEachKey(std::function<void()> check) { beforeKey_ = std::move(check); }

  // Row `row` (1-based), columns left..right, as the terminal would show it:
  // each byte as its code page 437 glyph, in UTF-8.
  std::string rowText(int row, int left = 1, int right = kScreenColumns) const;
  // The same row as the user sees it: the host text, where it is set, over
  // its cells, a wide character once for its two cells.
  std::string shownRowText(int row, int left = 1, int right = kScreenColumns) const;
  // The host text as last set, or nothing since it was cleared.
  const std::optional<HostLine>& hostLine() const { return hostLine_; }
  // The attribute bytes of the same cells, one char per cell.
  std::string rowAttributes(int row, int left = 1, int right = kScreenColumns) const;
  // Cell (column, row) as stored: character byte and attribute byte.
  unsigned char charAt(int column, int row) const;
  unsigned char attributeAt(int column, int row) const;

  bool cursorVisible() const { return cursorVisible_; }
  int cursorColumn() const { return cursorColumn_; }
  int cursorRow() const { return cursorRow_; }
  // How often the screen was changed, and handed to a child.
  int puttextCount() const { return changeCount_; }
  int suspendCount() const { return suspendCount_; }

 private:
  std::deque<int> keys_;
  std::function<void()> beforeKey_;
  std::optional<HostLine> hostLine_;
  bool cursorVisible_ = true;
  int cursorColumn_ = 1;
  int cursorRow_ = 1;
  int changeCount_ = 0;
  int suspendCount_ = 0;
};

// Installs a fresh memory console and returns it; the layer owns it.
MemoryConsole& useMemoryConsole();

}  // namespace dos
