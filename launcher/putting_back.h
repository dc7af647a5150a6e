// The window that shows a putting-back that takes a while. Once DOSBox has
// ended, what the emulator wrote on D: is put back into the user's folders;
// a large copy can take seconds, and a screen that shows nothing meanwhile
// would seem hung.
#pragma once

#include <memory>

#include "console/console.h"
#include "emulator/private_directory.h"
#include "ui/window.h"

namespace launcher {

class PuttingBackWindow : public ui::Window {
 public:
  // Says what is in hand and how much of it all is done, in MiB.
  explicit PuttingBackWindow(const dos::PuttingBackProgress& progress);
};

// While it lives, a putting-back that takes more than half a second shows the
// PUTTING BACK window over `desktop`, redrawn at most ten times a second;
// Ctrl+C then ends the program as it always does, what is not yet put back
// left for the next launch. One at a time.
class PuttingBackView {
 public:
  explicit PuttingBackView(const dos::ScreenCells& desktop);
  ~PuttingBackView();
  PuttingBackView(const PuttingBackView&) = delete;
  PuttingBackView& operator=(const PuttingBackView&) = delete;
};

}  // namespace launcher
