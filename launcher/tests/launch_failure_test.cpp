/*
 * Checks the failure window's wording, size and keys on a console in memory, with drive D mapped
 * to a temporary tree so that the host paths are known. The fixture sets up console and drive
 * before each test and resets the drives after it. Wording is read from the window's item list,
 * while placing and the restored desktop are read from the screen. Keys have to be queued before
 * run(), which reads them.
 */
#include "launcher/launch_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "console/drives.h"
#include "console/memory_console.h"
#include "console/tests/temp_tree.h"
#include "ui/tests/screen_script.h"
#include "ui/text_block.h"

namespace launcher {
namespace {

using Rows = std::vector<std::string>;

constexpr unsigned kDriveD = 4;

// The window's rows as the item list holds them.
Rows rowsOf(LaunchFailureWindow& window) {
  Rows rows;
  // Starts at 1 because node 0 is not one of the reason's rows; the title is checked through
  // text() instead.
  for (int i = 1; i < window.count(); ++i) rows.emplace_back(window.nodeAt(i)->text());
  return rows;
}

class LaunchFailureTest : public ::testing::Test {
 protected:
  LaunchFailureTest() : screen(dos::useMemoryConsole()) {
    dos::resetDrives();
    dos::mapDrive(kDriveD, tree.root());
  }
  ~LaunchFailureTest() override { dos::resetDrives(); }

  // Both members are ready before the constructor's body maps tree.root(), and the destructor's
  // body drops the mapping before `tree` is destroyed.
  dos::MemoryConsole& screen;
  dos::testing::TempTree tree;
};

TEST_F(LaunchFailureTest, OneReasonPerRow) {
  tree.directory("MSX Games");
  const struct {
    dos::SpawnFailure failure;
    int error;
    Rows rows;
  } cases[] = {
      {dos::SpawnFailure::kNotFound, 0, {"korb-dos.exe was not found in", tree.path("MSX Games")}},
      {dos::SpawnFailure::kNoExecuteBit, 0, {"korb-dos.exe cannot run here:", "it has no execute bit"}},
      {dos::SpawnFailure::kNotAProgram, 0, {"korb-dos.exe cannot run here:", "it is not a program"}},
      {dos::SpawnFailure::kNoDosbox, 0, {"korb-dos.exe is a DOS program:", "install DOSBox to run it"}},
      {dos::SpawnFailure::kTailTooLong, 0, {"the command line is too long for DOS"}},
      {dos::SpawnFailure::kSystemRefused, ENOEXEC, {"the system refused to start it:", std::strerror(ENOEXEC)}},
  };
  for (const auto& c : cases) {
    // "msxgam~1" is the short DOS name of "MSX Games": the space dropped, six letters kept, then
    // ~1. The expected row holds the long name, so the directory has to exist for the lookup to
    // find it.
    LaunchFailureWindow window(c.failure, c.error, "d:/msxgam~1");
    EXPECT_STREQ(window.text(), "EMULATOR NOT STARTED");
    EXPECT_EQ(rowsOf(window), c.rows);
  }
}

TEST_F(LaunchFailureTest, ALongStartDirectoryKeepsItsEndAndTheBoxStaysOnTheScreen) {
  // A directory that is gone keeps its components as they were written.
  const std::string name(150, 'x');
  ui::paintDesktop("Lumo (by Vodrek)");
  LaunchFailureWindow window(dos::SpawnFailure::kNotFound, 0, ("d:/" + name).c_str());
  // The name alone has 150 characters, so the path exceeds the 73 of a row wherever the tree lies.
  // What is left is three dots and the path's last 70 characters.
  const std::string path = tree.path(name);
  EXPECT_EQ(rowsOf(window), (Rows{"korb-dos.exe was not found in", "..." + path.substr(path.size() - 70)}));

  // 77 columns, from column 1, and its shadow on column 78.
  EXPECT_EQ(window.x1(), 1);
  EXPECT_EQ(window.x2(), 77);
  screen.pushKeys({dos::kKeyEsc});
  // Leaves the closed window on the screen, where rowText can still read it.
  window.setRestoreOnClose(false);
  EXPECT_EQ(window.run(), ui::kResultBack);
  EXPECT_EQ(screen.rowText(window.y1() + 4, 1, 78), "║ ..." + path.substr(path.size() - 70) + " ║▒");
}

TEST_F(LaunchFailureTest, EnterEscAndF10EndItAsEveryWindow) {
  // In the last case x and Down come before F10 to show that neither of them closes the window.
  const struct {
    const char* keys;
    int result;
  } cases[] = {{"{Enter}", ui::kResultAccept}, {"{Esc}", ui::kResultBack}, {"x{Down}{F10}", ui::kResultQuit}};
  for (const auto& c : cases) {
    ui::paintDesktop("Lumo (by Vodrek)");
    const std::string before = screen.rowText(12);
    LaunchFailureWindow window(dos::SpawnFailure::kTailTooLong, 0, "d:/");
    ui::testing::pushScript(screen, c.keys);
    EXPECT_EQ(window.run(), c.result) << c.keys;
    // The desktop as it stood comes back.
    EXPECT_EQ(screen.rowText(12), before) << c.keys;
  }
}

}  // namespace
}  // namespace launcher
