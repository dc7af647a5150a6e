// Why a spawnv did not start its program, and what the user can do about
// it. The DOS call has only -1 for every failure; a host user needs to hear
// which one it was, and what to put right. The native spawn, the program's
// kind and the DOSBox runner each report these, and every text that tells
// of them is here, so that a new failure is added in one place.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dos {

enum class SpawnFailure {
  kNone,             // it started (whatever its status or signal), or no spawnv yet
  kNotFound,         // no such name in the current directory
  kNotARegularFile,  // a directory, a FIFO, a socket or a device by that name
  kCannotBeRead,     // a regular file that cannot be opened for reading
  kNoExecuteBit,     // a native program without the execute bit
  kNoInterpreter,    // a script whose "#!" interpreter does not exist
  kNotAProgram,      // neither a native nor a DOS program
  kNoDosbox,         // a DOS program, and no dosbox to run it in
  kDosboxNotInPath,  // a DOS program, and dosbox is installed where PATH does not look
  kTailTooLong,      // the DOS command tail would be longer than DOS allows
  kSystemRefused,    // the system would not start it: the report's error says why
};

// A failure and what it names.
struct SpawnReport {
  SpawnFailure failure = SpawnFailure::kNone;
  int error = 0;                  // the errno of kSystemRefused, else 0
  std::string hostName;           // the program's host name, where it was found
  std::string interpreter;        // kNoInterpreter: the path its "#!" line names
  std::string dosboxDirectory{};  // kDosboxNotInPath: where dosbox was found
};

// What a window says of `report`: the reason's lines, then what to do where
// there is something. Host texts (paths, the system's error) become cells
// as the status row shows them, at most `width` of them, their end kept.
// `startDirectory` is where the emulator was looked for, in getcwd's form.
// None for kNone.
std::vector<std::string> failureLines(const SpawnReport& report, const char* startDirectory, std::size_t width);

}  // namespace dos
