/*
 * Checks the in-memory console through the DOS screen and keyboard calls. What puttext() and
 * clrscr() draw is read back with gettext() or from the MemoryConsole, and keys pushed there come
 * out of getch().
 */
#include "console/memory_console.h"

#include <gtest/gtest.h>

#include <cstring>

namespace dos {
namespace {

TEST(MemoryConsole, RectangleCopiesRoundTrip) {
  MemoryConsole& screen = useMemoryConsole();
  // Glyph and attribute alternate, row by row: 3 columns by 2 rows by 2 bytes make 12.
  const unsigned char block[] = {201, 31, 205, 31, 187, 31, 'a', 30, 'b', 30, 'c', 30};
  puttext(10, 5, 12, 6, block);
  EXPECT_EQ(screen.rowText(5, 10, 12), "╔═╗");
  EXPECT_EQ(screen.rowText(6, 9, 13), " abc ");
  EXPECT_EQ(screen.rowAttributes(6, 10, 12), std::string(3, char(30)));
  unsigned char back[12] = {};
  gettext(10, 5, 12, 6, back);
  EXPECT_EQ(std::memcmp(back, block, sizeof block), 0);
}

TEST(MemoryConsole, CellsOffTheScreenAreNeverTouched) {
  useMemoryConsole();
  const unsigned char block[] = {'x', 7, 'y', 7};
  puttext(80, 25, 81, 25, block);
  unsigned char back[4] = {};
  gettext(80, 25, 81, 25, back);
  EXPECT_EQ(back[0], 'x');
  // Column 81 is off the screen, so 'y' was dropped. The buffer began as zeros, so gettext()
  // itself wrote this blank.
  EXPECT_EQ(back[2], ' ');
}

TEST(MemoryConsole, ClrscrUsesTheCurrentAttribute) {
  MemoryConsole& screen = useMemoryConsole();
  textattr(0x1F);
  clrscr();
  EXPECT_EQ(screen.attributeAt(80, 25), 0x1F);
  EXPECT_EQ(screen.cursorColumn(), 1);
  _setcursortype(_NOCURSOR);
  EXPECT_FALSE(screen.cursorVisible());
}

TEST(MemoryConsole, KeysComeInScriptOrder) {
  MemoryConsole& screen = useMemoryConsole();
  screen.pushText("ab");
  screen.pushExtended(kScanF10);
  EXPECT_EQ(getch(), 'a');
  EXPECT_EQ(getch(), 'b');
  EXPECT_EQ(getch(), 0);
  EXPECT_EQ(getch(), kScanF10);
}

TEST(MemoryConsoleDeathTest, DryScriptFailsLoudly) {
  useMemoryConsole();
  // The statement runs in a child process, so its death does not end the test run.
  EXPECT_DEATH(getch(), "key script ran dry");
}

}  // namespace
}  // namespace dos
