#include "launcher/launch_failure.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dos/drives.h"
#include "console/host_text.h"
#include "launcher/main_menu.h"

namespace launcher {
namespace {

constexpr const char* kTitle = "EMULATOR NOT STARTED";

// The widest box whose left edge and shadow both stay on the screen is 77
// columns; its rows show 73 characters.
constexpr std::size_t kLongestLine = 73;

std::string emulatorLine(const char* rest) { return std::string(kEmulatorName) + rest; }

std::string hostLine(std::string_view hostText) { return dos::hostTextCells(hostText, kLongestLine); }

}  // namespace

LaunchFailureWindow::LaunchFailureWindow(const dos::SpawnReport& report, const char* startDirectory)
    : ui::Window(kTitle) {
  // The reason's lines, then what to do.
  std::vector<std::string> lines;
  switch (report.failure) {
    case dos::SpawnFailure::kNotFound:
      lines = {emulatorLine(" was not found in"), hostLine(dos::hostPathOf(startDirectory)),
               "Start lumo in the directory that holds it."};
      break;
    case dos::SpawnFailure::kNotARegularFile:
      lines = {emulatorLine(" cannot run here:"), "it is not a regular file", "Put the emulator's own file there."};
      break;
    case dos::SpawnFailure::kCannotBeRead:
      lines = {emulatorLine(" cannot run here:"), "it cannot be read", "Give it read permission."};
      break;
    case dos::SpawnFailure::kNoExecuteBit:
      lines = {emulatorLine(" cannot run here:"), "it has no execute bit",
               hostLine("Make it executable: chmod +x " + report.hostName)};
      break;
    case dos::SpawnFailure::kNoInterpreter:
      lines = {emulatorLine(" cannot run here:"), "its interpreter was not found:", hostLine(report.interpreter),
               "Install it, or correct the script's first line."};
      break;
    case dos::SpawnFailure::kNotAProgram:
      lines = {emulatorLine(" cannot run here:"), "it is not a program",
               "It must be a Linux program, a script or a DOS .exe."};
      break;
    case dos::SpawnFailure::kNoDosbox:
      lines = {emulatorLine(" is a DOS program:"), "install DOSBox to run it", "On Debian: sudo apt install dosbox"};
      break;
    case dos::SpawnFailure::kTailTooLong:
      lines = {"the command line is too long for DOS", "Choose fewer options for this game."};
      break;
    case dos::SpawnFailure::kNone:
      break;
    case dos::SpawnFailure::kSystemRefused:
      lines = {"the system refused to start it:", hostLine(std::strerror(report.error))};
      break;
  }
  for (const std::string& line : lines) append(ui::ItemString(line.c_str()));
  autoSize();
}

}  // namespace launcher
