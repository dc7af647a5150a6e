/*
 * Drives the FILES KEPT window on a console held in memory: each run queues its keys first, lets
 * run() consume them, then reads the rows back as text. The first two tests leave the box on the
 * screen after it closes, because the rows are read once run() has returned. The last one goes
 * through reportKeptFiles instead and compares whole screens.
 */
#include "launcher/files_kept.h"

#include <gtest/gtest.h>

#include <string>

#include "console/memory_console.h"
#include "emulator/private_directory.h"
#include "ui/tests/screen_script.h"
#include "ui/text_block.h"

namespace launcher {
namespace {

class FilesKeptTest : public ::testing::Test {
 protected:
  FilesKeptTest() : screen(dos::useMemoryConsole()) {}

  dos::MemoryConsole& screen;
};

// The box as it stands when a key closes it, and what that key gives.
TEST_F(FilesKeptTest, ItSaysWhereWhatTheEmulatorWroteIsKept) {
  const std::string shortPath = "/home/ann/MSX Games/.lumo-abcdefgh";
  // 10 + 100 + 15 = 125 characters, too long for a row. The case below expects "..." and the last
  // 70, which makes 73 columns.
  const std::string longPath = "/home/ann/" + std::string(100, 'x') + "/.lumo-abcdefgh";
  const struct {
    std::string directory;
    std::string shown;
    // In the last case x and Down must leave the window open, so that F10 is the key that gives
    // the result. Its directory holds an escape byte, which must be shown as "?" and not reach the
    // terminal.
    const char* keys;
    int result;
  } cases[] = {
      {shortPath, shortPath, "{Enter}", ui::kResultAccept},
      {longPath, "..." + longPath.substr(longPath.size() - 70), "{Esc}", ui::kResultBack},
      {"/home/ann/\x1b[2Jgames/.lumo-abcdefgh", "/home/ann/?[2Jgames/.lumo-abcdefgh", "x{Down}{F10}",
       ui::kResultQuit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    ui::paintDesktop("Lumo (by Vodrek)");
    FilesKeptWindow window(c.directory, {});
    window.setRestoreOnClose(false);
    ui::testing::pushScript(screen, c.keys);
    EXPECT_EQ(window.run(), c.result);
    const std::size_t inner = static_cast<std::size_t>(window.x2() - window.x1() - 1);
    auto row = [&](int y) { return screen.rowText(window.y1() + y, window.x1(), window.x2()); };
    // One space stands before the text, hence inner - 1. The subtraction is unsigned, so the text
    // must not be longer than that.
    auto padded = [&](const std::string& text) { return "║ " + text + std::string(inner - 1 - text.size(), ' ') + "║"; };
    EXPECT_EQ(row(1), padded("FILES KEPT"));
    EXPECT_EQ(row(3), padded("What the emulator wrote could not all be put back;"));
    EXPECT_EQ(row(4), padded("it is kept in"));
    EXPECT_EQ(row(5), padded(c.shown));
  }
}

// A row for each file, its DOS name and its host path; a list longer than
// the window scrolls.
TEST_F(FilesKeptTest, EachFileHasARowAndALongListScrolls) {
  const std::string directory = "/home/ann/.local/share/lumo/kept/lumo-abcdefgh";
  std::vector<dos::KeptFile> files;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "SAVE" + std::to_string(i) + ".SAV";
    files.push_back({name, directory + "/" + name});
  }
  // The 23-character name overruns the name column, which is 12 wide for SAVE29.SAV. With one
  // space after it, 49 of 73 columns are left for the path: "..." and its last 46 characters.
  files.push_back({"SUB\\DEEPER\\LONGNAME.TXT", directory + "/SUB/DEEPER/LONGNAME.TXT"});
  ui::paintDesktop("Lumo (by Vodrek)");
  FilesKeptWindow window(directory, files);
  window.setRestoreOnClose(false);
  // Enough paging to reach the end of the 31 rows, so the last two files stand directly above the
  // bottom border.
  ui::testing::pushScript(screen, "{Down}{PgDn}{PgDn}{Esc}");
  EXPECT_EQ(window.run(), ui::kResultBack);
  const std::size_t inner = static_cast<std::size_t>(window.x2() - window.x1() - 1);
  auto row = [&](int y) { return screen.rowText(window.y1() + y, window.x1(), window.x2()); };
  auto padded = [&](const std::string& text) { return "║ " + text + std::string(inner - 1 - text.size(), ' ') + "║"; };
  // A path longer than its room keeps its end.
  const std::string longest = directory + "/SUB/DEEPER/LONGNAME.TXT";
  EXPECT_EQ(row(window.y2() - window.y1() - 1),
            padded("SUB\\DEEPER\\LONGNAME.TXT ..." + longest.substr(longest.size() - 46)));
  EXPECT_EQ(row(window.y2() - window.y1() - 2), padded("SAVE29.SAV   " + directory + "/SAVE29.SAV"));
}

TEST_F(FilesKeptTest, ARunThatKeptNothingShowsNothing) {
  // Asserted, not expected: if this does not hold, the comparison of the two screens below proves
  // nothing.
  ASSERT_EQ(dos::lastKeptDirectory(), "");
  ui::paintDesktop("Lumo (by Vodrek)");
  const dos::ScreenCells desktop = dos::screenCells();
  EXPECT_EQ(reportKeptFiles(desktop), ui::kResultBack);
  EXPECT_EQ(dos::screenCells(), desktop);
}

}  // namespace
}  // namespace launcher
