#include "emulator/openmsx_runner.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "emulator/forked_emulator.h"
#include "setup/option_table.h"

namespace dos {
namespace {

constexpr std::string_view kDefaultSystemData = "/usr/share/openmsx";
constexpr std::string_view kUserDataInHome = "share";
constexpr std::string_view kDefaultHome = ".openMSX";
constexpr std::string_view kSettingsName = "settings.xml";
constexpr std::string_view kSystemRomsName = "systemroms";
constexpr std::string_view kLogName = "openmsx.log";
constexpr std::string_view kCbiosManufacturer = "C-BIOS";
constexpr std::string_view kFallbackMachine = "C-BIOS_MSX2+";
constexpr std::string_view kNtscSuffix = "_JP";
constexpr std::string_view kNtscFrequency = "60";
constexpr std::string_view kFatalError = "Fatal error: ";
// openMSX says what stopped it in a few lines at its start; a log longer
// than this is read no further.
constexpr std::size_t kLongestLogRead = 1 << 20;
// The Z80's clock in an MSX, in Hz, that a speed in per cent scales.
constexpr long kZ80Hertz = 3579545;
constexpr long kPerCent = 100;

// The C-BIOS machine of each model, and the type its machine file gives; in
// the order of the EMULATION MODEL option's choices.
struct ModelNames {
  MsxModel model;
  std::string_view word;  // the launch's switch
  std::string_view type;  // <info><type>
  std::string_view cbios;
};
constexpr ModelNames kModels[] = {
    {MsxModel::kMsx1, "-msx1", "MSX", "C-BIOS_MSX1"},
    {MsxModel::kMsx2, "-msx2", "MSX2", "C-BIOS_MSX2"},
    {MsxModel::kMsx2Plus, "-msx2+", "MSX2+", "C-BIOS_MSX2+"},
};

// The options of the configuration file that openMSX has, as it knows
// them: each choice's openMSX commands and the settings they set.
struct OptionCommands {
  std::vector<std::string> commands;
  std::vector<std::string> settings;
};

// The keyboard's joystick fires with two keys; swapped in one command, so
// that no text of the user's settings is ever made into a command.
constexpr std::string_view kSwapButtons =
    "apply {{} {set a [set ::keyjoystick1.triga]; set ::keyjoystick1.triga [set ::keyjoystick1.trigb];"
    " set ::keyjoystick1.trigb $a}}";

std::string_view trimmed(std::string_view value) {
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  return value;
}

std::string set(std::string_view setting, std::string_view value) {
  return "set " + std::string(setting) + " " + std::string(value);
}

// What openMSX does for the choice `value` of `entry` (its value without a
// trailing space); nothing for the options it has no equal of.
OptionCommands optionCommands(setup::OptionEntry entry, std::string_view value) {
  if (entry == setup::kVolumeOption) {
    const std::string_view volume = value == "15" ? "100" : value == "10" ? "67" : "0";
    return {{set("master_volume", volume)}, {"master_volume"}};
  }
  if (entry == setup::kAudioModeOption && value == "0") return {{set("mute", "on")}, {"mute"}};
  if (entry == setup::kSccEmulationOption && value == "0") return {{set("SCC_volume", "0")}, {"SCC_volume"}};
  if (entry == setup::kVideoModeOption) return {{set("scale_factor", value == "2" ? "2" : "1")}, {"scale_factor"}};
  if (entry == setup::kSynchronisationModeOption) {
    return {{set("vsync", value == "1" ? "on" : "off")}, {"vsync"}};
  }
  if (entry == setup::kZ80CpuSpeedOption) {
    const long hertz = kZ80Hertz * std::atol(std::string(value).c_str()) / kPerCent;
    return {{set("z80_freq_locked", "false"), set("z80_freq", std::to_string(hertz))},
            {"z80_freq_locked", "z80_freq"}};
  }
  if (entry == setup::kInterruptsOption) {
    return {{set("minframeskip", std::to_string(std::atol(std::string(value).c_str()) - 1))}, {"minframeskip"}};
  }
  if (entry == setup::kJoystickEmuOption && value != "0") {
    return {{std::string("plug ") + (value == "1" ? "joyporta" : "joyportb") + " keyjoystick1"}, {}};
  }
  if (entry == setup::kJoystickButtonsOption && value == "1") {
    return {{std::string(kSwapButtons)}, {"keyjoystick1.triga", "keyjoystick1.trigb"}};
  }
  return {};
}

// The value the text gives an option, without its trailing space; empty
// for its default row.
std::string_view optionValue(setup::OptionEntry entry, const char* text) {
  const int row = setup::optionRowInText(entry, text);
  return row == setup::kDefaultRow ? std::string_view() : trimmed(setup::optionRowValue(entry, row));
}

MsxModel modelOfType(std::string_view type) {
  for (const ModelNames& names : kModels) {
    if (names.type == type) return names.model;
  }
  return MsxModel::kNone;
}

const ModelNames* namesOf(MsxModel model) {
  for (const ModelNames& names : kModels) {
    if (names.model == model) return &names;
  }
  return nullptr;
}

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string homeDirectory() {
  std::string home = variable("HOME");
  if (!home.empty()) return home;
  const passwd* user = getpwuid(getuid());
  return user != nullptr && user->pw_dir != nullptr ? std::string(user->pw_dir) : std::string();
}

std::string defaultMachineIn(const std::string& settingsFile) {
  XmlElement document;
  std::string error;
  if (!readXmlFile(settingsFile, document, error)) return std::string();
  const std::string* machine = settingValue(document, "default_machine");
  return machine != nullptr ? *machine : std::string();
}

// The text of openMSX's first "Fatal error:" line in its log, after that
// beginning; empty where there is none.
std::string fatalErrorIn(const std::string& log) {
  int fd = open(log.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::string bytes(kLongestLogRead, '\0');
  ssize_t got = read(fd, bytes.data(), bytes.size());
  close(fd);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line = std::string_view(bytes).substr(start, end - start);
    if (line.starts_with(kFatalError)) return std::string(trimmed(line.substr(kFatalError.size())));
    start = end + 1;
  }
  return std::string();
}

std::string keptSettings;

}  // namespace

OpenmsxData openmsxData() {
  OpenmsxData data;
  data.user = variable("OPENMSX_USER_DATA");
  if (data.user.empty()) {
    const std::string home = variable("OPENMSX_HOME");
    data.user = !home.empty() ? home + "/" + std::string(kUserDataInHome)
                              : homeDirectory() + "/" + std::string(kDefaultHome) + "/" + std::string(kUserDataInHome);
  }
  data.system = variable("OPENMSX_SYSTEM_DATA");
  if (data.system.empty()) data.system = kDefaultSystemData;
  return data;
}

MachineFacts machineFacts(const OpenmsxData& data, const std::string& name) {
  MachineFacts facts;
  for (const std::string& root : {data.user, data.system}) {
    for (const std::string& file : {root + "/machines/" + name + ".xml",
                                    root + "/machines/" + name + "/hardwareconfig.xml"}) {
      XmlElement machine;
      std::string error;
      if (!readXmlFile(file, machine, error)) continue;
      facts.found = true;
      if (const XmlElement* info = machine.child("info")) {
        if (const XmlElement* type = info->child("type")) facts.model = modelOfType(type->text);
        if (const XmlElement* maker = info->child("manufacturer")) facts.cbios = maker->text == kCbiosManufacturer;
      }
      return facts;
    }
  }
  return facts;
}

std::string defaultMachine(const OpenmsxData& data) {
  for (const std::string& root : {data.user, data.system}) {
    std::string machine = defaultMachineIn(root + "/" + std::string(kSettingsName));
    if (!machine.empty()) return machine;
  }
  return std::string(kFallbackMachine);
}

OpenmsxLaunch openmsxLaunch(const std::vector<std::string>& words, const char* configText,
                            const OpenmsxData& data) {
  // The launch's words: the game, a disk image, the model, the mapper.
  std::string game;
  bool disk = false;
  std::string mapper;
  MsxModel model = MsxModel::kNone;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "-diska" || word == "-rom") {
      if (i + 1 == words.size()) break;
      if (word == "-rom") {
        mapper = words[++i];
        continue;
      }
      game = words[++i];
      disk = true;
    } else if (const auto* names = std::find_if(std::begin(kModels), std::end(kModels),
                                                [&](const ModelNames& n) { return n.word == word; });
               names != std::end(kModels)) {
      if (model == MsxModel::kNone) model = names->model;
    } else if (!word.starts_with('-') && game.empty()) {
      game = word;
    }
  }
  // The configuration file's model and mapper where the launch gives none,
  // as the emulator takes its file's switches for every game.
  if (model == MsxModel::kNone) {
    const int row = setup::optionRowInText(setup::kEmulationModelOption, configText);
    if (row != setup::kDefaultRow) model = kModels[row - 2].model;
  }
  if (mapper.empty()) mapper = optionValue(setup::kMegaromMapperOption, configText);
  const bool ntsc = optionValue(setup::kInterruptFrequencyOption, configText) == kNtscFrequency;

  OpenmsxLaunch launch;
  const std::string byDefault = defaultMachine(data);
  const MachineFacts defaultFacts = machineFacts(data, byDefault);
  std::string machine;
  if (model != MsxModel::kNone) {
    machine = defaultFacts.found && defaultFacts.model == model
                  ? byDefault
                  : std::string(namesOf(model)->cbios) + (ntsc ? std::string(kNtscSuffix) : std::string());
    launch.arguments = {"-machine", machine};
  }
  launch.defaultOfAnotherModel =
      model != MsxModel::kNone && defaultFacts.found && !defaultFacts.cbios && defaultFacts.model != model;
  if (disk) {
    launch.diskRefused = (machine.empty() ? defaultFacts : machineFacts(data, machine)).cbios;
    launch.arguments.insert(launch.arguments.end(), {"-diska", game});
  } else if (!game.empty()) {
    launch.arguments.insert(launch.arguments.end(), {"-cart", game});
    if (!mapper.empty()) launch.arguments.insert(launch.arguments.end(), {"-romtype", mapper});
  }
  for (setup::OptionEntry entry : setup::kSetupOptions) {
    const std::string_view value = optionValue(entry, configText);
    if (value.empty()) continue;
    OptionCommands option = optionCommands(entry, value);
    for (std::string& command : option.commands) launch.arguments.insert(launch.arguments.end(), {"-command", command});
    launch.perRunSettings.insert(option.settings.begin(), option.settings.end());
  }
  return launch;
}

