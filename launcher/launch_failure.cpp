/*
 * Turns the reason for a failed launch into at most two rows of text and sizes a window around
 * them. The constructor does all the work, and the caller then runs the window. The two texts that
 * come from the host, the start directory and the system's message, are passed through
 * dos::hostTextCells with the longest row as the limit. `startDirectory` is read only when the
 * emulator was not found, and `error` only when the system refused it.
 */
#include "launcher/launch_failure.h"

#include <cstring>
#include <string>

#include "console/drives.h"
#include "console/host_text.h"
#include "launcher/main_menu.h"

namespace launcher {
namespace {

constexpr const char* kTitle = "EMULATOR NOT STARTED";

// The widest box whose left edge and shadow both stay on the screen is 77
// columns; its rows show 73 characters.
constexpr std::size_t kLongestLine = 73;

std::string emulatorLine(const char* rest) { return std::string(kEmulatorName) + rest; }

}  // namespace

LaunchFailureWindow::LaunchFailureWindow(dos::SpawnFailure failure, int error, const char* startDirectory)
    : ui::Window(kTitle) {
  std::string lines[2];
  switch (failure) {
    case dos::SpawnFailure::kNotFound:
      lines[0] = emulatorLine(" was not found in");
      lines[1] = dos::hostTextCells(dos::hostPathOf(startDirectory), kLongestLine);
      break;
    case dos::SpawnFailure::kNoExecuteBit:
      lines[0] = emulatorLine(" cannot run here:");
      lines[1] = "it has no execute bit";
      break;
    case dos::SpawnFailure::kNotAProgram:
      lines[0] = emulatorLine(" cannot run here:");
      lines[1] = "it is not a program";
      break;
    case dos::SpawnFailure::kNoDosbox:
      lines[0] = emulatorLine(" is a DOS program:");
      lines[1] = "install DOSBox to run it";
      break;
    case dos::SpawnFailure::kTailTooLong:
      lines[0] = "the command line is too long for DOS";
      break;
    case dos::SpawnFailure::kNone:
      break;
    case dos::SpawnFailure::kSystemRefused:
      lines[0] = "the system refused to start it:";
      lines[1] = dos::hostTextCells(std::strerror(error), kLongestLine);
      break;
  }
  // A reason of one row leaves lines[1] empty, and skipping it keeps a blank row out of the box.
  // For kNone both are empty and no row is added.
  for (const std::string& line : lines) {
    if (!line.empty()) append(ui::ItemString(line.c_str()));
  }
  autoSize();
}

}  // namespace launcher
