/*
 * Turns a report of a failed start into the lines a window shows, the reason first and a remedy
 * after it where there is one. A single switch picks the lines, and a case reads just those report
 * fields that its failure concerns. The host's paths, names and error texts go through one helper
 * that fits them to the width, while the fixed English lines are returned as written, whatever the
 * width.
 */
#include "emulator/spawn_failure.h"

#include <cstring>
#include <string_view>

#include "console/host_text.h"
#include "dos/drives.h"
#include "emulator/process.h"

namespace dos {

std::vector<std::string> failureLines(const SpawnReport& report, const char* startDirectory, std::size_t width) {
  auto emulatorLine = [](const char* rest) { return std::string(kEmulatorName) + rest; };
  auto hostLine = [width](std::string_view hostText) { return hostTextCells(hostText, width); };
  switch (report.failure) {
    case SpawnFailure::kNotFound:
      return {emulatorLine(" was not found in"), hostLine(hostPathOf(startDirectory)),
              "Start lumo in the directory that holds it."};
    case SpawnFailure::kNotARegularFile:
      return {emulatorLine(" cannot run here:"), "it is not a regular file", "Put the emulator's own file there."};
    case SpawnFailure::kCannotBeRead:
      return {emulatorLine(" cannot run here:"), "it cannot be read", "Give it read permission."};
    case SpawnFailure::kNoExecuteBit:
      return {emulatorLine(" cannot run here:"), "it has no execute bit",
              hostLine("Make it executable: chmod +x " + report.hostName)};
    case SpawnFailure::kNoInterpreter:
      return {emulatorLine(" cannot run here:"), "its interpreter was not found:", hostLine(report.interpreter),
              "Install it, or correct the script's first line."};
    case SpawnFailure::kNotAProgram:
      return {emulatorLine(" cannot run here:"), "it is not a program",
              "It must be a Linux program, a script or a DOS .exe."};
    case SpawnFailure::kNoDosbox:
      return {emulatorLine(" is a DOS program:"), "install DOSBox to run it", "On Debian: sudo apt install dosbox"};
    case SpawnFailure::kDosboxNotInPath:
      return {emulatorLine(" is a DOS program:"), "DOSBox is installed but not in PATH",
              hostLine("Add " + report.dosboxDirectory + " to PATH.")};
    case SpawnFailure::kTailTooLong:
      return {"the command line is too long for DOS", "Choose fewer options for this game."};
    // The reason is strerror's text for the saved errno, so no remedy follows it.
    case SpawnFailure::kSystemRefused:
      return {"the system refused to start it:", hostLine(std::strerror(report.error))};
    case SpawnFailure::kNone:
      break;
  }
  // Reached through kNone. The switch has no default, which lets a compiler warn when a new
  // failure has no case here.
  return {};
}

}  // namespace dos
