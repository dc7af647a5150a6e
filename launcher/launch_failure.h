// The window that says why the emulator did not start, and what to do: on a
// host the emulator may be missing, not runnable, or a DOS program with no
// DOSBox to run it in, and a launch that fails in silence leaves the user
// guessing.
#pragma once

#include "emulator/spawn_failure.h"
#include "ui/window.h"

namespace launcher {

class LaunchFailureWindow : public ui::Window {
 public:
  // The reason one line a row, then what to do where there is something,
  // sized to them and centred. `startDirectory` is where the emulator was
  // looked for, in getcwd's form.
  LaunchFailureWindow(const dos::SpawnReport& report, const char* startDirectory);
};

}  // namespace launcher
