// The window that says why the emulator did not start. On DOS the emulator
// was simply there; on a host it may be missing, not runnable, or a DOS
// program with no DOSBox to run it in, and a launch that fails in silence
// leaves the user guessing.
#pragma once

#include "console/process.h"
#include "ui/window.h"

namespace launcher {

class LaunchFailureWindow : public ui::Window {
 public:
  // One reason per row, sized to them and centred. `error` is the errno of
  // a refusal by the system; `startDirectory` is where the emulator was
  // looked for, in getcwd's form.
  LaunchFailureWindow(dos::SpawnFailure failure, int error, const char* startDirectory);
};

}  // namespace launcher
