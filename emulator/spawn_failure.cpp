#include "emulator/spawn_failure.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "console/host_text.h"
#include "dos/drives.h"
#include "emulator/process.h"

namespace dos {
namespace {

// openMSX's "Fatal error:" text is shown over at most this many rows.
constexpr std::size_t kMostFatalErrorRows = 3;
constexpr std::string_view kCut = "...";
constexpr std::string_view kMissingRom = "Couldn't find ROM file";
constexpr std::string_view kNoDiskDriveA = "No disk drive A present";

// `text` wrapped at spaces into rows of at most `width` bytes (a longer word
// broken), at most `rows` of them, the last cut after "..." where more is
// left.
std::vector<std::string> wrapped(std::string_view text, std::size_t width, std::size_t rows) {
  std::vector<std::string> out;
  while (!text.empty() && out.size() < rows) {
    std::size_t take = text.size() <= width ? text.size() : text.rfind(' ', width);
    if (take == std::string_view::npos || take == 0) take = std::min(width, text.size());
    out.emplace_back(text.substr(0, take));
    text.remove_prefix(take);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  if (!text.empty() && !out.empty()) {
    std::string& last = out.back();
    last = last.substr(0, std::min(last.size(), width - kCut.size())) + std::string(kCut);
  }
  return out;
}

std::vector<std::string> noDiskDriveLines(const SpawnReport& report) {
  std::vector<std::string> lines = {"Add the system ROMs of an MSX with a disk drive",
                                    "and make it openMSX's default machine."};
  if (report.defaultOfAnotherModel) lines.emplace_back("or choose no model for this game.");
  return lines;
}

}  // namespace

std::vector<std::string> failureLines(const SpawnReport& report, const char* startDirectory, std::size_t width) {
  auto emulatorLine = [](const char* rest) { return std::string(kEmulatorName) + rest; };
  auto hostLine = [width](std::string_view hostText) { return hostTextCells(hostText, width); };
  switch (report.failure) {
    case SpawnFailure::kNotFound:
      return {emulatorLine(" was not found in"), hostLine(hostPathOf(startDirectory)),
              "Start lumo in the directory that holds it.", "Or play without it: sudo apt install openmsx cbios"};
    case SpawnFailure::kNoDisplay:
      return {emulatorLine(" was not found in"), hostLine(hostPathOf(startDirectory)),
              "and openMSX needs a graphical display", "Start lumo in a terminal of your desktop,",
              std::string("or where ") + kEmulatorName + " is."};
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
    case SpawnFailure::kSystemRefused:
      return {"the system refused to start it:", hostLine(std::strerror(report.error))};
    case SpawnFailure::kNoDiskDrive: {
      std::vector<std::string> lines = {"openMSX has no MSX with a disk drive here"};
      for (std::string& line : noDiskDriveLines(report)) lines.push_back(std::move(line));
      return lines;
    }
    case SpawnFailure::kSettingsNotCopied:
      return {"openMSX's settings could not be copied:", hostLine(report.text)};
    case SpawnFailure::kOpenmsxFailed: {
      std::vector<std::string> lines = {"openMSX could not start the game:"};
      for (const std::string& row : wrapped(report.text, width, kMostFatalErrorRows)) lines.push_back(hostLine(row));
      if (report.text.find(kMissingRom) != std::string::npos) {
        lines.emplace_back("Add its system ROMs to");
        lines.push_back(hostLine(report.systemRoms));
      } else if (report.text.find(kNoDiskDriveA) != std::string::npos) {
        for (std::string& line : noDiskDriveLines(report)) lines.push_back(std::move(line));
      }
      return lines;
    }
    case SpawnFailure::kNone:
      break;
  }
  return {};
}

}  // namespace dos
