/*
 * Checks text blocks and the desktop painting by drawing on the memory console and reading its
 * cells back. A block's content is not read directly: it is pasted first, and the screen's
 * characters and attributes are then compared with pictures. Columns and rows count from 1, for
 * blocks and screen alike. The desktop tests compare whole rows of 80 cells, so they also fix the
 * blanks around each text.
 */
#include "ui/text_block.h"

#include <gtest/gtest.h>

#include <string>

#include "console/memory_console.h"
#include "ui/tests/screen_script.h"

namespace ui {
namespace {

using namespace testing;

constexpr int kWidth = 10;

// Row 1 of a 10 x 2 block, as it reads once pasted at the top-left corner.
std::string firstRowAfter(void (*write)(TextBlock&)) {
  dos::MemoryConsole& screen = dos::useMemoryConsole();
  TextBlock block(kWidth, 2);
  block.fill('x');
  write(block);
  block.paste(1, 1);
  return screen.rowText(1, 1, kWidth);
}

TEST(TextBlock, PutTextRewritesTheWholeRow) {
  const struct {
    const char* what;
    void (*write)(TextBlock&);
    std::string row;
  } cases[] = {
      {"text from column 3", [](TextBlock& b) { b.putText(3, 1, "ab", 10); }, "  ab      "},
      {"longer than the row", [](TextBlock& b) { b.putText(1, 1, "abcdefghijklmn", 20); }, "abcdefghij"},
      {"cut at maxlen", [](TextBlock& b) { b.putText(1, 1, "abcdef", 2); }, "ab        "},
      {"maxlen 0", [](TextBlock& b) { b.putText(1, 1, "abcdef", 0); }, "          "},
      {"column past the end", [](TextBlock& b) { b.putText(11, 1, "ab", 10); }, "          "},
      {"text to the last column", [](TextBlock& b) { b.putText(9, 1, "abc", 10); }, "        ab"},
      {"column 0", [](TextBlock& b) { b.putText(0, 1, "ab", 10); }, "xxxxxxxxxx"},
      {"row 0", [](TextBlock& b) { b.putText(1, 0, "ab", 10); }, "xxxxxxxxxx"},
      {"row past the end", [](TextBlock& b) { b.putText(1, 3, "ab", 10); }, "xxxxxxxxxx"},
      {"another row", [](TextBlock& b) { b.putText(1, 2, "ab", 10); }, "xxxxxxxxxx"},
  };
  for (const auto& c : cases) EXPECT_EQ(firstRowAfter(c.write), c.row) << c.what;
}

TEST(TextBlock, PutTextAndFillWriteTheCurrentAttribute) {
  dos::MemoryConsole& screen = dos::useMemoryConsole();
  TextBlock block(4, 2);
  EXPECT_EQ(block.attr(), kBlockAttr);
  block.setAttr(kHighlightAttr);
  block.fill(kShadeChar);
  // A new attribute counts only for later writes: row 1 keeps the highlight from fill, and row 2
  // changes in all four cells although "ab" covers two.
  block.setAttr(kActiveAttr);
  block.putText(2, 2, "ab", 10);
  block.paste(1, 1);
  EXPECT_EQ(textPicture(screen, 1, 2, 1, 4), (std::vector<std::string>{"▒▒▒▒", " ab "}));
  EXPECT_EQ(attributePicture(screen, 1, 2, 1, 4), (std::vector<std::string>{"HHHH", "AAAA"}));
}

TEST(TextBlock, DimKeepsTheDarkForeground) {
  const struct {
    int attr;
    int dimmed;
  } cases[] = {{kDesktopAttr, 6}, {kInactiveAttr, 7}, {kActiveAttr, 7}, {kHighlightAttr, 7}, {0x4E, 6}};
  for (const auto& c : cases) {
    dos::MemoryConsole& screen = dos::useMemoryConsole();
    TextBlock block(1, 1);
    block.setAttr(c.attr);
    block.fill('z');
    block.dim();
    block.paste(1, 1);
    EXPECT_EQ(screen.attributeAt(1, 1), c.dimmed) << "attribute " << c.attr;
    // Dimming changes the attribute and leaves the character.
    EXPECT_EQ(screen.charAt(1, 1), 'z');
  }
}

TEST(TextBlock, ABlockWithoutCellsReadsAndWritesNothing) {
  dos::MemoryConsole& screen = dos::useMemoryConsole();
  const int changesBefore = screen.puttextCount();
  const struct {
    int w;
    // One side of zero or less empties the whole block, so 5 x 0 also reports width 0.
    int h;
  } sizes[] = {{0, 0}, {-1, 5}, {5, 0}};
  for (const auto& size : sizes) {
    TextBlock block(size.w, size.h);
    EXPECT_TRUE(block.empty());
    EXPECT_EQ(block.width(), 0);
    EXPECT_EQ(block.height(), 0);
    block.putText(1, 1, "ab", 2);
    block.fill('x');
    block.dim();
    block.paste(1, 1);
    // The right and bottom edges lie before the left and top ones, so this rectangle has no cells
    // and the block must stay empty.
    block.capture(3, 3, 2, 2);
    EXPECT_TRUE(block.empty());
  }
  // An unchanged count shows that none of the pastes wrote to the screen.
  EXPECT_EQ(screen.puttextCount(), changesBefore);
}

TEST(TextBlock, CaptureReadsTheScreenRectangle) {
  dos::MemoryConsole& screen = dos::useMemoryConsole();
  TextBlock source(3, 2);
  source.setAttr(kDesktopAttr);
  source.putText(1, 1, "abc", 3);
  source.putText(1, 2, "def", 3);
  // Covers columns 5 to 7 of rows 5 and 6, so the cell at column 6, row 6 is the 'e' of "def".
  source.paste(5, 5);

  TextBlock cell;
  // Both corners belong to the rectangle, so equal corners capture one cell. The block takes its
  // size from the capture.
  cell.capture(6, 6, 6, 6);
  EXPECT_EQ(cell.width(), 1);
  EXPECT_EQ(cell.height(), 1);
  EXPECT_EQ(cell.attr(), 0) << "capture keeps the attribute";
  cell.paste(1, 1);
  EXPECT_EQ(screen.charAt(1, 1), 'e');
  // The captured cell keeps its own attribute when pasted, although the block's current one is 0.
  EXPECT_EQ(screen.attributeAt(1, 1), kDesktopAttr);

  TextBlock copy;
  copy.capture(5, 5, 7, 6);
  copy.paste(20, 10);
  EXPECT_EQ(textPicture(screen, 10, 11, 20, 22), (std::vector<std::string>{"abc", "def"}));
}

TEST(Desktop, BannerShadeAndStatusRows) {
  dos::MemoryConsole& screen = dos::useMemoryConsole();
  paintDesktop("Lumo (by Vodrek)");
  // One blank, 16 characters of banner and 63 blanks make the 80 columns.
  EXPECT_EQ(screen.rowText(1), " Lumo (by Vodrek)" + std::string(63, ' '));
  EXPECT_EQ(screen.rowAttributes(1), std::string(80, char(kActiveAttr)));
  for (int row = 2; row <= 24; ++row) {
    std::string shade;
    // The shade character takes several bytes in UTF-8, so the row is built by appending strings,
    // not by repeating one char.
    for (int i = 0; i < 80; ++i) shade += "▒";
    EXPECT_EQ(screen.rowText(row), shade) << "row " << row;
    EXPECT_EQ(screen.rowAttributes(row), std::string(80, char(kDesktopAttr))) << "row " << row;
  }
  // 69 blanks and the 11 characters of "F10 = Quit " fill the row.
  EXPECT_EQ(screen.rowText(25), std::string(69, ' ') + "F10 = Quit ");
  EXPECT_EQ(screen.rowAttributes(25), std::string(80, char(kActiveAttr)));
}

TEST(Desktop, ALongBannerIsCutAtSeventyCharacters) {
  dos::MemoryConsole& screen = dos::useMemoryConsole();
  paintDesktop(std::string(100, 'b').c_str());
  // 1 + 70 + 9 = 80 columns: the cut leaves blanks up to the right edge.
  EXPECT_EQ(screen.rowText(1), " " + std::string(70, 'b') + std::string(9, ' '));
}

TEST(Desktop, StatusRowTextStopsOneBlankBeforeF10Quit) {
  dos::MemoryConsole& screen = dos::useMemoryConsole();
  const struct {
    std::string text;
    std::string row;
  } cases[] = {
      {"", std::string(69, ' ') + "F10 = Quit "},
      {"/games/a.rom", " /games/a.rom" + std::string(56, ' ') + "F10 = Quit "},
      {std::string(67, 'p'), " " + std::string(67, 'p') + " F10 = Quit "},
      {std::string(90, 'p'), " ..." + std::string(64, 'p') + " F10 = Quit "},
  };
  paintDesktop("Lumo (by Vodrek)");
  // Taken before any status text is shown, as the reference for the row beneath.
  const std::string desktopRow = screen.rowText(25);
  for (const auto& c : cases) {
    showStatusText(c.text);
    EXPECT_EQ(screen.shownRowText(25), c.row) << c.text;
    // ASSERT ends the test here, so the line below never reads an empty optional.
    ASSERT_TRUE(screen.hostLine().has_value());
    EXPECT_EQ(screen.hostLine()->attribute, kActiveAttr) << c.text;
    // The text lies over the desktop's row, which stays as it was.
    EXPECT_EQ(screen.rowText(25), desktopRow) << c.text;
    EXPECT_EQ(screen.rowAttributes(25), std::string(80, char(kActiveAttr))) << c.text;
  }
  dos::clearHostText();
  // With the host text cleared, the row the user sees is the desktop's own again.
  EXPECT_EQ(screen.shownRowText(25), desktopRow);
}

}  // namespace
}  // namespace ui
