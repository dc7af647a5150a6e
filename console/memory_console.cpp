/*
 * Stands in for a real terminal by recording what the screen layer reports and answering key reads
 * from a queue filled beforehand. Cell contents are not kept here: the row and cell readers go to
 * screenCells() on each call, so they show the buffer as it is at that moment. Host text and
 * cursor state are copies from the last notification.
 */
#include "console/memory_console.h"

#include <cstdio>
#include <cstdlib>

#include "console/cp437.h"

namespace dos {
namespace {

// The lead byte carries the high bits and each later byte six more: U+2500 becomes E2 94 80.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Both coordinates count from 1 and are not checked: column 3 of row 1 lies two cells in, at 2 *
// kCellBytes.
std::size_t offsetOf(int column, int row) {
  return (static_cast<std::size_t>(row - 1) * kScreenColumns + static_cast<std::size_t>(column - 1)) *
         kCellBytes;
}

}  // namespace

void MemoryConsole::cellsChanged(const ScreenCells&, int, int) { ++changeCount_; }

void MemoryConsole::hostTextChanged(const HostLine* line) {
  if (line != nullptr) {
    hostLine_ = *line;
  } else {
    hostLine_.reset();
  }
}

void MemoryConsole::cursorChanged(bool visible, int column, int row) {
  cursorVisible_ = visible;
  cursorColumn_ = column;
  cursorRow_ = row;
}

int MemoryConsole::readKey() {
  // Runs before the queue is tested, so a hook that pushes keys can still feed this very read.
  if (beforeKey_) beforeKey_();
  if (keys_.empty()) {
    std::fputs("memory console: the key script ran dry\n", stderr);
    std::abort();
  }
  int code = keys_.front();
  keys_.pop_front();
  return code;
}

void MemoryConsole::suspend() { ++suspendCount_; }

void MemoryConsole::resume() {}

void MemoryConsole::pushKeys(std::initializer_list<int> codes) {
  keys_.insert(keys_.end(), codes.begin(), codes.end());
}

void MemoryConsole::pushText(std::string_view text) {
  // Through unsigned char, byte 0x82 becomes key 130 even where char is signed, not a negative
  // code.
  for (char c : text) keys_.push_back(static_cast<unsigned char>(c));
}

// Takes two readKey() calls to consume, and counts as two in keysLeft().
void MemoryConsole::pushExtended(int scanCode) {
  keys_.push_back(kExtendedKey);
  keys_.push_back(scanCode);
}

std::string MemoryConsole::rowText(int row, int left, int right) const {
  std::string out;
  const ScreenCells& cells = screenCells();
  for (int column = left; column <= right; ++column) {
    appendUtf8(out, kCp437ToUnicode[cells[offsetOf(column, row)]]);
  }
  return out;
}

std::string MemoryConsole::shownRowText(int row, int left, int right) const {
  if (!hostLine_ || hostLine_->row != row) return rowText(row, left, right);
  // The host line's cells, a character by the first of its cells and
  // nothing by the second cell of a wide one.
  const int first = hostLine_->column;
  // Starting from spaces leaves blanks in the cells after the last character. The characters'
  // cells must not add up to more than the width.
  std::vector<std::string> hostCells(static_cast<std::size_t>(hostLine_->width), " ");
  std::size_t at = 0;
  for (const HostCharacter& character : hostLine_->characters) {
    const char32_t shown =
        hostLine_->charset == HostCharset::kCp437 ? kCp437ToUnicode[character.character & 0xFF] : character.character;
    // A combining mark joins the cell before it. After a wide character that is the emptied second
    // cell, so the mark still follows its character once the cells are joined.
    if (character.cells == 0 && at > 0) {
      appendUtf8(hostCells[at - 1], shown);
      continue;
    }
    hostCells[at].clear();
    appendUtf8(hostCells[at], shown);
    if (character.cells == 2) hostCells[at + 1].clear();
    at += static_cast<std::size_t>(character.cells);
  }
  std::string out;
  for (int column = left; column <= right; ++column) {
    if (column >= first && column < first + hostLine_->width) {
      out += hostCells[static_cast<std::size_t>(column - first)];
    } else {
      out += rowText(row, column, column);
    }
  }
  return out;
}

std::string MemoryConsole::rowAttributes(int row, int left, int right) const {
  std::string out;
  const ScreenCells& cells = screenCells();
  for (int column = left; column <= right; ++column) {
    out += static_cast<char>(cells[offsetOf(column, row) + 1]);
  }
  return out;
}

unsigned char MemoryConsole::charAt(int column, int row) const {
  return screenCells()[offsetOf(column, row)];
}

unsigned char MemoryConsole::attributeAt(int column, int row) const {
  return screenCells()[offsetOf(column, row) + 1];
}

MemoryConsole& useMemoryConsole() {
  auto console = std::make_unique<MemoryConsole>();
  // Taken before the move, which hands over the pointer but leaves the object where it is; valid
  // as long as the backend lives.
  MemoryConsole& ref = *console;
  installBackend(std::move(console));
  return ref;
}

}  // namespace dos
