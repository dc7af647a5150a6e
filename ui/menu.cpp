#include "ui/menu.h"

#include <cstring>

#include "console/console.h"
#include "dos/dos_string.h"

namespace ui {
namespace {

constexpr int kFirstRow = 1;

// Letters, digits and '.' build the type-ahead prefix: the characters that
// begin file names and menu rows.
bool extendsPrefix(int key) {
  return (key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9') || key == '.';
}

}  // namespace

Menu::Menu(const char* title) : Window(title) {}

void Menu::onChar(int key) {
  if (extendsPrefix(key)) {
    if (prefixLength_ >= kTypeAheadLimit) return;
    prefix_[prefixLength_++] = static_cast<char>(key);
    prefix_[prefixLength_] = '\0';
    // A character that no row continues is dropped again.
    if (!selectByPrefix(prefix_)) prefix_[--prefixLength_] = '\0';
  } else if (key == dos::kKeyBackspace && prefixLength_ > 0) {
    prefix_[--prefixLength_] = '\0';
    selectByPrefix(prefix_);
  } else {
    clearPrefix();
  }
}

void Menu::draw() {
  // Scroll one row at a time, as the Window's lineDown and lineUp would,
  // until the selection is on show or the list cannot scroll further. The
  // list does not change while drawing, so its rows are counted once.
  const int rows = count() - 1;
  const int visible = visibleRows();
  int top = scrollTop();
  bool scrolled = false;
  while (selection_ - top > visible) {
    const int next = clampScroll(top + 1, rows, visible);
    if (next == top) break;
    top = next;
    scrolled = true;
  }
  while (selection_ - top <= 0) {
    const int next = clampScroll(top - 1, rows, visible);
    if (next == top) break;
    top = next;
    scrolled = true;
  }
  if (scrolled) {
    setScroll(top);
    invalidate();
  }

  Window::draw();
  if (active()) drawRow(selection_, kHighlightAttr);
}

void Menu::lineUp() {
  if (selection_ == kFirstRow) return;
  selection_ = selection_ - 1 < kFirstRow ? kFirstRow : selection_ - 1;
  clearPrefix();
  invalidate();
}

void Menu::lineDown() {
  const int last = count() - 1;
  if (last < kFirstRow) {
    selection_ = kFirstRow;
    return;
  }
  if (selection_ == last) return;
  selection_ = selection_ + 1 > last ? last : selection_ + 1;
  clearPrefix();
  invalidate();
}

void Menu::home() {
  const int before = selection_;
  selection_ = kFirstRow;
  Window::home();
  if (selection_ != before) invalidate();
}

void Menu::end() {
  const int before = selection_;
  const int last = count() - 1;
  selection_ = last < kFirstRow ? kFirstRow : last;
  Window::end();
  if (selection_ != before) invalidate();
}

bool Menu::selectByPrefix(const char* s) {
  if (s == nullptr || *s == '\0') return false;
  const std::size_t length = std::strlen(s);
  int index = kFirstRow;
  for (const ItemNode* row = next(); row != nullptr; row = row->next(), ++index) {
    if (dos::strnicmp(row->text(), s, length) == 0) {
      selection_ = index;
      invalidate();
      return true;
    }
  }
  return false;
}

void Menu::clearPrefix() {
  prefixLength_ = 0;
  prefix_[0] = '\0';
}

}  // namespace ui
