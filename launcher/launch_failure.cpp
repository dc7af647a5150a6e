#include "launcher/launch_failure.h"

#include <string>

namespace launcher {
namespace {

constexpr const char* kTitle = "EMULATOR NOT STARTED";

// The widest box whose left edge and shadow both stay on the screen is 77
// columns; its rows show 73 characters.
constexpr std::size_t kLongestLine = 73;

}  // namespace

LaunchFailureWindow::LaunchFailureWindow(const dos::SpawnReport& report, const char* startDirectory)
    : ui::Window(kTitle) {
  for (const std::string& line : dos::failureLines(report, startDirectory, kLongestLine)) {
    append(ui::ItemString(line.c_str()));
  }
  autoSize();
}

}  // namespace launcher
