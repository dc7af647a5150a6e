// The launcher's top level: the start directory and the configuration
// file's path, the main loop that shows a new main menu on every pass, and
// the launch of the emulator in the start directory.
#pragma once

#include <string>

#include "dos/drives.h"
#include "launcher/main_menu.h"

namespace launcher {

inline constexpr const char* kBanner = "Lumo (by Vodrek)";

class Launcher {
 public:
  // Reads the start directory and forms the configuration file's path from
  // it. False, with a one-line reason in `error`, when the start directory's
  // DOS form or that path does not fit its buffer: every launch and the
  // configuration file depend on it, so the program cannot run there.
  bool startUp(std::string& error);
  // The main loop, then the end sequence; returns the exit status.
  int run();

  const char* startDirectory() const { return startDirectory_; }

 private:
  // Runs the emulator; when it cannot start, says why in a window, and when
  // its run kept what the emulator wrote, says where, and returns that
  // window's result; else returns ui::kResultBack.
  int launch();
  void end();

  char savedDirectory_[dos::kPathSize] = {};
  char startDirectory_[dos::kPathSize] = {};
  char wordBuffer_[kWordBufferSize] = {};
  char* arguments_[kArgumentVectorSize] = {};
};

}  // namespace launcher
