/*
 * Checks the window that explains why the emulator did not start: the rows for each kind of
 * failure, the shortening of a long path, and the result of each closing key. The texts are mostly
 * compared in the item list, without running the window; the drawn screen is read where the box's
 * edges or the restored desktop matter. Drive D stands for a temporary directory, so the DOS start
 * directories given to the window resolve to known host paths.
 */
#include "launcher/launch_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dos/drives.h"
#include "console/memory_console.h"
#include "dos/tests/temp_tree.h"
#include "ui/tests/screen_script.h"
#include "ui/text_block.h"

namespace launcher {
namespace {

using Rows = std::vector<std::string>;

// Drives are counted from 1 for A, so D is 4.
constexpr unsigned kDriveD = 4;

// The window's rows as the item list holds them.
Rows rowsOf(LaunchFailureWindow& window) {
  Rows rows;
  // The title is compared through text(), so the rows start at node 1 and count() is one more than
  // their number: three rows need a count of 4.
  for (int i = 1; i < window.count(); ++i) rows.emplace_back(window.nodeAt(i)->text());
  return rows;
}

class LaunchFailureTest : public ::testing::Test {
 protected:
  // The tree member is built before this body runs, so its root exists when D is mapped to it.
  LaunchFailureTest() : screen(dos::useMemoryConsole()) {
    dos::resetDrives();
    dos::mapDrive(kDriveD, tree.root());
  }
  // Runs before the tree member is destroyed, so no drive still points at the directory by then,
  // and the mapping does not reach the next test.
  ~LaunchFailureTest() override { dos::resetDrives(); }

  dos::MemoryConsole& screen;
  dos::testing::TempTree tree;
};

TEST_F(LaunchFailureTest, TheReasonThenWhatToDo) {
  // The start directory below is given by its short name, msxgam~1, and the first case expects the
  // host's long name in the window.
  tree.directory("MSX Games");
  using dos::SpawnFailure;
  // The first row names the program in lower case whatever the report holds, but the chmod row
  // must repeat the name as found, KORB-DOS.EXE, since Linux file names are case-sensitive. An
  // escape byte in the interpreter's path is shown as "?".
  const struct {
    dos::SpawnReport report;
    Rows rows;
  } cases[] = {
      {{SpawnFailure::kNotFound, 0, "", ""},
       {"korb-dos.exe was not found in", tree.path("MSX Games"), "Start lumo in the directory that holds it."}},
      {{SpawnFailure::kNoExecuteBit, 0, "KORB-DOS.EXE", ""},
       {"korb-dos.exe cannot run here:", "it has no execute bit", "Make it executable: chmod +x KORB-DOS.EXE"}},
      {{SpawnFailure::kNotAProgram, 0, "korb-dos.exe", ""},
       {"korb-dos.exe cannot run here:", "it is not a program", "It must be a Linux program, a script or a DOS .exe."}},
      {{SpawnFailure::kCannotBeRead, 0, "korb-dos.exe", ""},
       {"korb-dos.exe cannot run here:", "it cannot be read", "Give it read permission."}},
      {{SpawnFailure::kNotARegularFile, 0, "korb-dos.exe", ""},
       {"korb-dos.exe cannot run here:", "it is not a regular file", "Put the emulator's own file there."}},
      {{SpawnFailure::kNoInterpreter, 0, "korb-dos.exe", "/opt/kor\x1b[2Jb/bin/python9"},
       {"korb-dos.exe cannot run here:", "its interpreter was not found:", "/opt/kor?[2Jb/bin/python9",
        "Install it, or correct the script's first line."}},
      {{SpawnFailure::kNoDosbox, 0, "korb-dos.exe", ""},
       {"korb-dos.exe is a DOS program:", "install DOSBox to run it", "On Debian: sudo apt install dosbox"}},
      {{SpawnFailure::kDosboxNotInPath, 0, "korb-dos.exe", "", "/usr/games"},
       {"korb-dos.exe is a DOS program:", "DOSBox is installed but not in PATH", "Add /usr/games to PATH."}},
      {{SpawnFailure::kTailTooLong, 0, "korb-dos.exe", ""},
       {"the command line is too long for DOS", "Choose fewer options for this game."}},
      {{SpawnFailure::kSystemRefused, ENOEXEC, "korb-dos.exe", ""},
       {"the system refused to start it:", std::strerror(ENOEXEC)}},
  };
  for (const auto& c : cases) {
    LaunchFailureWindow window(c.report, "d:/msxgam~1");
    EXPECT_STREQ(window.text(), "EMULATOR NOT STARTED");
    EXPECT_EQ(rowsOf(window), c.rows);
    // Every row fits the screen with the box and its shadow.
    EXPECT_LE(window.x2(), 77);
  }
}

TEST_F(LaunchFailureTest, ALongStartDirectoryKeepsItsEndAndTheBoxStaysOnTheScreen) {
  // A directory that is gone keeps its components as they were written.
  const std::string name(150, 'x');
  ui::paintDesktop("Lumo (by Vodrek)");
  LaunchFailureWindow window({dos::SpawnFailure::kNotFound, 0, "", ""}, ("d:/" + name).c_str());
  const std::string path = tree.path(name);
  EXPECT_EQ(rowsOf(window), (Rows{"korb-dos.exe was not found in", "..." + path.substr(path.size() - 70),
                                  "Start lumo in the directory that holds it."}));

  // 77 columns, from column 1, and its shadow on column 78.
  EXPECT_EQ(window.x1(), 1);
  // The widest row is "..." and 70 characters, 73 columns; a space and a border on each side make
  // 77.
  EXPECT_EQ(window.x2(), 77);
  screen.pushKeys({dos::kKeyEsc});
  window.setRestoreOnClose(false);
  EXPECT_EQ(window.run(), ui::kResultBack);
  // Row 4 of the box is its second item, after the top border, the title, the line beneath and the
  // first item. Reading to column 78 takes in the shadow.
  EXPECT_EQ(screen.rowText(window.y1() + 4, 1, 78), "║ ..." + path.substr(path.size() - 70) + " ║▒");
}

TEST_F(LaunchFailureTest, EnterEscAndF10EndItAsEveryWindow) {
  const struct {
    const char* keys;
    int result;
  } cases[] = {{"{Enter}", ui::kResultAccept}, {"{Esc}", ui::kResultBack}, {"x{Down}{F10}", ui::kResultQuit}};
  for (const auto& c : cases) {
    ui::paintDesktop("Lumo (by Vodrek)");
    // Taken before the window exists. Restoring on close is left on here, unlike in the test
    // above, so the same text must be back after run().
    const std::string before = screen.rowText(12);
    LaunchFailureWindow window({dos::SpawnFailure::kTailTooLong, 0, "korb-dos.exe", ""}, "d:/");
    ui::testing::pushScript(screen, c.keys);
    EXPECT_EQ(window.run(), c.result) << c.keys;
    // The desktop as it stood comes back.
    EXPECT_EQ(screen.rowText(12), before) << c.keys;
  }
}

}  // namespace
}  // namespace launcher
