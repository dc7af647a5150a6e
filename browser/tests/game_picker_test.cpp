#include "browser/game_picker.h"

#include <cstring>
#include <string>

#include "browser/tests/browser_fixture.h"

namespace browser::testing {
namespace {

// What the command string holds before a picker writes into it.
constexpr const char* kUntouched = "untouched";

class GamePickerTest : public BrowserTest {
 protected:
  GamePickerTest() {
    makeFile("games/Aleste.dsk", 737280);
    makeFile("games/knight.rom", 131072);
    makeFile("games/readme.txt", 100);
    makeFile("ROMS.DSK/penguin.rom", 32768);
    EXPECT_EQ(dos::chdir("D:\\GAMES"), 0);
    std::strcpy(command, kUntouched);
  }

  // Runs the picker on the keys pushed so far and asks it for its argument.
  int pick(GamePicker& picker) {
    const int result = picker.run();
    picker.writeCommandArgument(command);
    return result;
  }

  char command[kCommandStringSize] = {};
};

TEST_F(GamePickerTest, OpensOnTheCurrentDirectoryWithDiskAndCartridgeImages) {
  GamePicker picker;
  EXPECT_STREQ(picker.text(), "D:\\GAMES\\");
  EXPECT_EQ(rows(picker), (std::vector<std::string>{"[D:]", "..             <UP--DIR>",
                                                    "aleste.dsk        737280", "knight.rom        131072"}));
}

TEST_F(GamePickerTest, GameArgumentOfADiskImageAndOfACartridge) {
  struct Case {
    const char* directory;
    const char* row;
    const char* argument;
  };
  const Case cases[] = {
      {"D:\\GAMES", "aleste.dsk        737280", "-diska D:\\GAMES\\aleste.dsk"},
      {"D:\\GAMES", "knight.rom        131072", "D:\\GAMES\\knight.rom"},
      // Directories are in upper case, so they never make a disk image.
      {"D:\\ROMS.DSK", "penguin.rom        32768", "D:\\ROMS.DSK\\penguin.rom"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(dos::chdir(c.directory), 0);
    GamePicker picker;
    select(picker, c.row);
    screen.pushKeys({dos::kKeyEnter});
    EXPECT_EQ(pick(picker), ui::kResultAccept);
    EXPECT_STREQ(command, c.argument);
  }
}

TEST_F(GamePickerTest, NothingIsWrittenUnlessAFileWasChosen) {
  GamePicker back;
  screen.pushKeys({dos::kKeyEsc});
  EXPECT_EQ(pick(back), ui::kResultBack);
  GamePicker quit;
  screen.pushExtended(dos::kScanF10);
  EXPECT_EQ(pick(quit), ui::kResultQuit);
  SetupGamePicker setupBack;
  screen.pushKeys({dos::kKeyEsc});
  EXPECT_EQ(pick(setupBack), ui::kResultBack);
  EXPECT_STREQ(command, kUntouched);
}

// Keys that choose the cartridge of the listing: End, Enter.
class SetupGamePickerTest : public GamePickerTest {
 protected:
  void chooseCartridge() {
    screen.pushExtended(dos::kScanEnd);
    screen.pushKeys({dos::kKeyEnter});
  }
  // Moves down `rows` rows in an option menu and accepts.
  void answer(int rows) {
    pushDown(rows);
    screen.pushKeys({dos::kKeyEnter});
  }
};

TEST_F(SetupGamePickerTest, BothChoicesFollowTheGameArgument) {
  const struct {
    const char* row;
    int model;   // rows down in the model menu
    int mapper;  // and in the mapper menu
    const char* argument;
  } cases[] = {
      // MSX 2 and konami 16kb; the model's option string ends in a space of
      // its own.
      {"knight.rom        131072", 2, 2, "D:\\GAMES\\knight.rom -msx2  -rom 1"},
      // A disk image is asked both questions too: MSX 2+ and konami 8kb.
      {"aleste.dsk        737280", 3, 1, "-diska D:\\GAMES\\aleste.dsk -msx2+  -rom 0"},
      // The defaults give the bare argument.
      {"knight.rom        131072", 0, 0, "D:\\GAMES\\knight.rom"},
  };
  for (const auto& c : cases) {
    SetupGamePicker picker;
    select(picker, c.row);
    screen.pushKeys({dos::kKeyEnter});
    answer(c.model);
    answer(c.mapper);
    EXPECT_EQ(pick(picker), ui::kResultAccept) << c.argument;
    EXPECT_STREQ(command, c.argument);
    EXPECT_EQ(screen.keysLeft(), 0u) << c.argument;
  }
}

TEST_F(SetupGamePickerTest, EscInEitherQuestionGoesBackToTheListing) {
  SetupGamePicker picker;
  chooseCartridge();
  screen.pushKeys({dos::kKeyEsc});  // in the model menu
  chooseCartridge();
  answer(1);
  screen.pushKeys({dos::kKeyEsc});  // in the mapper menu
  // Back on the listing, unchanged: the cartridge row is still selected.
  screen.pushKeys({dos::kKeyEnter});
  answer(0);  // each question opens on its default row again
  answer(0);
  EXPECT_EQ(pick(picker), ui::kResultAccept);
  EXPECT_STREQ(command, "D:\\GAMES\\knight.rom");
  EXPECT_EQ(screen.keysLeft(), 0u);
}

TEST_F(SetupGamePickerTest, EscInAQuestionThenEscInTheListingWritesNothing) {
  SetupGamePicker picker;
  chooseCartridge();
  answer(1);
  screen.pushKeys({dos::kKeyEsc, dos::kKeyEsc});
  EXPECT_EQ(pick(picker), ui::kResultBack);
  EXPECT_STREQ(command, kUntouched);
}

TEST_F(SetupGamePickerTest, F10InEitherQuestionEndsWithQuit) {
  for (int answered = 0; answered < 2; ++answered) {
    SetupGamePicker picker;
    chooseCartridge();
    if (answered == 1) answer(1);
    screen.pushExtended(dos::kScanF10);
    EXPECT_EQ(pick(picker), ui::kResultQuit) << answered;
    EXPECT_STREQ(command, kUntouched);
    EXPECT_EQ(screen.keysLeft(), 0u);
  }
}

TEST_F(SetupGamePickerTest, BrowsingInTheSetupPickerAsksNothing) {
  SetupGamePicker picker;
  select(picker, "..             <UP--DIR>");
  screen.pushKeys({dos::kKeyEnter, dos::kKeyEsc});
  EXPECT_EQ(pick(picker), ui::kResultBack);
  EXPECT_STREQ(picker.text(), "D:\\");
  EXPECT_EQ(cwd(), "d:/");
}

}  // namespace
}  // namespace browser::testing
