// The emulator options that the user may set: 23 constant entries, each a
// flat sequence of texts ended by a null pointer: title, switch, then label
// and value of every choice in the order they are offered. Beside them, how
// a configuration file's text is read and which choice of an option it
// holds: the setup screen and the emulator's runner read the file alike.
#pragma once

namespace setup {

using OptionEntry = const char* const*;

inline constexpr int kOptionCount = 23;

// The longest switch directly followed by a value ("-soundquality " and one
// digit), and the longest text of all options at their longest values, each
// closed by a space and a line feed. The table is checked against both.
inline constexpr int kLongestOptionString = 15;
inline constexpr int kLongestConfigText = 281;

// The configuration file, which lies in the start directory.
inline constexpr const char* kConfigFileName = "KORB-DOS.CFG";
// Only the first 512 bytes of the configuration file are read.
inline constexpr int kConfigTextLimit = 512;
// What the setup screen writes back always fits where the file's text is kept.
static_assert(kLongestConfigText <= kConfigTextLimit);

extern const char* const kEmulationModelOption[];
extern const char* const kMegaromMapperOption[];
extern const char* const kRamOption[];
extern const char* const kVramOption[];
extern const char* const kVideoModeOption[];
extern const char* const kChipsetOption[];
extern const char* const kVgaModeSwitchOption[];
extern const char* const kAudioModeOption[];
extern const char* const kVolumeOption[];
extern const char* const kSccEmulationOption[];
extern const char* const kFmPacEmulationOption[];
extern const char* const kSbSoundQualityOption[];
extern const char* const kAwe32StereoPanningOption[];
extern const char* const kAwe32ReverbLevelOption[];
extern const char* const kAwe32ChorusLevelOption[];
extern const char* const kInterruptFrequencyOption[];
extern const char* const kSynchronisationModeOption[];
extern const char* const kVdpScreenAdjustmentOption[];
extern const char* const kScreenRefreshDelayOption[];
extern const char* const kZ80CpuSpeedOption[];
extern const char* const kInterruptsOption[];
extern const char* const kJoystickEmuOption[];
extern const char* const kJoystickButtonsOption[];

// All entries in setup order: the setup screen's rows and the configuration
// file's lines follow it.
extern const OptionEntry kSetupOptions[kOptionCount];

// The rows of an option's menu: row 1 is its default, row k >= 2 its
// choice k - 1.
inline constexpr int kDefaultRow = 1;
const char* optionTitle(OptionEntry entry);
const char* optionSwitch(OptionEntry entry);
// The default row and one row a choice.
int optionRowCount(OptionEntry entry);
// The label and the value of the choice of row 2 to optionRowCount.
const char* optionRowLabel(OptionEntry entry, int row);
const char* optionRowValue(OptionEntry entry, int row);
// The row of the choice that a normalised configuration text gives the
// option: its switch followed by one of its values; else the default row.
int optionRowInText(OptionEntry entry, const char* text);

// Turns every run of bytes 0-31 and 128-255 (line ends, tabs, end-of-file
// marks) into one space and the letters into lower case, in place, and ends
// the result with a NUL: it is never longer than the `length` bytes it came
// from, so text needs room for length + 1 bytes.
void normaliseConfiguration(char* text, int length);
// The first kConfigTextLimit bytes of the configuration file at the DOS path
// `path`, normalised, into `text` (room for kConfigTextLimit + 1 bytes);
// empty where the file cannot be opened: a missing file reads as empty.
void readConfiguration(const char* path, char* text);

}  // namespace setup
