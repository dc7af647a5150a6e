/*
 * Drives menus with scripted keys on an in-memory console and compares the selected row, the typed
 * prefix, the scroll position and the painted cells with expected values. Tests of typing and
 * paging queue a script, call run() and read the menu once it has returned. Tests of the picture
 * read the screen from a probe in the middle of the run, because closing the menu puts the old
 * screen back.
 */
#include "ui/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/memory_console.h"
#include "ui/tests/screen_script.h"

namespace ui {
namespace {

using namespace testing;

// Rows count from 1, so "Quit" is row 6. Rows 1 and 2 share their first eleven characters and rows
// 3 and 4 their first nine, which gives the prefix searches ties to settle.
constexpr const char* kMainMenuRows[] = {
    "Load game (default)[*.rom,*.dsk]",
    "Load game (setup)  [*.rom,*.dsk]",
    "Start MSX1",
    "Start MSX2",
    "Setup",
    "Quit",
};

// Runs `menu` on `script`, then Esc.
void runScript(Menu& menu, std::string_view script) {
  dos::MemoryConsole& screen = dos::useMemoryConsole();
  pushScript(screen, script);
  screen.pushKeys({dos::kKeyEsc});
  menu.run();
}

// The leading :: is needed: inside ui, plain testing names ui::testing, the test helpers.
class MainMenuRows : public ::testing::Test {
 protected:
  MainMenuRows() {
    for (const char* row : kMainMenuRows) menu.append(ItemString(row));
    menu.autoSize();
  }
  Menu menu{"MAIN MENU"};
};

// A matching character extends the prefix and selects the first row that begins with it, ignoring
// case. After "se\b" the prefix is "s" again and the search goes back from row 5 to row 3; one
// more backspace empties the prefix and leaves row 3 selected.
TEST_F(MainMenuRows, TypeAheadAndMoves) {
  const struct {
    int startRow;
    const char* script;
    int row;
    const char* prefix;
  } cases[] = {
      {1, "s", 3, "s"},
      {1, "se", 5, "se"},
      {1, "sex", 5, "se"},  // no row begins with "sex": the 'x' is dropped
      {6, "l", 1, "l"},     // the search starts at row 1
      {1, "se\b", 3, "s"},
      {1, "se\b\b", 3, ""},
      {1, "se\b\b\b", 3, ""},
      {1, "q", 6, "q"},
      {1, "q{Up}", 5, ""},
      {1, "q{Up}s", 3, "s"},
      {1, "START", 3, "START"},
      {1, "start ", 3, ""},
      {1, "start m", 3, ""},  // the space cleared the prefix, and no row begins with "m"
      {1, "l{Up}", 1, "l"},   // Up on row 1 changes nothing, not even the prefix
      {1, "q{Down}", 6, "q"},
      {1, "q{Home}", 1, "q"},  // Home and End keep the prefix
      {1, "l{End}", 6, "l"},
      {3, "{Down}{Down}", 5, ""},
      {1, "l\t", 1, ""},
  };
  for (const auto& c : cases) {
    menu.setSelection(c.startRow);
    // The cases share the fixture's menu and the prefix outlives a run, so it is cleared here; a
    // space leaves the selection alone.
    menu.onChar(' ');  // an empty prefix
    runScript(menu, c.script);
    EXPECT_EQ(menu.selection(), c.row) << c.script;
    EXPECT_STREQ(menu.prefix(), c.prefix) << c.script;
  }
}

// A failed search leaves row 2 selected. "load" finds row 1 although the current row 2 matches
// too, and "Load game (s" needs its twelfth character to get past row 1.
TEST_F(MainMenuRows, SelectByPrefix) {
  const struct {
    const char* prefix;
    bool found;
    int row;
  } cases[] = {
      {nullptr, false, 2}, {"", false, 2},      {"quit", true, 6},     {"Quitter", false, 2},
      {"START MSX2", true, 4}, {"load", true, 1}, {"Load game (s", true, 2},
  };
  for (const auto& c : cases) {
    menu.setSelection(2);
    EXPECT_EQ(menu.selectByPrefix(c.prefix), c.found) << (c.prefix ? c.prefix : "null");
    EXPECT_EQ(menu.selection(), c.row) << (c.prefix ? c.prefix : "null");
  }
}

TEST(Menu, ThePrefixHoldsFifteenCharacters) {
  Menu menu("T");
  menu.append(ItemString("abcdefghijklmnopqrstuvwxyz"));
  menu.append(ItemString("abcdefghijklmnopqrstuvwxyz2"));
  // The letters p to r would still match both rows, so only the length limit keeps them out.
  runScript(menu, "abcdefghijklmnopqr");
  EXPECT_STREQ(menu.prefix(), "abcdefghijklmno");
  // Goes on from the prefix the last run left: backspace makes it fourteen characters, and the
  // capital O is kept as typed.
  runScript(menu, "\bO");
  EXPECT_STREQ(menu.prefix(), "abcdefghijklmnO");
  runScript(menu, "z9.");
  EXPECT_STREQ(menu.prefix(), "abcdefghijklmnO");
}

TEST(Menu, PagingThirtyRowsFifteenOnShow) {
  const struct {
    int startRow;
    const char* script;
    int row;
    // Rows scrollTop + 1 to scrollTop + 15 are on show. PgUp from row 20 selects row 5 and scrolls
    // to 4, just enough to make it the first visible row.
    int scrollTop;
  } cases[] = {
      {1, "{PgDn}", 16, 1},  // row 16 comes in as the last visible row
      {1, "{PgDn}{PgDn}", 30, 15},
      {1, "{PgDn}{PgDn}{PgDn}", 30, 15},
      {3, "{PgUp}", 1, 0},
      {20, "{PgUp}", 5, 4},
      {1, "{End}", 30, 15},
      {1, "{End}{Home}", 1, 0},
      {1, "{End}{Up}", 29, 15},
      {30, "{Down}", 30, 15},
  };
  for (const auto& c : cases) {
    Menu menu("T");
    appendNumberedRows(menu, 30);
    menu.setSelection(c.startRow);
    runScript(menu, c.script);
    EXPECT_EQ(menu.selection(), c.row) << c.startRow << " " << c.script;
    EXPECT_EQ(menu.scrollTop(), c.scrollTop) << c.startRow << " " << c.script;
  }
}

TEST(Menu, TheSelectedRowIsHighlightedAcrossTheInnerWidth) {
  dos::MemoryConsole& screen = dos::useMemoryConsole();
  Probed<Menu> menu("T");
  appendNumberedRows(menu, 30);
  std::vector<std::string> seen;
  menu.probe = [&](Menu&) {
    // PgDn selects row 16 with scrollTop 1, so it sits on screen row 21, the last list row;
    // columns 10 to 67 are the 58 inside the border.
    seen = {screen.rowText(20, 10, 17), screen.rowText(21, 10, 17)};
    EXPECT_EQ(screen.rowAttributes(21, 10, 67), std::string(58, char(kHighlightAttr)));
    EXPECT_EQ(screen.rowAttributes(20, 10, 67), std::string(58, char(kActiveAttr)));
  };
  pushScript(screen, "{PgDn}!{Esc}");
  menu.run();
  EXPECT_EQ(seen, (std::vector<std::string>{" Row 15 ", " Row 16 "}));
}

// Without rows the selection stays at 1, and the highlight lies on a blank row.
TEST(Menu, AMenuWithoutRows) {
  dos::MemoryConsole& screen = dos::useMemoryConsole();
  Probed<Menu> menu("T");
  std::string firstRow;
  std::string firstRowColours;
  menu.probe = [&](Menu&) {
    firstRow = screen.rowText(7, 10, 67);
    firstRowColours = screen.rowAttributes(7, 10, 67);
  };
  pushScript(screen, "{Down}{Up}{Home}{End}{PgDn}a!{Esc}");
  menu.run();
  EXPECT_EQ(menu.selection(), 1);
  EXPECT_EQ(firstRow, std::string(58, ' '));
  EXPECT_EQ(firstRowColours, std::string(58, char(kHighlightAttr)));
}

TEST(Menu, AParentShowsNoHighlightWhileItsChildRuns) {
  dos::MemoryConsole& screen = dos::useMemoryConsole();
  paintDesktop("Lumo");
  // 40 x 15: columns 19 to 58, rows 6 to 20; row 2 is on screen row 10.
  Probed<Menu> parent("parent");
  for (const char* row : {"Row 1", "Row 2", "Row 3"}) parent.append(ItemString(row));
  parent.setSize(40, 15);
  parent.setSelection(2);
  // 10 x 5: columns 34 to 43, rows 11 to 15, clear of the parent's rows 1 to 2.
  Probed<Window> child("child");
  child.setSize(10, 5);

  const std::vector<std::string> inactive(5, std::string(40, 'I'));
  std::vector<std::string> whileChildRuns;
  std::vector<std::string> afterChild;
  std::string selectedRow;
  child.probe = [&](Window&) { whileChildRuns = attributePicture(screen, 6, 10, 19, 58); };
  parent.probe = [&](Menu& p) {
    p.runChild(&child);
    afterChild = attributePicture(screen, 6, 10, 19, 58);
    selectedRow = screen.rowText(10, 20, 27);
  };
  // The first probe key reaches the parent and opens the child, the second reaches the child; the
  // first Esc ends the child, the second the parent.
  screen.pushKeys({kProbeKey, kProbeKey, dos::kKeyEsc, dos::kKeyEsc});
  parent.run();

  EXPECT_EQ(whileChildRuns, inactive);
  EXPECT_EQ(afterChild, (std::vector<std::string>{
                            std::string(40, 'A'),
                            std::string(40, 'A'),
                            "A" + std::string(38, 'I') + "A",
                            std::string(40, 'A'),
                            "A" + std::string(38, 'H') + "A",
                        }));
  EXPECT_EQ(selectedRow, " Row 2  ");
}

}  // namespace
}  // namespace ui
