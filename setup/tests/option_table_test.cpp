/*
 * Compares the constant option table with a second list of titles, switches and choice counts,
 * then spot-checks labels and values. The last test covers a rule that reading the configuration
 * depends on: within an entry, no value may be the beginning of a later one. A change to the
 * table's order, titles or number of choices has to be repeated in the list here.
 */
#include "setup/option_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace setup {
namespace {

// `choices` counts label and value pairs; the default row is not among them, as the table does not
// hold it.
struct EntryCase {
  OptionEntry entry;
  const char* title;
  const char* switchText;
  int choices;
};

// Titles with their trailing spaces: they set the width of the option menus.
const EntryCase kEntries[kOptionCount] = {
    {kEmulationModelOption, "EMULATION MODEL  ", "-msx", 3},
    {kMegaromMapperOption, "MEGAROM MAPPER TYPE  ", "-rom ", 6},
    {kRamOption, "RAM          ", "-ram ", 6},
    {kVramOption, "VRAM         ", "-vram ", 6},
    {kVideoModeOption, "VIDEO MODE  ", "-video ", 4},
    {kChipsetOption, "CHIPSET      ", "-chipset ", 3},
    {kVgaModeSwitchOption, "VGA MODE SWITCH  ", "-modeswitch ", 2},
    {kAudioModeOption, "AUDIO MODE   ", "-sound ", 7},
    {kVolumeOption, "VOLUME       ", "-volume ", 3},
    {kSccEmulationOption, "SCC EMULATION  ", "-scc ", 2},
    {kFmPacEmulationOption, "FM-PAC EMULATION  ", "-fmpac ", 4},
    {kSbSoundQualityOption, "SB SOUND QUALITY  ", "-soundquality ", 5},
    {kAwe32StereoPanningOption, "AWE32 STEREO PANNING  ", "-stereo ", 5},
    {kAwe32ReverbLevelOption, "AWE32 REVERB LEVEL  ", "-reverb ", 5},
    {kAwe32ChorusLevelOption, "AWE32 CHORUS LEVEL  ", "-chorus ", 5},
    {kInterruptFrequencyOption, "INTERRUPT FREQUENCY", "-ifreq ", 2},
    {kSynchronisationModeOption, "SYNCHRONISATION MODE", "-sync ", 2},
    {kVdpScreenAdjustmentOption, "VDP SCREEN ADJUSTMENT", "-adjust ", 4},
    {kScreenRefreshDelayOption, "SCREEN REFRESH DELAY  ", "-linedelay ", 4},
    {kZ80CpuSpeedOption, "Z80 CPU SPEED  ", "-cpuspeed ", 5},
    {kInterruptsOption, "INTERRUPTS  ", "-uperiod ", 4},
    {kJoystickEmuOption, "JOYSTICK EMU  ", "-joystick ", 3},
    {kJoystickButtonsOption, "JOYSTICK BUTTONS  ", "-swapbuttons ", 2},
};

// Counts title and switch too, and relies on the null pointer that ends every entry.
int textCount(OptionEntry entry) {
  int n = 0;
  while (entry[n] != nullptr) ++n;
  return n;
}

TEST(OptionTable, EntriesInSetupOrderWithTheirTitlesSwitchesAndChoices) {
  int choices = 0;
  for (int i = 0; i < kOptionCount; ++i) {
    const EntryCase& c = kEntries[i];
    // Compares addresses, so this checks the order of kSetupOptions and not just equal texts.
    EXPECT_EQ(kSetupOptions[i], c.entry) << c.title;
    EXPECT_STREQ(c.entry[0], c.title);
    EXPECT_STREQ(c.entry[1], c.switchText);
    // Title and switch make two texts and each choice two more: RAM with 6 choices has 14.
    EXPECT_EQ(textCount(c.entry), 2 + 2 * c.choices) << c.title;
    // The setup screen pads titles to 23 characters, so a shorter title always leaves a space
    // before the label. The longest here have 22.
    EXPECT_LT(std::strlen(c.title), 23u) << c.title;
    choices += c.choices;
  }
  EXPECT_EQ(choices, 92);
}

// Values out of label order, and values that end in a space.
TEST(OptionTable, ValuesAsTheEmulatorTakesThem) {
  struct ValueCase {
    OptionEntry entry;
    int choice;
    const char* label;
    const char* value;
  };
  const ValueCase cases[] = {
      {kEmulationModelOption, 3, "MSX 2+", "2+ "},
      {kMegaromMapperOption, 3, "konami4 8kb", "3"},
      {kMegaromMapperOption, 4, "konami5 8kb", "2"},
      {kRamOption, 5, "256k", "16 "},
      {kChipsetOption, 1, "detect", "255"},
      {kAudioModeOption, 1, "detect", "255"},
      {kAudioModeOption, 4, "adlib", "2"},
      {kVolumeOption, 1, "maximum", "15"},
      {kAwe32StereoPanningOption, 5, "full stereo", "100 "},
      {kInterruptFrequencyOption, 1, "PAL  50hz", "50"},
      {kVdpScreenAdjustmentOption, 1, "dont emulate", "0"},
      {kZ80CpuSpeedOption, 1, "200%", "200"},
      {kInterruptsOption, 4, "10/scr-update", "10 "},
      {kJoystickButtonsOption, 1, "dont swap", "0"},
  };
  for (const ValueCase& c : cases) {
    // Choices count from 1, so the fifth RAM choice has its label "256k" at index 10 and its value
    // "16 " at index 11.
    EXPECT_STREQ(c.entry[2 * c.choice], c.label);
    EXPECT_STREQ(c.entry[2 * c.choice + 1], c.value) << c.label;
  }
}

// Values are recognised by the first that fits over its own length, so no
// value may begin a value that comes after it in its entry.
TEST(OptionTable, NoValueBeginsALaterOne) {
  for (OptionEntry entry : kSetupOptions) {
    int n = textCount(entry);
    // Values stand at the odd indexes from 3 on. In the RAM entry the space in "1 " keeps it from
    // beginning "16 "; without it, "-ram 16 " would be read as 16k. The reverse order is allowed,
    // since a longer value that comes first is also tried first.
    for (int i = 3; i < n; i += 2) {
      for (int j = i + 2; j < n; j += 2) {
        EXPECT_NE(std::strncmp(entry[j], entry[i], std::strlen(entry[i])), 0)
            << entry[0] << ": " << entry[i] << " begins " << entry[j];
      }
    }
  }
}

}  // namespace
}  // namespace setup
