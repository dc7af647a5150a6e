// Why a spawnv did not start its program. The DOS call has only -1 for every
// failure; a host user needs to hear which one it was. The native spawn, the
// program's kind and the DOSBox runner each report these.
#pragma once

namespace dos {

enum class SpawnFailure {
  kNone,           // it started (whatever its status or signal), or no spawnv yet
  kNotFound,       // no such name in the current directory
  kNoExecuteBit,   // a native program without the execute bit
  kNotAProgram,    // neither a native nor a DOS program
  kNoDosbox,       // a DOS program, and no dosbox to run it in
  kTailTooLong,    // the DOS command tail would be longer than DOS allows
  kSystemRefused,  // the system would not start it: lastSpawnError() says why
};

}  // namespace dos
