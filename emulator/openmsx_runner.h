// openMSX, the MSX emulator that Debian ships, in the place of a
// korb-dos.exe that is not there: the launch's words (the game, a disk
// image, the model and the mapper) and the options of the configuration
// file that openMSX has become its arguments, so that it plays as the
// emulator would with the same choices. It draws in a window of its own and
// runs on a private copy of the user's settings (openmsx_settings.h).
#pragma once

#include <sys/types.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "emulator/openmsx_settings.h"
#include "emulator/spawn_failure.h"

namespace dos {

// The MSX generations that a machine file's <info><type> names.
enum class MsxModel { kNone, kMsx1, kMsx2, kMsx2Plus };

// Where openMSX keeps its files.
struct OpenmsxData {
  std::string user;    // $OPENMSX_USER_DATA, else $OPENMSX_HOME/share, else ~/.openMSX/share
  std::string system;  // $OPENMSX_SYSTEM_DATA, else /usr/share/openmsx
};
OpenmsxData openmsxData();

// What a machine's file says of it: machines/NAME.xml or
// machines/NAME/hardwareconfig.xml, the user's before the system's.
struct MachineFacts {
  bool found = false;
  MsxModel model = MsxModel::kNone;
  bool cbios = false;  // one of the free machines, which have no disk drive
};
MachineFacts machineFacts(const OpenmsxData& data, const std::string& name);

// The default_machine of the user's settings, else of the system's, else
// C-BIOS_MSX2+.
std::string defaultMachine(const OpenmsxData& data);

// What openMSX is told for one launch.
struct OpenmsxLaunch {
  std::vector<std::string> arguments;  // after its name, but for -setting
  std::set<std::string> perRunSettings;  // the settings that the arguments set
  // A disk image on a machine without a disk drive: nothing may start.
  bool diskRefused = false;
  bool defaultOfAnotherModel = false;  // openMSX's default machine is no C-BIOS one, but of another model
};

// The launch of the words after the emulator's name (`words`, host paths in
// the place of DOS paths) and the normalised configuration text
// `configText`: each word and option one argument, no text of a file name
// ever in a command.
OpenmsxLaunch openmsxLaunch(const std::vector<std::string>& words, const char* configText,
                            const OpenmsxData& data);

// The openmsx executable found in PATH; empty where none is.
std::string findOpenmsx();

// One run of openMSX in the place of the emulator. `prepare` reads the
// configuration file of the current directory and makes the settings'
// copy, `start` starts openMSX, and `cleanUp`, once it has ended, puts
// back what changed in the copy.
class OpenmsxRun {
 public:
  OpenmsxRun();
  // Cleans up, if that has not been done.
  ~OpenmsxRun();
  OpenmsxRun(const OpenmsxRun&) = delete;
  OpenmsxRun& operator=(const OpenmsxRun&) = delete;

  // For the words after the emulator's name. kNone, or why nothing may
  // start: kNoDisplay, kNoDiskDrive, kSettingsNotCopied; `report` says
  // what goes with it.
  SpawnFailure prepare(const std::string& openmsx, const std::vector<std::string>& words, SpawnReport& report);
  const std::vector<std::string>& arguments() const { return arguments_; }
  // Starts openMSX as prepared, its output in its log: 0 and its process
  // in `child`, or the errno of a failed start. openMSX gets SIGTERM when
  // this process ends, however it ends; the signals of the terminal never
  // reach it.
  int start(pid_t& child);
  // Once openMSX has ended with `status` (waitpid's): the settings put back.
  // kOpenmsxFailed, with its text in `report`, where it ended with another
  // status than 0 after a "Fatal error:" line; else kNone.
  SpawnFailure finish(int status, SpawnReport& report);
  void cleanUp();

 private:
  std::string openmsx_;
  std::vector<std::string> arguments_;
  std::set<std::string> perRunSettings_;
  OpenmsxData data_;
  bool defaultOfAnotherModel_ = false;
  std::unique_ptr<OpenmsxSettingsCopy> settings_;
};

// The host path of the settings the last launch's openMSX run could not put
// back into the user's file (empty: none), for the FILES KEPT window.
const std::string& lastKeptOpenmsxSettings();

}  // namespace dos
