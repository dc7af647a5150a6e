/*
 * Checks one option menu at a time: its rows, its place on the screen, the keys that end it, and
 * the conversion between the selected row and the switch text in both directions. Keys are queued
 * on an in-memory console before run() takes them, and the drawn screen is read back from the same
 * console. The last test ties both directions together for every choice in the option table.
 */
#include "setup/option_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/memory_console.h"

namespace setup {
namespace {


// The result is a std::string, so the text is copied before the local buffer goes.
std::string optionStringOf(const OptionMenu& menu) {
  char buffer[kOptionStringSize];
  return menu.optionString(buffer);
}

TEST(OptionMenu, RowsAreTheDefaultThenTheLabels) {
  OptionMenu menu(kEmulationModelOption);
  EXPECT_STREQ(menu.text(), "EMULATION MODEL  ");
  EXPECT_EQ(menu.rowCount(), 4);
  // count() is one more than rowCount(): index 0 is not a row, and the rows start at index 1 with
  // the default.
  EXPECT_EQ(menu.count(), 5);
  EXPECT_STREQ(menu.nodeAt(1)->text(), " -default- ");
  EXPECT_STREQ(menu.nodeAt(2)->text(), "MSX 1");
  EXPECT_STREQ(menu.nodeAt(4)->text(), "MSX 2+");
  EXPECT_EQ(menu.selection(), 1);
  EXPECT_EQ(optionStringOf(menu), "");
}

TEST(OptionMenu, RowCountsAreChoicesAndTheDefault) {
  EXPECT_EQ(OptionMenu(kRamOption).rowCount(), 7);
  EXPECT_EQ(OptionMenu(kAudioModeOption).rowCount(), 8);
  EXPECT_EQ(OptionMenu(kInterruptFrequencyOption).rowCount(), 3);
}

TEST(OptionMenu, RamMenuOpensSeventeenByElevenCentredOnItsDefault) {
  dos::MemoryConsole& screen = dos::useMemoryConsole();
  OptionMenu menu(kRamOption);
  screen.pushKeys({dos::kKeyEsc});
  // The menu must stay on the screen after run(), because its rows are read from there below.
  menu.setRestoreOnClose(false);
  EXPECT_EQ(menu.run(), ui::kResultBack);
  // 13-character title plus 4 wide, 7 rows and the title plus 3 high.
  EXPECT_EQ(menu.x1(), 31);
  EXPECT_EQ(menu.x2(), 47);
  EXPECT_EQ(menu.y1(), 8);
  EXPECT_EQ(menu.y2(), 18);
  EXPECT_EQ(screen.rowText(9, 31, 47), "║ RAM           ║");
  EXPECT_EQ(screen.rowText(11, 31, 47), "║  -default-    ║");
  EXPECT_EQ(screen.rowText(12, 31, 47), "║ 16k           ║");
  EXPECT_EQ(screen.rowText(17, 31, 47), "║ 512k          ║");
  // The highlight fills the 15 columns between the frame's two sides, not just the label.
  EXPECT_EQ(screen.rowAttributes(11, 32, 46), std::string(15, static_cast<char>(ui::kHighlightAttr)));
  EXPECT_EQ(optionStringOf(menu), "");
}

// The menu itself does not undo a move on Esc or F10: its option string follows the highlighted
// row however it was closed. Going back to the old choice is left to the setup screen. Cursor and
// function keys take two codes each, kExtendedKey and then the scan code.
TEST(OptionMenu, RunEndsWithTheKeyAndKeepsTheHighlightedRow) {
  struct RunCase {
    std::vector<int> keys;
    int result;
    const char* optionString;
  };
  const RunCase cases[] = {
      {{dos::kExtendedKey, dos::kScanDown, dos::kKeyEnter}, ui::kResultAccept, "-msx1 "},
      {{dos::kExtendedKey, dos::kScanEnd, dos::kKeyEsc}, ui::kResultBack, "-msx2+ "},
      {{dos::kExtendedKey, dos::kScanDown, dos::kExtendedKey, dos::kScanDown, dos::kExtendedKey,
        dos::kScanF10},
       ui::kResultQuit,
       "-msx2 "},
      {{dos::kKeyEnter}, ui::kResultAccept, ""},
  };
  for (const RunCase& c : cases) {
    dos::MemoryConsole& screen = dos::useMemoryConsole();
    for (int key : c.keys) screen.pushKeys({key});
    OptionMenu menu(kEmulationModelOption);
    EXPECT_EQ(menu.run(), c.result);
    EXPECT_EQ(optionStringOf(menu), c.optionString);
  }
}

// Row 1 is the default, so row 3 is the second choice. The space after "-ram 2" belongs to the
// value itself; the value "5" has none, so nothing follows it.
TEST(OptionMenu, OptionStringIsTheSwitchDirectlyFollowedByTheValue) {
  OptionMenu ram(kRamOption);
  ram.setSelection(3);
  EXPECT_EQ(optionStringOf(ram), "-ram 2 ");
  OptionMenu quality(kSbSoundQualityOption);
  quality.setSelection(2);
  EXPECT_EQ(optionStringOf(quality), "-soundquality 5");
}

// `selection` is the row expected afterwards, counted from 1, with the default as row 1.
struct TextCase {
  OptionEntry entry;
  const char* text;
  const char* label;
  int selection;
};

// The dash and the closing space are part of a switch and keep similar ones apart: "-vram 2 " does
// not contain "-ram ", and "-soundquality 3 " does not contain "-sound ".
TEST(OptionMenu, SelectFromTextFindsTheFirstOccurrenceOfTheSwitch) {
  const TextCase cases[] = {
      {kRamOption, "-ram 16  -vram 2  ", "256k", 6},
      {kVramOption, "-ram 16  -vram 2  ", "32k", 3},
      {kRamOption, "-vram 2  ", " -default- ", 1},
      {kRamOption, "-ram 64 ", " -default- ", 1},
      {kRamOption, "", " -default- ", 1},
      // The first occurrence decides, even where its value is not known.
      {kRamOption, "-ram 2 -ram 4 ", "32k", 3},
      {kRamOption, "-ram 7 -ram 4 ", " -default- ", 1},
      // A value is compared over its own length: its space is part of it,
      // and a text that ends first does not match.
      {kRamOption, "-ram 16", " -default- ", 1},
      {kRamOption, "-ram 1", " -default- ", 1},
      {kRamOption, "-ram 1 ", "16k", 2},
      {kRamOption, "x-ram 8 y", "128k", 5},
      {kEmulationModelOption, "-msx2+ ", "MSX 2+", 4},
      {kEmulationModelOption, "-msx2 ", "MSX 2", 3},
      {kEmulationModelOption, "-msx 2 ", " -default- ", 1},
      {kAudioModeOption, "-sound 2 ", "adlib", 5},
      {kAudioModeOption, "-sound 255 ", "detect", 2},
      {kAudioModeOption, "-soundquality 3 ", " -default- ", 1},
      {kSbSoundQualityOption, "-sound 2 -soundquality 3 ", "normal", 4},
      {kInterruptsOption, "-uperiod 10 ", "10/scr-update", 5},
      // Switches are compared with their case; the text is lower case.
      {kRamOption, "-RAM 2 ", " -default- ", 1},
  };
  for (const TextCase& c : cases) {
    OptionMenu menu(c.entry);
    // Starting away from the default shows that a text without a match moves the selection back to
    // row 1 instead of leaving it alone.
    menu.setSelection(2);
    EXPECT_STREQ(menu.selectFromText(c.text), c.label) << c.entry[0] << " in \"" << c.text << '"';
    EXPECT_EQ(menu.selection(), c.selection) << c.entry[0] << " in \"" << c.text << '"';
  }
}

TEST(OptionMenu, EveryChoiceReadsBackFromItsOwnOptionString) {
  for (OptionEntry entry : kSetupOptions) {
    OptionMenu writer(entry);
    OptionMenu reader(entry);
    for (int row = 1; row <= writer.rowCount(); ++row) {
      writer.setSelection(row);
      // The added space is the one the setup screen puts after each option. Row 1 gives just that
      // space, which has to read back as the default.
      std::string text = optionStringOf(writer) + " ";
      EXPECT_STREQ(reader.selectFromText(text.c_str()), writer.nodeAt(row)->text()) << text;
      EXPECT_EQ(reader.selection(), row) << text;
    }
  }
}

}  // namespace
}  // namespace setup
