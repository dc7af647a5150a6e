// The emulator options that the user may set: 23 constant entries, each a
// flat sequence of texts ended by a null pointer: title, switch, then label
// and value of every choice in the order they are offered.
#pragma once

namespace setup {

using OptionEntry = const char* const*;

inline constexpr int kOptionCount = 23;

// The longest switch directly followed by a value ("-soundquality " and one
// digit), and the longest text of all options at their longest values, each
// closed by a space and a line feed. The table is checked against both.
inline constexpr int kLongestOptionString = 15;
inline constexpr int kLongestConfigText = 281;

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

}  // namespace setup
