/*
 * Holds the setup options as flat arrays of texts ended by a null, and finds which choice of an
 * option a configuration text names. The title and switch fill the place of the default row, so a
 * choice's row number and its index in the array follow from each other. readConfiguration brings
 * a file's text into the form that optionRowInText searches: lower case, with control and high
 * bytes turned into spaces. Compile-time passes over the same tables hold the header's size
 * constants to the real lengths.
 */
#include "setup/option_table.h"

#include <cstring>
#include <string>

#include "dos/dos_string.h"
#include "dos/file_io.h"

namespace setup {

// Titles keep their trailing spaces: an option menu is as wide as its widest
// text, the title included.
constexpr const char* const kEmulationModelOption[] = {
    "EMULATION MODEL  ", "-msx",
    "MSX 1", "1 ",
    "MSX 2", "2 ",
    "MSX 2+", "2+ ",
    nullptr};

// Rows stand in menu order, not in order of value: konami4 gives 3 and the row after it gives 2.
// The value has to come from the table, not from the row number.
constexpr const char* const kMegaromMapperOption[] = {
    "MEGAROM MAPPER TYPE  ", "-rom ",
    "konami 8kb", "0",
    "konami 16kb", "1",
    "konami4 8kb", "3",
    "konami5 8kb", "2",
    "ascii 8kb", "4",
    "ascii 16kb", "5",
    nullptr};

// Values count units of 16k, so 64k is 4 and 512k is 32. Their trailing space is part of the
// match: without it "1" would fit the start of "16" and 256k would be read as 16k.
constexpr const char* const kRamOption[] = {
    "RAM          ", "-ram ",
    "16k", "1 ",
    "32k", "2 ",
    "64k", "4 ",
    "128k", "8 ",
    "256k", "16 ",
    "512k", "32 ",
    nullptr};

constexpr const char* const kVramOption[] = {
    "VRAM         ", "-vram ",
    "16k", "1 ",
    "32k", "2 ",
    "64k", "4 ",
    "128k", "8 ",
    "256k", "16 ",
    "512k", "32 ",
    nullptr};

constexpr const char* const kVideoModeOption[] = {
    "VIDEO MODE  ", "-video ",
    "(320x200)", "0",
    "(320x240)", "1",
    "(640x480)", "2",
    "(256x212)", "3",
    nullptr};

constexpr const char* const kChipsetOption[] = {
    "CHIPSET      ", "-chipset ",
    "detect", "255",
    "VESA", "0",
    "S3", "1",
    nullptr};

constexpr const char* const kVgaModeSwitchOption[] = {
    "VGA MODE SWITCH  ", "-modeswitch ",
    "not allowed", "0",
    "allowed", "1",
    nullptr};

constexpr const char* const kAudioModeOption[] = {
    "AUDIO MODE   ", "-sound ",
    "detect", "255",
    "no sound", "0",
    "internal speaker", "1",
    "adlib", "2",
    "sound blaster", "3",
    "gravis ultrasound", "4",
    "SB AWE32", "5",
    nullptr};

constexpr const char* const kVolumeOption[] = {
    "VOLUME       ", "-volume ",
    "maximum", "15",
    "medium", "10",
    "quiet", "0",
    nullptr};

constexpr const char* const kSccEmulationOption[] = {
    "SCC EMULATION  ", "-scc ",
    "on", "1",
    "off", "0",
    nullptr};

constexpr const char* const kFmPacEmulationOption[] = {
    "FM-PAC EMULATION  ", "-fmpac ",
    "via OPL2(adlib)", "1",
    "via MPU401(midi)", "2",
    "via MPU401&OPL2", "3",
    "off", "0",
    nullptr};

constexpr const char* const kSbSoundQualityOption[] = {
    "SB SOUND QUALITY  ", "-soundquality ",
    "very high", "5",
    "high", "4",
    "normal", "3",
    "low", "2",
    "very low", "1",
    nullptr};

// The trailing space keeps "10 " from matching "100 ", which stands later in the list.
constexpr const char* const kAwe32StereoPanningOption[] = {
    "AWE32 STEREO PANNING  ", "-stereo ",
    "mono", "0 ",
    "10%", "10 ",
    "50%", "50 ",
    "90%", "90 ",
    "full stereo", "100 ",
    nullptr};

constexpr const char* const kAwe32ReverbLevelOption[] = {
    "AWE32 REVERB LEVEL  ", "-reverb ",
    "none", "0 ",
    "10%", "10 ",
    "50%", "50 ",
    "90%", "90 ",
    "maximum", "100 ",
    nullptr};

constexpr const char* const kAwe32ChorusLevelOption[] = {
    "AWE32 CHORUS LEVEL  ", "-chorus ",
    "none", "0 ",
    "10%", "10 ",
    "50%", "50 ",
    "90%", "90 ",
    "maximum", "100 ",
    nullptr};

// The two spaces after PAL line its frequency up with the NTSC row.
constexpr const char* const kInterruptFrequencyOption[] = {
    "INTERRUPT FREQUENCY", "-ifreq ",
    "PAL  50hz", "50",
    "NTSC 60hz", "60",
    nullptr};

constexpr const char* const kSynchronisationModeOption[] = {
    "SYNCHRONISATION MODE", "-sync ",
    "off", "0",
    "on", "1",
    nullptr};

constexpr const char* const kVdpScreenAdjustmentOption[] = {
    "VDP SCREEN ADJUSTMENT", "-adjust ",
    "dont emulate", "0",
    "emulate horizontal", "1",
    "emulate vertical", "2",
    "fully emulate", "3",
    nullptr};

constexpr const char* const kScreenRefreshDelayOption[] = {
    "SCREEN REFRESH DELAY  ", "-linedelay ",
    "1 scanline", "1",
    "2 scanlines", "2",
    "3 scanlines", "3",
    "5 scanlines", "5",
    nullptr};

constexpr const char* const kZ80CpuSpeedOption[] = {
    "Z80 CPU SPEED  ", "-cpuspeed ",
    "200%", "200",
    "110%", "110",
    "100%", "100",
    "90%", "90",
    "50%", "50",
    nullptr};

// As with the memory sizes, "1 " needs its space because "10 " comes after it.
constexpr const char* const kInterruptsOption[] = {
    "INTERRUPTS  ", "-uperiod ",
    "1/scr-update", "1 ",
    "2/scr-update", "2 ",
    "5/scr-update", "5 ",
    "10/scr-update", "10 ",
    nullptr};

constexpr const char* const kJoystickEmuOption[] = {
    "JOYSTICK EMU  ", "-joystick ",
    "emulate joy1", "1",
    "emulate joy2", "2",
    "no joystick", "0",
    nullptr};

constexpr const char* const kJoystickButtonsOption[] = {
    "JOYSTICK BUTTONS  ", "-swapbuttons ",
    "dont swap", "0",
    "swap", "1",
    nullptr};

// One entry too many does not compile. One too few would leave a null entry, which the
// compile-time passes below cannot read, so that stops the build as well.
constexpr OptionEntry kSetupOptions[kOptionCount] = {
    kEmulationModelOption,      kMegaromMapperOption,      kRamOption,
    kVramOption,                kVideoModeOption,          kChipsetOption,
    kVgaModeSwitchOption,       kAudioModeOption,          kVolumeOption,
    kSccEmulationOption,        kFmPacEmulationOption,     kSbSoundQualityOption,
    kAwe32StereoPanningOption,  kAwe32ReverbLevelOption,   kAwe32ChorusLevelOption,
    kInterruptFrequencyOption,  kSynchronisationModeOption, kVdpScreenAdjustmentOption,
    kScreenRefreshDelayOption,  kZ80CpuSpeedOption,        kInterruptsOption,
    kJoystickEmuOption,         kJoystickButtonsOption,
};

namespace {

// std::strlen cannot be used in a constant expression; the length function of char_traits can.
constexpr int textLength(const char* s) {
  return static_cast<int>(std::char_traits<char>::length(s));
}

// The longest switch and value of an entry.
constexpr int longestOptionString(OptionEntry entry) {
  int longest = 0;
  // i is the index of a value and i - 1 that of its label. The closing null stands where a label
  // would, so the label is tested before the value is read.
  for (int i = 3; entry[i - 1] != nullptr; i += 2) {
    int length = textLength(entry[1]) + textLength(entry[i]);
    if (length > longest) longest = length;
  }
  return longest;
}

constexpr int longestOverAllOptions() {
  int longest = 0;
  for (OptionEntry entry : kSetupOptions) {
    if (longestOptionString(entry) > longest) longest = longestOptionString(entry);
  }
  return longest;
}

// Every option at its longest value, each closed by a space and a line feed.
constexpr int longestConfigText() {
  int total = 0;
  // For the RAM option this is "-ram " and "16 ", 8 characters, and 2 more for the space and line
  // feed: 10.
  for (OptionEntry entry : kSetupOptions) total += longestOptionString(entry) + 2;
  return total;
}

// The longest is "-soundquality " with a one-digit value, 15 characters. A longer switch or value
// stops the build here until the constant is changed, and buffer sizes are derived from that
// constant.
static_assert(longestOverAllOptions() == kLongestOptionString);
static_assert(longestConfigText() == kLongestConfigText);

// An entry holds its title and switch, then a label and a value per choice.
constexpr int kTitleIndex = 0;
constexpr int kSwitchIndex = 1;
constexpr int kFirstLabelIndex = 2;

// Row 2 gives index 2, row 3 gives index 4, and the value follows its label. Row 1 would give 0,
// the title, so callers must pass rows from 2 to optionRowCount.
int labelIndex(int row) { return kFirstLabelIndex + 2 * (row - 2); }

constexpr unsigned char kSpace = ' ';
constexpr unsigned char kFirstPrintable = 32;
constexpr unsigned char kFirstHighByte = 128;

// The space itself, 32, is not a separator here: it is copied like a letter, so a run of spaces
// keeps its length.
bool isSeparator(unsigned char c) { return c < kFirstPrintable || c >= kFirstHighByte; }

}  // namespace

const char* optionTitle(OptionEntry entry) { return entry[kTitleIndex]; }

const char* optionSwitch(OptionEntry entry) { return entry[kSwitchIndex]; }

int optionRowCount(OptionEntry entry) {
  int texts = 0;
  while (entry[texts] != nullptr) ++texts;
  // Two texts make a row, the title and switch standing for the default row. The mapper entry has
  // 14 texts, so 7 rows: the default and six mappers.
  return texts / 2;
}

const char* optionRowLabel(OptionEntry entry, int row) { return entry[labelIndex(row)]; }

const char* optionRowValue(OptionEntry entry, int row) { return entry[labelIndex(row) + 1]; }

// The first place where the switch occurs decides; later ones are not looked at. For "-ram 16 "
// the search passes row 2, whose "1 " differs at the 6, and stops at row 6, 256k. A missing switch
// and an unknown value both give the default row.
int optionRowInText(OptionEntry entry, const char* text) {
  // The text is lower case and so are the switches; a switch's own trailing
  // space keeps "-sound " from matching inside "-soundquality ".
  const char* found = std::strstr(text, optionSwitch(entry));
  if (found == nullptr) return kDefaultRow;
  // The value must follow the switch directly. That is why most switches end in a space, while
  // "-msx" does not and is followed at once by "2+ ".
  const char* candidate = found + std::strlen(optionSwitch(entry));
  // No value of an entry begins a later one, so the first that fits is it.
  for (int row = 2; row <= optionRowCount(entry); ++row) {
    const char* value = optionRowValue(entry, row);
    if (dos::strnicmp(candidate, value, std::strlen(value)) == 0) return row;
  }
  return kDefaultRow;
}

// Works in place: each byte read writes at most one, so out does not overtake in. The closing NUL
// may land at text[length], so the buffer needs length + 1 bytes. "-RAM 4", CR, LF, "-SCC 1"
// becomes "-ram 4 -scc 1".
void normaliseConfiguration(char* text, int length) {
  int out = 0;
  bool inSeparatorRun = false;
  for (int in = 0; in < length; ++in) {
    auto c = static_cast<unsigned char>(text[in]);
    // A NUL byte in the file is a separator too and becomes a space, so it does not end the text
    // early for strstr.
    if (isSeparator(c)) {
      if (!inSeparatorRun) text[out++] = static_cast<char>(kSpace);
      inSeparatorRun = true;
    } else {
      text[out++] = static_cast<char>(dos::tolower(c));
      inSeparatorRun = false;
    }
  }
  text[out] = '\0';
}

void readConfiguration(const char* path, char* text) {
  // Set before the file is opened, so a file that cannot be opened leaves a text without switches
  // and each option falls to its default row.
  text[0] = '\0';
  dos::FILE* file = dos::fopen(path, "rb");
  if (file == nullptr) return;
  // Bytes beyond the limit are not read. fread adds no NUL; normaliseConfiguration writes it, so
  // text must have room for kConfigTextLimit + 1 bytes.
  std::size_t length = dos::fread(text, 1, kConfigTextLimit, file);
  dos::fclose(file);
  normaliseConfiguration(text, static_cast<int>(length));
}

}  // namespace setup
