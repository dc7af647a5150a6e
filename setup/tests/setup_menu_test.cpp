/*
 * Drives the setup screen with queued keys on a console held in memory and compares its rows, its
 * configuration text and the bytes on disk. Keys wait in the queue until run() takes them, so a
 * test lays out the file, builds the menu, queues its keys and then runs. The menu reads the file
 * only while it is built, so a changed file needs a new SetupMenu. Lines end in a line feed in the
 * menu's text and in CR LF in the saved file.
 */
#include "setup/setup_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_string.h"
#include "dos/drives.h"
#include "dos/file_io.h"
#include "console/memory_console.h"
#include "dos/tests/temp_tree.h"
#include "setup/config_path.h"

namespace setup {
namespace {

namespace fs = std::filesystem;

using std::string_literals::operator""s;

// Rows count from 1, so the save row comes right after the 23 options.
constexpr int kSaveRow = 24;
constexpr int kDriveC = 3;

// Binary mode keeps CR LF visible. A file that does not exist also reads as an empty string, so
// existence has to be checked separately.
std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The length goes along with the bytes, so a NUL does not end the output, and truncation lets a
// loop reuse the file for each case.
void writeBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The title padded to 23 characters, then the label.
std::string rowFor(const char* title, const char* label) {
  std::string row = title;
  row.resize(23, ' ');
  return row + label;
}

// A row inside the setup screen's frame, as the screen shows it: 41
// columns of text between a blank and the frame on either side.
std::string framed(const std::string& text) {
  // The text is padded before the frame is added because resize counts bytes, and the frame
  // character takes more than one in UTF-8.
  std::string inner = text;
  inner.resize(41, ' ');
  return "║ " + inner + " ║";
}

// The longest value of an entry's choices, the first of equals.
std::string longestOptionString(OptionEntry entry) {
  std::string longest;
  // An entry runs title, switch, label, value, label, value: i steps through the values from index
  // 3, and the closing null stands where the next label would be.
  for (int i = 3; entry[i - 1] != nullptr; i += 2) {
    std::string option = std::string(entry[1]) + entry[i];
    if (option.size() > longest.size()) longest = option;
  }
  return longest;
}

// Every test works on a configuration file in a fresh directory, named as the
// launcher names it: the directory's DOS form, a backslash, KORB-DOS.CFG.
class SetupMenuTest : public ::testing::Test {
 protected:
  // The host's root becomes drive C:, so a host path after "c:" is a valid DOS path. The drives
  // must be mapped before chdir, and getcwd then supplies the directory in the form used for the
  // configuration path.
  void SetUp() override {
    screen_ = &dos::useMemoryConsole();
    directory_ = tree_.root();
    dos::resetDrives();
    dos::mapDrive(kDriveC, "/");
    ASSERT_EQ(dos::chdir(("c:" + directory_.string()).c_str()), 0);
    char dosDirectory[dos::kPathSize];
    ASSERT_NE(dos::getcwd(dosDirectory, sizeof dosDirectory), nullptr);
    std::string name = directory_.filename().string();
    // The directory comes back from getcwd in lower case, so the host's name is lowered before the
    // two are compared.
    for (char& c : name) c = static_cast<char>(dos::tolower(c));
    ASSERT_TRUE(std::string_view(dosDirectory).ends_with("/" + name)) << dosDirectory;
    usePath(std::string(dosDirectory) + "\\" + kConfigFileName);
  }

  // The path is a global that outlives the fixture; clearing it keeps one test's directory from
  // leaking into the next.
  void TearDown() override { configFilePath[0] = '\0'; }

  static void usePath(const std::string& path) {
    // Strictly less, so that the closing NUL fits too. A failed assertion returns from here before
    // the copy.
    ASSERT_LT(path.size(), sizeof configFilePath);
    std::strcpy(configFilePath, path.c_str());
  }

  fs::path file() const { return directory_ / kConfigFileName; }

  void keys(std::initializer_list<int> codes) { screen_->pushKeys(codes); }
  void extended(int scanCode, int times = 1) {
    for (int i = 0; i < times; ++i) screen_->pushExtended(scanCode);
  }
  // Enter on option row `row`, `down` rows further in its menu, then Enter.
  void choose(int row, int down) {
    // Home comes first in both menus because neither needs to start at its top: the setup screen
    // may stand on an earlier row, and an option menu opens at the choice in force. With down = 0
    // the default is chosen, with down = 3 the third choice.
    extended(dos::kScanHome);
    extended(dos::kScanDown, row - 1);
    keys({dos::kKeyEnter});
    extended(dos::kScanHome);
    extended(dos::kScanDown, down);
    keys({dos::kKeyEnter});
  }
  void save() {
    // End reaches the save row from wherever the selection stands.
    extended(dos::kScanEnd);
    keys({dos::kKeyEnter});
  }

