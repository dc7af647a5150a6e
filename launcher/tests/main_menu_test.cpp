/*
 * Tests the path from a menu choice to the emulator's argument vector. The splitter is tried first
 * on its own, with command strings at its limits and with results that must keep it from reading
 * them; then the menu is drawn, and finally run from queued keys with its own buildArguments
 * called on what it stored. The vectors are compared as lists of strings, the emulator's name
 * first.
 */
#include "launcher/main_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/memory_console.h"

namespace launcher {
namespace {

// Stops at the null entry, so it also depends on buildArguments having closed the vector.
std::vector<std::string> wordsOf(char* const argv[]) {
  std::vector<std::string> words;
  for (int i = 0; argv[i] != nullptr; ++i) words.emplace_back(argv[i]);
  return words;
}

struct SplitCase {
  const char* commandString;
  std::vector<std::string> expected;
};

TEST(BuildArguments, SplitsAtRunsOfSpaces) {
  const std::vector<std::string> fourteen = {"1", "2", "3", "4",  "5",  "6",  "7",
                                             "8", "9", "10", "11", "12", "13", "14"};
  // The name and 14 words fill 15 entries; the null entry takes the 16th.
  std::vector<std::string> fourteenAndName = {"korb-dos.exe"};
  fourteenAndName.insert(fourteenAndName.end(), fourteen.begin(), fourteen.end());
  // The space is the one separator: a tab stays inside its word, and spaces at either end give no
  // empty words.
  const SplitCase cases[] = {
      {"-msx1", {"korb-dos.exe", "-msx1"}},
      {"", {"korb-dos.exe"}},
      {"     ", {"korb-dos.exe"}},
      {"-diska C:\\GAMES\\game.dsk", {"korb-dos.exe", "-diska", "C:\\GAMES\\game.dsk"}},
      {"  a   b  ", {"korb-dos.exe", "a", "b"}},
      {"C:\\game.rom -msx2+  -rom 3", {"korb-dos.exe", "C:\\game.rom", "-msx2+", "-rom", "3"}},
      {"tab\there", {"korb-dos.exe", "tab\there"}},
      // More words than the vector holds: the first 14 are kept.
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", fourteenAndName},
  };
  for (const SplitCase& c : cases) {
    char command[kCommandStringSize] = {};
    // The buffer is zeroed and its last byte is not copied to, so the string is ended even if a
    // case fills it.
    std::strncpy(command, c.commandString, sizeof command - 1);
    char* argv[kArgumentVectorSize];
    char words[kWordBufferSize];
    buildArguments(ui::kResultAccept, command, argv, words);
    EXPECT_EQ(wordsOf(argv), c.expected) << '"' << c.commandString << '"';
  }
}

TEST(BuildArguments, LongestCommandStringFitsTheWordBuffer) {
  // 128 words and 127 spaces; with a NUL for each word they would need 256 bytes, just the size of
  // the word buffer, though the vector stops at 14.
  char command[kCommandStringSize];
  // 255 bytes of alternating one-letter words and spaces, and one long word.
  for (int i = 0; i < kCommandStringSize - 1; ++i) command[i] = i % 2 == 0 ? 'x' : ' ';
  command[kCommandStringSize - 1] = '\0';
  char* argv[kArgumentVectorSize];
  char words[kWordBufferSize];
  buildArguments(ui::kResultAccept, command, argv, words);
  EXPECT_EQ(wordsOf(argv).size(), static_cast<std::size_t>(1 + kMaxWords));

  // The NUL in the last byte is left standing. The single word of 255 bytes and its NUL then fill
  // the word buffer exactly, so a bound one byte too tight would cut the word.
  std::memset(command, 'y', kCommandStringSize - 1);
  buildArguments(ui::kResultAccept, command, argv, words);
  ASSERT_EQ(wordsOf(argv).size(), 2u);
  EXPECT_EQ(std::string(argv[1]).size(), static_cast<std::size_t>(kCommandStringSize - 1));
}

TEST(BuildArguments, OnlyAnAcceptedMenuReadsTheCommandString) {
  for (int result : {ui::kResultBack, ui::kResultQuit}) {
    char* argv[kArgumentVectorSize];
    char words[kWordBufferSize];
    buildArguments(result, "-msx1", argv, words);
    EXPECT_EQ(wordsOf(argv), std::vector<std::string>{"korb-dos.exe"}) << result;
  }
}

TEST(MainMenu, DrawsItsSixRowsCentred) {
  dos::MemoryConsole& screen = dos::useMemoryConsole();
  MainMenu menu;
  // The widest row has 32 characters; a space and a border on each side make 36 columns, 21 to 56.
  // Top border, title, line, six rows and bottom border make the 10 screen rows, 8 to 17.
  EXPECT_EQ(menu.x1(), 21);
  EXPECT_EQ(menu.x2(), 56);
  EXPECT_EQ(menu.y1(), 8);
  EXPECT_EQ(menu.y2(), 17);
  screen.pushKeys({dos::kKeyEsc});
  menu.setRestoreOnClose(false);
  menu.run();
  // The line character takes several bytes in UTF-8, so the string is built by appending and not
  // from a repeated char.
  EXPECT_EQ(screen.rowText(8, 21, 56), "╔" + [] {
    std::string s;
    for (int i = 0; i < 34; ++i) s += "═";
    return s;
  }() + "╗");
  EXPECT_EQ(screen.rowText(9, 21, 56), "║ MAIN MENU                        ║");
  EXPECT_EQ(screen.rowText(11, 21, 56), "║ Load game (default)[*.rom,*.dsk] ║");
  EXPECT_EQ(screen.rowText(12, 21, 56), "║ Load game (setup)  [*.rom,*.dsk] ║");
  EXPECT_EQ(screen.rowText(16, 21, 56), "║ Quit                             ║");
}

struct RowCase {
  std::vector<int> keys;
  int result;
  std::vector<std::string> arguments;
};

TEST(MainMenu, RowsGiveTheirResultAndArguments) {
  // Typing s selects the first row that begins with it, Start MSX1, and the longer "start m" stays
  // there; Down then moves to Start MSX2. An extended key is two entries, the prefix and its scan
  // code.
  const RowCase cases[] = {
      {{'s', dos::kKeyEnter}, ui::kResultAccept, {"korb-dos.exe", "-msx1"}},
      {{'s', 't', 'a', 'r', 't', ' ', 'm', dos::kKeyEnter}, ui::kResultAccept, {"korb-dos.exe", "-msx1"}},
      {{'s', dos::kExtendedKey, dos::kScanDown, dos::kKeyEnter}, ui::kResultAccept, {"korb-dos.exe", "-msx2+"}},
      {{'q', dos::kKeyEnter}, ui::kResultQuit, {"korb-dos.exe"}},
      {{dos::kKeyEsc}, ui::kResultBack, {"korb-dos.exe"}},
      {{dos::kExtendedKey, dos::kScanF10}, ui::kResultQuit, {"korb-dos.exe"}},
  };
  for (const RowCase& c : cases) {
    dos::MemoryConsole& screen = dos::useMemoryConsole();
    for (int key : c.keys) screen.pushKeys({key});
    MainMenu menu;
    EXPECT_EQ(menu.run(), c.result);
    char* argv[kArgumentVectorSize];
    char words[kWordBufferSize];
    // Must follow run(), whose result decides whether the stored command string is read.
    menu.buildArguments(argv, words);
    EXPECT_EQ(wordsOf(argv), c.arguments);
  }
}

}  // namespace
}  // namespace launcher
