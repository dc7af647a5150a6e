// The window that says where what the emulator wrote was kept. DOSBox writes
// into a private directory that stands for the game's; what cannot be put
// back from it into the user's directories stays there, and the user must
// be told where, or it would seem lost.
#pragma once

#include <string>

#include "console/console.h"
#include "ui/window.h"

namespace launcher {

class FilesKeptWindow : public ui::Window {
 public:
  // `directory` is the host path of the private directory that stays.
  explicit FilesKeptWindow(const std::string& directory);
};

// After a launch that started: when its run had to keep what the emulator
// wrote, shows the FILES KEPT window over `desktop` and returns its result;
// else returns ui::kResultBack and shows nothing.
int reportKeptFiles(const dos::ScreenCells& desktop);

}  // namespace launcher