  dos::MemoryConsole* screen_ = nullptr;
  dos::testing::TempTree tree_;
  fs::path directory_;
};

TEST_F(SetupMenuTest, MissingFileShowsEveryOptionAtItsDefault) {
  SetupMenu menu;
  // The count takes in index 0, which lies before the first row: 1 + 23 + 1 = 25, with rows 1 to
  // 24.
  ASSERT_EQ(menu.count(), 1 + kOptionCount + 1);
  for (int row = 1; row <= kOptionCount; ++row) {
    EXPECT_EQ(menu.nodeAt(row)->text(), rowFor(kSetupOptions[row - 1][0], kDefaultLabel));
  }
  EXPECT_STREQ(menu.nodeAt(kSaveRow)->text(), "[** SAVE SETUP **]");
  EXPECT_STREQ(menu.nodeAt(3)->text(), ("RAM" + std::string(20, ' ') + " -default- ").c_str());
  EXPECT_STREQ(menu.configurationText(), "");
  // Building the menu must not create the file; only the save row does.
  EXPECT_FALSE(fs::exists(file()));

  // Saving creates the file, empty.
  save();
  EXPECT_EQ(menu.run(), ui::kResultBack);
  ASSERT_TRUE(fs::exists(file()));
  EXPECT_EQ(readBytes(file()), "");
}

TEST_F(SetupMenuTest, DrawsFortyFiveByTwentyOneAndScrollsToTheSaveRow) {
  writeBytes(file(), "-ram 4 \r\n");
  SetupMenu menu;
  EXPECT_EQ(menu.x1(), 17);
  EXPECT_EQ(menu.x2(), 61);
  EXPECT_EQ(menu.y1(), 3);
  EXPECT_EQ(menu.y2(), 23);
  // 24 rows share 17 screen lines, 6 to 22, so the unscrolled window ends at option 17, the
  // synchronisation mode.
  EXPECT_EQ(menu.visibleRows(), 17);
  // Leaves the window on the screen after run() ends, so that its cells can be read.
  menu.setRestoreOnClose(false);
  keys({dos::kKeyEsc});
  menu.run();
  EXPECT_EQ(screen_->rowText(4, 17, 61), framed("SETUP"));
  EXPECT_EQ(screen_->rowText(6, 17, 61), framed(rowFor("EMULATION MODEL  ", kDefaultLabel)));
  EXPECT_EQ(screen_->rowText(8, 17, 61), framed("RAM                    64k"));
  EXPECT_EQ(screen_->rowText(22, 17, 61), framed(rowFor("SYNCHRONISATION MODE", kDefaultLabel)));

  extended(dos::kScanEnd);
  keys({dos::kKeyEsc});
  menu.run();
  // The last row is in view once 24 - 17 = 7 rows are scrolled off, which puts option 8, the audio
  // mode, on the top line.
  EXPECT_EQ(menu.scrollTop(), 7);
  EXPECT_EQ(screen_->rowText(6, 17, 61), framed(rowFor("AUDIO MODE   ", kDefaultLabel)));
  EXPECT_EQ(screen_->rowText(21, 17, 61), framed(rowFor("JOYSTICK BUTTONS  ", kDefaultLabel)));
  EXPECT_EQ(screen_->rowText(22, 17, 61), framed("[** SAVE SETUP **]"));
  // The highlight fills the 43 columns between the frame lines, including the blank on either side
  // of the text.
  EXPECT_EQ(screen_->rowAttributes(22, 18, 60), std::string(43, static_cast<char>(ui::kHighlightAttr)));
}

TEST(NormaliseConfiguration, RunsOfSeparatorsBecomeOneSpaceAndLettersLowerCase) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The literals are split where a following letter or digit would otherwise be read as part of a
  // hex escape, and the s suffix keeps an embedded NUL. The signs @ [ ` { lie just outside the
  // letter ranges and must not change; byte 127 is not a separator either.
  const Case cases[] = {
      {"-RAM 2\r\n", "-ram 2 "},
      {"\n-ram\t2\r\n", " -ram 2 "},
      {"\r\n\r\n\t\x1a", " "},
      {"a\x01\x02\x1f" "b", "a b"},
      {"x\0y"s, "x y"},
      {"\x80-ram\xff\xc3\xa9" "2\x7f", " -ram 2\x7f"},
      // Spaces are no separators: they stay as they are.
      {"  a  \r\n", "  a   "},
      {"-msx2+  \r\n-ram 32  \r\n", "-msx2+   -ram 32   "},
      {"", ""},
      {"@[`{~", "@[`{~"},
  };
  for (const Case& c : cases) {
    std::vector<char> buffer(c.bytes.begin(), c.bytes.end());
    // The one byte of room beyond the text. Where nothing shrinks, as with the five signs, the
    // closing NUL has to overwrite this mark, or it would show up in the result.
    buffer.push_back('#');
    normaliseConfiguration(buffer.data(), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(std::string(buffer.data()), c.text);
  }
}

TEST_F(SetupMenuTest, ReadsTheFileLooselyAndRebuildsItCanonically) {
  struct Case {
    std::string bytes;
    int row;
    const char* label;
    const char* text;
  };
  // The value for 32k is "2 " with its own space, hence two spaces in the rebuilt line. The first
  // occurrence of a switch decides, even when its value is unknown. At the limit, 505 + 7 bytes
  // just fit in 512, while 506 cut off the final space and the value no longer matches. The limit
  // counts raw bytes: 512 line feeds shrink to one space, yet what follows them is not read.
  const Case cases[] = {
      {"-RAM 2\r\n", 3, "32k", "-ram 2  \n"},
      {"-ram\r\n2\r\n", 3, "32k", "-ram 2  \n"},
      {"-ram\t2\t", 3, "32k", "-ram 2  \n"},
      {"\n-ram 2\n", 3, "32k", "-ram 2  \n"},
      {"-ram\x80" "2\xff", 3, "32k", "-ram 2  \n"},
      {"-ram\0" "2\0"s, 3, "32k", "-ram 2  \n"},
      // A second occurrence, a value not in the table, unknown switches.
      {"-ram 2 -ram 4 ", 3, "32k", "-ram 2  \n"},
      {"-ram 7 -ram 4 -foo 1 hello", 3, kDefaultLabel, ""},
      {"-MSX2+ -Sound 2 -SOUNDQUALITY 3 ", 8, "adlib",
       "-msx2+  \n-sound 2 \n-soundquality 3 \n"},
      {"-soundquality 1 ", 8, kDefaultLabel, "-soundquality 1 \n"},
      // Only the first 512 bytes count.
      {std::string(505, 'x') + "-ram 2 ", 3, "32k", "-ram 2  \n"},
      {std::string(506, 'x') + "-ram 2 ", 3, kDefaultLabel, ""},
      {std::string(kConfigTextLimit, '\n') + "-ram 2 ", 3, kDefaultLabel, ""},
  };
  for (const Case& c : cases) {
    writeBytes(file(), c.bytes);
    SetupMenu menu;
    EXPECT_EQ(menu.nodeAt(c.row)->text(), rowFor(kSetupOptions[c.row - 1][0], c.label)) << c.bytes;
    EXPECT_STREQ(menu.configurationText(), c.text) << c.bytes;
  }
}

TEST_F(SetupMenuTest, EveryChoiceReadsBackFromItsLine) {
  for (int option = 0; option < kOptionCount; ++option) {
    OptionEntry entry = kSetupOptions[option];
    for (int i = 3; entry[i - 1] != nullptr; i += 2) {
      // The line already ends in the space that the rebuilt text puts before its line feed; the CR
      // LF only adds another space when read.
      std::string line = std::string(entry[1]) + entry[i] + " ";
      writeBytes(file(), line + "\r\n");
      SetupMenu menu;
      EXPECT_EQ(menu.nodeAt(option + 1)->text(), rowFor(entry[0], entry[i - 1])) << line;
      EXPECT_EQ(menu.configurationText(), line + "\n");
    }
  }
}

TEST_F(SetupMenuTest, ChoosingAndSavingWritesTheCanonicalFile) {
  writeBytes(file(), "junk\r\n-VRAM\t8 \r\n");
  SetupMenu menu;
  choose(1, 3);  // EMULATION MODEL: MSX 2+
  choose(3, 6);  // RAM: 512k
  choose(4, 0);  // VRAM back to its default
  save();
  EXPECT_EQ(menu.run(), ui::kResultBack);
  EXPECT_EQ(readBytes(file()), "-msx2+  \r\n-ram 32  \r\n");
  // 6 + 2 + 2 bytes for the model line and 7 + 2 + 2 for the RAM line, with nothing left of the
  // junk or of the VRAM line.
  EXPECT_EQ(readBytes(file()).size(), 21u);

  SetupMenu again;
  EXPECT_EQ(again.nodeAt(1)->text(), rowFor("EMULATION MODEL  ", "MSX 2+"));
  EXPECT_EQ(again.nodeAt(3)->text(), rowFor("RAM          ", "512k"));
}

TEST_F(SetupMenuTest, SavingWithoutChangesRewritesTheFileCanonically) {
  writeBytes(file(), "-Ram 16\r\n-msx1\r\n");
  SetupMenu menu;
  EXPECT_EQ(menu.nodeAt(3)->text(), "RAM" + std::string(20, ' ') + "256k");
  save();
  menu.run();
  // The lines come out in setup order, not in the order of the old file.
  EXPECT_EQ(readBytes(file()), "-msx1  \r\n-ram 16  \r\n");
}

TEST_F(SetupMenuTest, EveryOptionAtItsLongestValue) {
  std::string text;
  std::string bytes;
  for (OptionEntry entry : kSetupOptions) {
    text += longestOptionString(entry) + " \n";
    bytes += longestOptionString(entry) + " \r\n";
  }
  writeBytes(file(), bytes);
  SetupMenu menu;
  EXPECT_EQ(menu.configurationText(), text);
  EXPECT_EQ(text.size(), static_cast<std::size_t>(kLongestConfigText));
  save();
  menu.run();
  EXPECT_EQ(readBytes(file()), bytes);
  // Each of the 23 line feeds gains a CR on disk: 281 + 23 = 304.
  EXPECT_EQ(bytes.size(), 304u);
}

TEST_F(SetupMenuTest, EscInAnOptionMenuKeepsTheOldChoice) {
  writeBytes(file(), "-ram 4 \r\n");
  SetupMenu menu;
  // From row 1 down to row 3, RAM; the next two steps move inside its menu and are dropped by Esc.
  extended(dos::kScanDown, 2);
  keys({dos::kKeyEnter});
  extended(dos::kScanDown, 2);
  keys({dos::kKeyEsc});
  // Opened again, the menu highlights the choice in force; Enter keeps it.
  keys({dos::kKeyEnter, dos::kKeyEnter});
  save();
  EXPECT_EQ(menu.run(), ui::kResultBack);
  EXPECT_EQ(menu.nodeAt(3)->text(), "RAM" + std::string(20, ' ') + "64k");
  EXPECT_STREQ(menu.configurationText(), "-ram 4  \n");
  EXPECT_EQ(readBytes(file()), "-ram 4  \r\n");
}

TEST_F(SetupMenuTest, ClosingWithoutTheSaveRowWritesNothing) {
  // Not in canonical form, so even a save without changes would alter these bytes and be noticed.
  const std::string old = "-RAM 2\r\n\xff-msx2 ";
  struct Case {
    const char* name;
    std::vector<int> closing;
    int result;
  };
  // An extended key arrives as two codes, the prefix and then the scan code. In the last case the
  // selection still stands on RAM, so Enter opens that menu again and F10 closes both.
  const Case cases[] = {
      {"Esc", {dos::kKeyEsc}, ui::kResultBack},
      {"F10", {dos::kExtendedKey, dos::kScanF10}, ui::kResultQuit},
      {"F10 in an option menu", {dos::kKeyEnter, dos::kExtendedKey, dos::kScanDown, dos::kExtendedKey, dos::kScanF10},
       ui::kResultQuit},
  };
  for (const Case& c : cases) {
    writeBytes(file(), old);
    SetupMenu menu;
    choose(3, 6);
    for (int key : c.closing) keys({key});
    EXPECT_EQ(menu.run(), c.result) << c.name;
    EXPECT_EQ(readBytes(file()), old) << c.name;
    // The accepted choice stays in the menu although it did not reach the file.
    EXPECT_EQ(menu.nodeAt(3)->text(), rowFor("RAM          ", "512k")) << c.name;
  }
}

TEST_F(SetupMenuTest, SaveThatCannotOpenTheFileWritesNothingAndCloses) {
  // The directory is not there, so reading yields all defaults and opening for writing fails too.
  usePath("c:" + (directory_ / "missing").string() + "\\" + kConfigFileName);
  SetupMenu menu;
  choose(3, 2);
  save();
  EXPECT_EQ(menu.run(), ui::kResultBack);
  EXPECT_FALSE(fs::exists(directory_ / "missing"));
  EXPECT_TRUE(fs::is_empty(directory_));
}

TEST_F(SetupMenuTest, SaveFailingPartWayLeavesTheOldFileWhole) {
  const std::string old = "-ram 4  \r\n-JUNK\r\n";
  writeBytes(file(), old);
  SetupMenu menu;
  choose(1, 3);
  choose(3, 6);
  save();
  // Set after the old file is laid out and the menu built. The queued save happens only in run(),
  // so it is the write that meets the failure.
  dos::detail::failWritesAfter(5);
  EXPECT_EQ(menu.run(), ui::kResultBack);
  EXPECT_EQ(readBytes(file()), old);
  // Exactly one entry: the old file, with no partial copy left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace setup