std::string findOpenmsx() { return findInPath("openmsx"); }

// Every launch says anew whether it kept openMSX's settings.
OpenmsxRun::OpenmsxRun() { keptSettings.clear(); }

OpenmsxRun::~OpenmsxRun() { cleanUp(); }

SpawnFailure OpenmsxRun::prepare(const std::string& openmsx, const std::vector<std::string>& words,
                                 SpawnReport& report) {
  if (!hasGraphicalDisplay()) return SpawnFailure::kNoDisplay;
  char configText[setup::kConfigTextLimit + 1];
  setup::readConfiguration(setup::kConfigFileName, configText);
  data_ = openmsxData();
  OpenmsxLaunch launch = openmsxLaunch(words, configText, data_);
  defaultOfAnotherModel_ = launch.defaultOfAnotherModel;
  report.defaultOfAnotherModel = defaultOfAnotherModel_;
  if (launch.diskRefused) return SpawnFailure::kNoDiskDrive;
  auto settings = std::make_unique<OpenmsxSettingsCopy>();
  std::string error;
  if (!settings->make(data_.user + "/" + std::string(kSettingsName), data_.system + "/" + std::string(kSettingsName),
                      error)) {
    report.text = error;
    return SpawnFailure::kSettingsNotCopied;
  }
  openmsx_ = openmsx;
  arguments_ = {openmsx_, "-setting", settings->path()};
  arguments_.insert(arguments_.end(), launch.arguments.begin(), launch.arguments.end());
  perRunSettings_ = std::move(launch.perRunSettings);
  settings_ = std::move(settings);
  return SpawnFailure::kNone;
}

