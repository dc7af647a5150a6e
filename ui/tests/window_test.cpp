/*
 * Runs windows on queued keys and checks key dispatch, results, drawing, scrolling, sizing and the
 * handing of a quit from child to parent. run() reads keys until one of them ends it, so a script
 * has to finish with an ending key. Subclasses record calls or count draws, and probes look at the
 * screen or the window's state while run() is still going on, before the old screen is put back.
 */
#include "ui/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/memory_console.h"
#include "ui/tests/screen_script.h"

namespace ui {
namespace {

using namespace testing;

// Records which operation each key reached; only the ending keys do what a
// plain window does, so that the record shows the dispatch alone.
class RecordingWindow : public Window {
 public:
  using Window::Window;
  std::vector<std::string> calls;

  void onChar(int key) override { calls.push_back("onChar " + std::to_string(key)); }
  void lineUp() override { calls.push_back("lineUp"); }
  void lineDown() override { calls.push_back("lineDown"); }
  void pageUp() override { calls.push_back("pageUp"); }
  void pageDown() override { calls.push_back("pageDown"); }
  void home() override { calls.push_back("home"); }
  void end() override { calls.push_back("end"); }
  void accept() override {
    calls.push_back("accept");
    // The base call is what ends the run; recording alone would leave run() asking for more keys.
    Window::accept();
  }
  void back() override {
    calls.push_back("back");
    Window::back();
  }
  void quit() override {
    calls.push_back("quit");
    Window::quit();
  }
};

// Counts the draws of a plain window.
class CountingWindow : public Window {
 public:
  using Window::Window;
  int draws = 0;
  void draw() override {
    ++draws;
    Window::draw();
  }
};

// Columns 9 to 68 make a width of 60, less 2 borders 58 inside. Rows 4 to 22 make a height of 19,
// less 2 borders, the title and the rule 15 list rows. count() is already 1 with no row appended,
// so it is not the number of rows.
TEST(Window, ANewWindowSitsInTheMiddleOfTheDesktop) {
  Window window("TITLE");
  EXPECT_EQ(window.x1(), 9);
  EXPECT_EQ(window.y1(), 4);
  EXPECT_EQ(window.x2(), 68);
  EXPECT_EQ(window.y2(), 22);
  EXPECT_EQ(window.innerWidth(), 58);
  EXPECT_EQ(window.visibleRows(), 15);
  EXPECT_EQ(window.result(), kResultBack);
  EXPECT_FALSE(window.active());
  EXPECT_STREQ(window.text(), "TITLE");
  EXPECT_EQ(window.count(), 1);
}

TEST(Window, KeysReachTheirOperations) {
  using namespace std::literals;
  const struct {
    // A string_view with the sv suffix keeps the length, which the script with \0 in it needs: a
    // plain C string would end at its first character. In that script \0 opens an extended key, so
    // the \r and \x1b after it are scan codes and neither accepts nor goes back.
    std::string_view script;
    std::vector<std::string> calls;
    int result;
  } cases[] = {
      {"{Enter}"sv, {"accept"}, kResultAccept},
      {"{Esc}"sv, {"back"}, kResultBack},
      {"{F10}"sv, {"quit"}, kResultQuit},
      {"{Home}{Up}{PgUp}{End}{Down}{PgDn}{Esc}"sv,
       {"home", "lineUp", "pageUp", "end", "lineDown", "pageDown", "back"},
       kResultBack},
      // Other extended keys are read whole: their scan codes never act as keys.
      {"{Left}{Esc}"sv, {"back"}, kResultBack},
      {"\0\r\0\x1b{Enter}"sv, {"accept"}, kResultAccept},
      {"x\b\t {Esc}"sv, {"onChar 120", "onChar 8", "onChar 9", "onChar 32", "back"}, kResultBack},
      {"\xff{Enter}"sv, {"onChar 255", "accept"}, kResultAccept},
  };
  for (const auto& c : cases) {
    dos::MemoryConsole& screen = dos::useMemoryConsole();
    pushScript(screen, c.script);
    RecordingWindow window("T");
    EXPECT_EQ(window.run(), c.result) << c.script;
    EXPECT_EQ(window.calls, c.calls) << c.script;
    // An empty queue shows that the whole script was read, with both codes of an extended key
    // taken together.
    EXPECT_EQ(screen.keysLeft(), 0u) << c.script;
  }
}

TEST(Window, RunReturnsTheLatestEndingAndLeavesTheWindowInactive) {
  dos::MemoryConsole& screen = dos::useMemoryConsole();
  Window window("T");
  pushScript(screen, "x{Enter}");
  EXPECT_EQ(window.run(), kResultAccept);
  EXPECT_FALSE(window.active());
  EXPECT_FALSE(window.running());
  pushScript(screen, "{F10}");
  EXPECT_EQ(window.run(), kResultQuit);
  EXPECT_EQ(window.result(), kResultQuit);
}

class WindowDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    paintDesktop("Lumo");
    window.append(ItemString("alpha"));
    window.append(ItemString("beta is a long row"));
    // 20 x 8: columns 29 to 48, rows 9 to 16, shadow to column 49 and row 17.
    window.setSize(20, 8);
  }

