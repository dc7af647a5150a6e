// The window that says where what the emulator wrote was kept. DOSBox writes
// into a private directory that stands for the game's; what cannot be put
// back from it into the user's directories stays there, and the user must
// be told where, or it would seem lost.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "emulator/private_directory.h"
#include "ui/window.h"

namespace launcher {

class FilesKeptWindow : public ui::Window {
 public:
  // `directory` is the host path of the directory that holds what stays; `files` are the files in it, a row each
  // (Up, Down, PgUp and PgDn scroll a list longer than the window).
  FilesKeptWindow(const std::string& directory, const std::vector<dos::KeptFile>& files);
  // After an openMSX run: `settings` is the host path of its settings,
  // which could not go back into the user's file.
  static std::unique_ptr<FilesKeptWindow> forOpenmsxSettings(const std::string& settings);

 private:
  // What was kept, where, that place's host path, then the files, a row
  // each.
  FilesKeptWindow(const char* what, const char* where, const std::string& path,
                  const std::vector<dos::KeptFile>& files);
};

// After a launch that started: when its run had to keep what the emulator
// wrote, shows the FILES KEPT window over `desktop` and returns its result;
// else returns ui::kResultBack and shows nothing.
int reportKeptFiles(const dos::ScreenCells& desktop);

}  // namespace launcher
