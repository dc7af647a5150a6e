// What the emulators that this program starts by fork have in common,
// DOSBox and openMSX: found in PATH, drawing in a window of their own where
// there is a graphical display, their output then in a log of their own,
// and ended with this process however it ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace dos {

// A regular file that this user may run.
bool isProgramFile(const std::string& path);

// The executable `name` in the first absolute entry of PATH (else of the
// system's default path) that holds one; empty where none does. A relative
// entry would find a file of the current directory, which holds the user's
// games.
std::string findInPath(std::string_view name);

// DISPLAY or WAYLAND_DISPLAY is set: an emulator draws in a window of its
// own.
bool hasGraphicalDisplay();

// Where an emulator's messages go while it draws in a window of its own:
// $XDG_STATE_HOME/lumo/`name`, by default ~/.local/state/lumo/`name`; empty
// when neither can be told.
std::string emulatorLogPath(std::string_view name);

// The log `name`, made anew for this launch (a new file, mode 0600, put in
// the old one's place, so that nothing another name shares with the old one
// is touched), open for writing; /dev/null where it cannot be made.
int openEmulatorLog(std::string_view name);

// How the child is set up between fork and exec.
struct ChildSignals {
  // Sent to the child when this process ends, however it ends (a SIGKILL
  // included, which no handler sees).
  int parentDeath = 0;
  // Ignored by the child from its start; every other signal has its default
  // action, and none is blocked.
  std::vector<int> ignored;
};

// Starts `path` with `arguments` (entry 0 its name) and the caller's
// environment, its standard output and error going to `output` where that is
// not -1: 0 and its process in `child`, or the errno of a failed start. A
// child that finds this process already gone ends at once.
int startEmulator(const std::string& path, std::vector<std::string>& arguments, int output,
                  const ChildSignals& signals, pid_t& child);

}  // namespace dos