  // The box with a column of desktop on its left and right.
  std::vector<std::string> text() const { return textPicture(screen, 9, 17, 28, 50); }
  std::vector<std::string> colours() const { return attributePicture(screen, 9, 17, 28, 50); }

  // Initialised before SetUp() runs, so the desktop painted there lands on the console that the
  // pictures are read from.
  dos::MemoryConsole& screen = dos::useMemoryConsole();
  Probed<Window> window{"TITLE"};
};

// The inner width is 18 and a row keeps a blank at both ends, so "beta is a long row" is cut to 16
// characters. The shadow does not show here, because it changes colours and leaves the characters
// under it.
const std::vector<std::string> kSmallWindow = {
    "▒╔══════════════════╗▒▒",
    "▒║ TITLE            ║▒▒",
    "▒║──────────────────║▒▒",
    "▒║ alpha            ║▒▒",
    "▒║ beta is a long r ║▒▒",
    "▒║                  ║▒▒",
    "▒║                  ║▒▒",
    "▒╚══════════════════╝▒▒",
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
};

// The rule under the title stays grey even in an active window, though the border at its two ends
// does not. The shadow is the box moved by one column and one row: it starts at row 10 on the
// right and at column 30 below.
TEST_F(WindowDrawing, AnActiveWindowWithItsShadow) {
  std::vector<std::string> seenText;
  std::vector<std::string> seenColours;
  window.probe = [&](Window&) {
    seenText = text();
    seenColours = colours();
  };
  screen.pushKeys({kProbeKey, dos::kKeyEsc});
  window.run();
  EXPECT_EQ(seenText, kSmallWindow);
  EXPECT_EQ(seenColours, (std::vector<std::string>{
                             "DAAAAAAAAAAAAAAAAAAAADD",
                             "DAAAAAAAAAAAAAAAAAAAAsD",
                             "DAIIIIIIIIIIIIIIIIIIAsD",
                             "DAAAAAAAAAAAAAAAAAAAAsD",
                             "DAAAAAAAAAAAAAAAAAAAAsD",
                             "DAAAAAAAAAAAAAAAAAAAAsD",
                             "DAAAAAAAAAAAAAAAAAAAAsD",
                             "DAAAAAAAAAAAAAAAAAAAAsD",
                             "DDssssssssssssssssssssD",
                         }));
}

// draw() without run() leaves the window inactive, which turns the border, title and rows grey;
// the shadow is the same.
TEST_F(WindowDrawing, AnInactiveWindowIsGreyThroughout) {
  window.draw();
  EXPECT_EQ(text(), kSmallWindow);
  EXPECT_EQ(colours(), (std::vector<std::string>{
                           "DIIIIIIIIIIIIIIIIIIIIDD",
                           "DIIIIIIIIIIIIIIIIIIIIsD",
                           "DIIIIIIIIIIIIIIIIIIIIsD",
                           "DIIIIIIIIIIIIIIIIIIIIsD",
                           "DIIIIIIIIIIIIIIIIIIIIsD",
                           "DIIIIIIIIIIIIIIIIIIIIsD",
                           "DIIIIIIIIIIIIIIIIIIIIsD",
                           "DIIIIIIIIIIIIIIIIIIIIsD",
                           "DDssssssssssssssssssssD",
                       }));
}