int OpenmsxRun::start(pid_t& child) {
  const int output = openEmulatorLog(kLogName);
  // On SIGHUP openMSX ends at once and loses the cartridge's saves; on
  // SIGTERM it writes them. The terminal's signals reach this process,
  // which passes them on as SIGTERM.
  const int error = startEmulator(openmsx_, arguments_, output, {SIGTERM, {SIGHUP, SIGINT, SIGQUIT}}, child);
  if (output >= 0) close(output);
  return error;
}

SpawnFailure OpenmsxRun::finish(int status, SpawnReport& report) {
  cleanUp();
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 0) return SpawnFailure::kNone;
  const std::string log = emulatorLogPath(kLogName);
  report.text = log.empty() ? std::string() : fatalErrorIn(log);
  if (report.text.empty()) return SpawnFailure::kNone;
  report.systemRoms = data_.user + "/" + std::string(kSystemRomsName);
  report.defaultOfAnotherModel = defaultOfAnotherModel_;
  return SpawnFailure::kOpenmsxFailed;
}

void OpenmsxRun::cleanUp() {
  if (!settings_) return;
  keptSettings = settings_->mergeBack(perRunSettings_);
  settings_.reset();
}

const std::string& lastKeptOpenmsxSettings() { return keptSettings; }

}  // namespace dos
