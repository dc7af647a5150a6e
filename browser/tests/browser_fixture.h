// What the browser tests share: a memory console, and real temporary trees
// mapped as DOS drives.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "browser/file_selector.h"
#include "dos/drives.h"
#include "console/memory_console.h"
#include "dos/tests/temp_tree.h"

namespace browser::testing {

inline constexpr unsigned kDriveA = 1;
inline constexpr unsigned kDriveC = 3;
inline constexpr unsigned kDriveD = 4;

// The selector's box on the screen: its rows show from this column and row,
// 24 columns wide, 17 of them.
inline constexpr int kRowColumn = 27;
inline constexpr int kRowWidth = 24;
inline constexpr int kTitleRow = 4;
inline constexpr int kFirstListRow = 6;
inline constexpr int kVisibleRows = 17;

using dos::testing::TempTree;

// The memory console and drive D: mapped to a temporary tree and current.
class BrowserTest : public ::testing::Test {
 protected:
  BrowserTest() : screen(dos::useMemoryConsole()) {
    dos::resetDrives();
    dos::mapDrive(kDriveD, tree.root());
    selectDrive(kDriveD);
  }
  // The process leaves the tree before it is removed.
  ~BrowserTest() override {
    dos::resetDrives();
    if (::chdir("/") != 0) ADD_FAILURE() << "cannot leave the tree";
  }

  void makeDir(const std::string& relative) const { tree.directory(relative); }
  // A file of `size` bytes; large sizes cost nothing, the file is sparse.
  void makeFile(const std::string& relative, std::uintmax_t size = 0) const {
    std::filesystem::create_directories(std::filesystem::path(tree.path(relative)).parent_path());
    tree.file(relative);
    std::filesystem::resize_file(tree.path(relative), size);
  }

  static void selectDrive(unsigned drive) {
    unsigned count = 0;
    dos::_dos_setdrive(drive, &count);
  }
  static unsigned currentDrive() {
    unsigned drive = 0;
    dos::_dos_getdrive(&drive);
    return drive;
  }
  static std::string cwd() {
    char buffer[dos::kPathSize];
    return dos::getcwd(buffer, dos::kPathSize) != nullptr ? buffer : "(none)";
  }

  // Rows 1 to count() - 1 of a listing.
  static std::vector<std::string> rows(FileSelector& selector) {
    std::vector<std::string> texts;
    for (int i = 1; i < selector.count(); ++i) texts.emplace_back(selector.nodeAt(i)->text());
    return texts;
  }
  // The row that is selected, by its text.
  static std::string selected(FileSelector& selector) { return selector.nodeAt(selector.selection())->text(); }
  // Selects the row with this text; fails the test when there is none.
  static void select(FileSelector& selector, const std::string& text) {
    for (int i = 1; i < selector.count(); ++i) {
      if (text == selector.nodeAt(i)->text()) {
        selector.setSelection(i);
        return;
      }
    }
    ADD_FAILURE() << "no row " << text;
  }

  // Screen row p (from 1) of the box's list, as shown.
  std::string shownRow(int p) const { return screen.rowText(kFirstListRow + p - 1, kRowColumn, kRowColumn + kRowWidth - 1); }

  // Every cell of the box's title and list holds printable ASCII.
  void expectPrintableBox() const {
    for (int row = kTitleRow; row < kFirstListRow + kVisibleRows; ++row) {
      if (row == kTitleRow + 1) continue;  // the separator line
      for (int column = kRowColumn; column < kRowColumn + kRowWidth; ++column) {
        const unsigned char c = screen.charAt(column, row);
        EXPECT_TRUE(c >= ' ' && c <= '~') << "cell " << column << "," << row << " holds " << int(c);
      }
    }
  }

  void pushDown(int times) {
    for (int i = 0; i < times; ++i) screen.pushExtended(dos::kScanDown);
  }

  dos::MemoryConsole& screen;
  TempTree tree;
};

}  // namespace browser::testing