TEST_F(WindowDrawing, TheScreenUnderTheWindowComesBackExactly) {
  // Something under the box and its shadow that the desktop does not have.
  TextBlock marks(30, 12);
  marks.setAttr(kHighlightAttr);
  marks.fill('m');
  marks.putText(3, 9, "under the shadow", 30);
  // Covers columns 25 to 54 and rows 7 to 18, more than the box and its shadow take up, so a cell
  // not put back would differ from the marks.
  marks.paste(25, 7);

  const struct {
    const char* what;
    void (*during)(Window&);
  } cases[] = {
      {"one draw", [](Window&) {}},
      {"redraws within the run", [](Window& w) { w.invalidate(); }},
      {"moved while on the screen", [](Window& w) { w.setSize(30, 10); }},
  };
  for (const auto& c : cases) {
    const dos::ScreenCells before = dos::screenCells();
    bool onScreen = false;
    window.probe = [&](Window& w) {
      // Without this check a window that never appeared would pass, since the screen would not
      // have changed. The corner is looked up at the current position, so after a move the box
      // must have been redrawn there.
      onScreen = screen.charAt(w.x1(), w.y1()) == kDoubleTopLeft;
      c.during(w);
    };
    // The probe acts three times, so the later calls meet a window that has already been redrawn
    // or moved.
    screen.pushKeys({kProbeKey, kProbeKey, kProbeKey, dos::kKeyEsc});
    window.run();
    EXPECT_TRUE(onScreen) << c.what;
    EXPECT_TRUE(dos::screenCells() == before) << c.what;
    // Undoes the size set by the moving case, so that the next case starts from the same box.
    window.setSize(20, 8);
  }
}

TEST_F(WindowDrawing, EachShowingSavesTheScreenAnew) {
  screen.pushKeys({dos::kKeyEsc});
  window.run();
  // Changes the screen between the two runs: a window that put back the cells saved by its first
  // run would bring the old banner back.
  paintDesktop("Another banner");
  TextBlock marks(5, 5);
  marks.fill('n');
  marks.paste(40, 12);
  const dos::ScreenCells before = dos::screenCells();
  screen.pushKeys({dos::kKeyEsc});
  window.run();
  EXPECT_TRUE(dos::screenCells() == before);
}

TEST_F(WindowDrawing, KeepingTheScreenAfterARun) {
  window.setRestoreOnClose(false);
  screen.pushKeys({dos::kKeyEsc});
  window.run();
  EXPECT_EQ(text(), kSmallWindow);
}

// The limit is the row count less the 15 visible rows, and not below 0: 30 rows stop at 15, 16
// rows at 1, and 15 or fewer do not scroll.
TEST(Window, ScrollIsClampedToTheRows) {
  const struct {
    int rows;
    int v;
    int scrollTop;
  } cases[] = {
      {30, -5, 0}, {30, 0, 0}, {30, 7, 7}, {30, 15, 15}, {30, 16, 15}, {30, 1000, 15},
      {15, 5, 0},  {10, 3, 0}, {0, 1, 0},  {16, 1, 1},   {16, 2, 1},
  };
  for (const auto& c : cases) {
    Window window("T");
    appendNumberedRows(window, c.rows);
    window.setScroll(c.v);
    EXPECT_EQ(window.scrollTop(), c.scrollTop) << c.rows << " rows, setScroll(" << c.v << ")";
  }
}

TEST(Window, ScrollingKeysOfAPlainWindow) {
  const struct {
    const char* script;
    int scrollTop;
    // One draw for the opening and one for each key that changes the scroll. "{End}{Up}" goes from
    // 0 to 15 to 14 and so draws three times; the closing Esc adds none.
    int draws;
  } cases[] = {
      {"{PgDn}", 15, 2},
      {"{PgDn}{PgDn}", 15, 2},  // nothing left to scroll: no redraw
      {"{Down}", 1, 2},
      {"{Up}", 0, 1},
      {"{PgDn}{PgUp}", 0, 3},
      {"{End}", 15, 2},
      {"{End}{End}", 15, 2},
      {"{End}{Up}", 14, 3},
      {"{PgDn}{Home}", 0, 3},
      {"{Home}", 0, 1},
  };
  for (const auto& c : cases) {
    dos::MemoryConsole& screen = dos::useMemoryConsole();
    CountingWindow window("T");
    appendNumberedRows(window, 30);
    pushScript(screen, c.script);
    screen.pushKeys({dos::kKeyEsc});
    window.run();
    EXPECT_EQ(window.scrollTop(), c.scrollTop) << c.script;
    EXPECT_EQ(window.draws, c.draws) << c.script;
  }
}

TEST(Window, TheVisibleRowsFollowTheScroll) {
  dos::MemoryConsole& screen = dos::useMemoryConsole();
  Probed<Window> window("T");
  appendNumberedRows(window, 30);
  std::vector<std::string> seen;
  // Screen rows 7 and 21 are the first and last list rows; with scrollTop 15 they show rows 16 and
  // 30.
  window.probe = [&](Window&) { seen = {screen.rowText(7, 10, 17), screen.rowText(21, 10, 17)}; };
  pushScript(screen, "{PgDn}!{Esc}");
  window.run();
  EXPECT_EQ(seen, (std::vector<std::string>{" Row 16 ", " Row 30 "}));
}

TEST(Window, AutoSizeFitsTheTextsWithinLimits) {
  const struct {
    int titleLength;
    int rowLength;
    int rows;
    // The size is the longest text plus 4 by the row count plus 4, at most 78 x 21. The corner
    // then fits x1 = (79 - width) / 2 and y1 = (27 - height) / 2, rounded down: 36 x 10 gives 21
    // and 8.
    int x1, y1, x2, y2;
  } cases[] = {
      {9, 32, 6, 21, 8, 56, 17},   // 36 x 10
      {9, 32, 30, 21, 3, 56, 23},  // the height stops at 21
      {9, 80, 1, 0, 11, 77, 15},   // the width stops at 78
      {40, 5, 2, 17, 10, 60, 15},  // the title counts
      {1, 1, 0, 37, 11, 41, 14},
  };
  for (const auto& c : cases) {
    Window window(std::string(c.titleLength, 't').c_str());
    for (int i = 0; i < c.rows; ++i) window.append(ItemString(std::string(c.rowLength, 'r').c_str()));
    window.autoSize();
    EXPECT_EQ((std::vector<int>{window.x1(), window.y1(), window.x2(), window.y2()}),
              (std::vector<int>{c.x1, c.y1, c.x2, c.y2}))
        << c.rowLength << " wide, " << c.rows << " rows";
  }
  Window tall("T");
  appendNumberedRows(tall, 30);
  tall.autoSize();
  EXPECT_EQ(tall.visibleRows(), 17);
}

// Only a quit passes from child to parent. After Esc or Enter in the child, the parent still runs
// and its own result is still kResultBack, so a child's accept does not count as the parent's.
TEST(Window, AChildEndedWithF10EndsItsParent) {
  const struct {
    const char* childScript;
    int childResult;
    int parentResultAfterChild;
    bool parentRunning;
  } cases[] = {
      {"{F10}", kResultQuit, kResultQuit, false},
      {"{Esc}", kResultBack, kResultBack, true},
      {"{Enter}", kResultAccept, kResultBack, true},
  };
  for (const auto& c : cases) {
    dos::MemoryConsole& screen = dos::useMemoryConsole();
    Probed<Window> parent("parent");
    Window child("child");
    child.setSize(20, 6);
    int childResult = -1;
    int parentResult = -1;
    bool parentRunning = false;
    parent.probe = [&](Window& p) {
      childResult = p.runChild(&child);
      parentResult = p.result();
      parentRunning = p.running();
    };
    screen.pushKeys({kProbeKey});
    pushScript(screen, c.childScript);
    // A parent that goes on needs an ending key of its own. After F10 none is queued, so the
    // parent has to stop without reading further.
    if (c.parentRunning) screen.pushKeys({dos::kKeyEnter});
    const int result = parent.run();
    EXPECT_EQ(childResult, c.childResult) << c.childScript;
    EXPECT_EQ(parentResult, c.parentResultAfterChild) << c.childScript;
    EXPECT_EQ(parentRunning, c.parentRunning) << c.childScript;
    EXPECT_EQ(result, c.parentRunning ? kResultAccept : kResultQuit) << c.childScript;
    EXPECT_EQ(screen.keysLeft(), 0u) << c.childScript;
  }
}

}  // namespace
}  // namespace ui
